// What the relay's voice link does to the datagrams it carries: passes them
// on at once, holds them now and then as a stalling link does, or makes each
// late by a random amount. Only timing: nothing is lost, changed or reordered
// within one direction. The relay hands it every voice datagram as it comes
// and sends what it gives back once due.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Wire.h"

namespace relay {

struct LinkPattern {
    enum Kind { Steady, Hold, Late };
    Kind kind = Steady;
    int holdMs = 0, everyMs = 0;  // Hold: H ms every N ms
    int lateMs = 0;               // Late: 0 to M ms
    uint32_t seed = 1;
};

// "steady", "hold:H:N" (0 < H < N) or "late:M[:SEED]" (M >= 0).
bool ParseLinkPattern(const std::string& text, LinkPattern& out, std::string& error);

class VoiceLink {
public:
    struct Datagram {
        int lane = 0;  // one direction of one call: holds and order are per lane
        Bytes bytes;
        sockaddr_in to{};
        int64_t came = 0, due = 0;
    };
    // What became of a datagram handed in.
    struct Admitted {
        int64_t lateMs = 0;
        int hold = 0;  // the lane's hold that began with this datagram (1, 2, ...), else 0
    };

    explicit VoiceLink(const LinkPattern& pattern) : pattern_(pattern), random_(pattern.seed) {}

    // A hold is due every N ms from a lane's first datagram, and begins with
    // the first datagram at or after that moment, so that it delays that one
    // by exactly H ms; what comes during the hold leaves with it at its end.
    // A moment that passes during a hold is no hold of its own.
    Admitted Admit(Datagram d, int64_t now);
    // The datagrams due by now, each lane's in the order they came.
    std::vector<Datagram> Due(int64_t now);
    // When the next waiting datagram is due; -1 when none waits.
    int64_t NextDue() const;

private:
    struct Lane {
        bool begun = false;
        int64_t nextHold = 0, heldUntil = 0, lastDue = 0;
        int holds = 0;
        std::deque<Datagram> waiting;
    };

    LinkPattern pattern_;
    std::mt19937 random_;
    std::map<int, Lane> lanes_;
};

}  // namespace relay
