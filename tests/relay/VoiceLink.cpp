/*
 * Parses the voice-link pattern from text and delays relayed voice datagrams according to it. Each
 * lane keeps its own hold schedule, last due time and queue in a map, created when its first
 * datagram arrives. Admit sets each datagram's due time and queues it, NextDue tells the caller
 * when to check again, and Due hands back what has fallen due. Late delays come from a generator
 * seeded by the pattern, so the same seed and arrival order repeat the same delays.
 */
#include "VoiceLink.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace relay {

namespace {

// Always returns at least one part: "" gives {""} and "hold:5:" gives {"hold", "5", ""}, so p[0]
// is always safe to read.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == by)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Decimal only. Empty text, a leading '+', trailing characters and values outside [least, most]
// are all rejected.
bool Number(const std::string& s, long long least, long long most, long long& out) {
    char* end = nullptr;
    out = strtoll(s.c_str(), &end, 10);
    return !s.empty() && s[0] != '+' && !*end && out >= least && out <= most;
}

}  // namespace

bool ParseLinkPattern(const std::string& text, LinkPattern& out, std::string& error) {
    std::vector<std::string> p = Split(text, ':');
    LinkPattern l;
    long long a = 0, b = 0, seed = 1;
    bool ok = false;
    if (p[0] == "steady") {
        ok = p.size() == 1;
    } else if (p[0] == "hold") {
        // A hold as long as its period would never let go.
        ok = p.size() == 3 && Number(p[1], 1, INT_MAX, a) && Number(p[2], a + 1, INT_MAX, b);
        l.kind = LinkPattern::Hold, l.holdMs = int(a), l.everyMs = int(b);
    } else if (p[0] == "late") {
        // M is capped at INT_MAX-1 so that lateMs + 1 in Admit still fits in an int.
        ok = (p.size() == 2 || p.size() == 3) && Number(p[1], 0, INT_MAX - 1, a) &&
             (p.size() == 2 || Number(p[2], 0, UINT32_MAX, seed));
        l.kind = LinkPattern::Late, l.lateMs = int(a), l.seed = uint32_t(seed);
    }
    if (!ok) {
        error = "not a voice link pattern: " + text + " (steady, hold:H:N with 0 < H < N, or late:M[:SEED])";
        return false;
    }
    // out is written only on success, so a failed parse leaves the caller's pattern unchanged.
    out = l;
    return true;
}

VoiceLink::Admitted VoiceLink::Admit(Datagram d, int64_t now) {
    Lane& lane = lanes_[d.lane];
    // A lane's first datagram starts its clock, and the first hold falls everyMs later.
    if (!lane.begun) {
        lane.begun = true;
        lane.nextHold = now + pattern_.everyMs;
    }
    Admitted a;
    int64_t due = now;
    if (pattern_.kind == LinkPattern::Hold) {
        // For example, with hold:200:1000 and a lane starting at 0, a datagram at 1050 begins hold
        // 1 until 1250 and nextHold advances to 2000. A datagram at 1100 gets due 1250.
        if (now >= lane.nextHold) {
            lane.heldUntil = now + pattern_.holdMs;
            a.hold = ++lane.holds;
            // Holds stay on their N ms marks; marks that passed without voice,
            // or pass while this hold lasts, are no holds of their own.
            while (lane.nextHold <= lane.heldUntil) lane.nextHold += pattern_.everyMs;
        }
        due = std::max(due, lane.heldUntil);
    } else if (pattern_.kind == LinkPattern::Late) {
        // Uniform enough for a test in 0..M inclusive; with M = 0 this is always 0.
        due += int64_t(random_() % uint32_t(pattern_.lateMs + 1));
    }
    // Never ahead of what came before it on its lane.
    due = std::max(due, lane.lastDue);
    // Since due times never decrease within a lane, its queue stays in arrival order and Due and
    // NextDue need to look only at each front.
    lane.lastDue = due;
    a.lateMs = due - now;
    d.came = now;
    d.due = due;
    lane.waiting.push_back(std::move(d));
    return a;
}

// Results come lane by lane in ascending lane id, and in arrival order within each lane.
std::vector<VoiceLink::Datagram> VoiceLink::Due(int64_t now) {
    std::vector<Datagram> due;
    for (auto& [id, lane] : lanes_)
        while (!lane.waiting.empty() && lane.waiting.front().due <= now) {
            due.push_back(std::move(lane.waiting.front()));
            lane.waiting.pop_front();
        }
    return due;
}

int64_t VoiceLink::NextDue() const {
    int64_t next = -1;
    for (const auto& [id, lane] : lanes_)
        if (!lane.waiting.empty() && (next < 0 || lane.waiting.front().due < next)) next = lane.waiting.front().due;
    return next;
}

}  // namespace relay
