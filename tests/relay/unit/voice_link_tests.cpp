// The voice link's patterns: what each does to the timing of the datagrams it
// carries, run as the relay's loop runs it, and what it never does (lose,
// change or reorder one).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "VoiceLink.h"

using namespace relay;

namespace {

struct Arrival {
    int64_t at;
    int lane;
};

struct Left {
    int lane = 0;
    uint32_t index = 0;  // the lane's datagrams are numbered as they come
    int64_t came = 0, left = 0;
    int hold = 0;
};

// Datagrams every `every` ms on a lane from `from` to `to`, but for a pause.
std::vector<Arrival> Stream(int lane, int64_t from, int64_t to, int every, int64_t pauseFrom = 0, int64_t pauseTo = 0) {
    std::vector<Arrival> a;
    for (int64_t t = from; t < to; t += every)
        if (t < pauseFrom || t >= pauseTo) a.push_back({t, lane});
    return a;
}

// Runs the link as the relay does: each datagram is handed in as it comes and
// what is then due goes at once; between arrivals the loop wakes when the
// next waiting one is due. Returns every datagram that left, as it left.
std::vector<Left> Carry(VoiceLink& link, std::vector<Arrival> arrivals) {
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& x, const Arrival& y) { return x.at < y.at; });
    std::vector<Left> out;
    std::map<int, uint32_t> count;
    std::map<std::pair<int, uint32_t>, int> holds;
    auto send = [&](int64_t now) {
        for (auto& d : link.Due(now)) {
            Left l;
            l.lane = d.lane;
            l.index = ReadLe32(d.bytes.data());
            l.came = d.came;
            l.left = now;
            l.hold = holds[{d.lane, l.index}];
            EXPECT_EQ(d.bytes.size(), 4u + l.index % 7) << "the datagram changed";
            out.push_back(l);
        }
    };
    for (const Arrival& a : arrivals) {
        while (link.NextDue() >= 0 && link.NextDue() < a.at) send(link.NextDue());
        VoiceLink::Datagram d;
        d.lane = a.lane;
        uint32_t index = count[a.lane]++;
        d.bytes = Bytes(4 + index % 7, 0x5A);
        for (int k = 0; k < 4; ++k) d.bytes[k] = uint8_t(index >> (8 * k));
        holds[{a.lane, index}] = link.Admit(std::move(d), a.at).hold;
        send(a.at);
    }
    while (link.NextDue() >= 0) send(link.NextDue());
    return out;
}

// Every datagram handed in left once, in the order it came on its lane, never
// before it came.
void ExpectNothingLostOrReordered(const std::vector<Left>& out, const std::vector<Arrival>& in) {
    std::map<int, uint32_t> next;
    for (const Left& l : out) {
        EXPECT_EQ(l.index, next[l.lane]++) << "lane " << l.lane << " out of order";
        EXPECT_GE(l.left, l.came);
    }
    std::map<int, uint32_t> sent;
    for (const Arrival& a : in) ++sent[a.lane];
    EXPECT_EQ(next, sent) << "datagrams lost or made up";
}

std::vector<Left> OfLane(const std::vector<Left>& out, int lane) {
    std::vector<Left> l;
    for (const Left& x : out)
        if (x.lane == lane) l.push_back(x);
    return l;
}

LinkPattern Hold(int hold, int every) {
    LinkPattern p;
    p.kind = LinkPattern::Hold;
    p.holdMs = hold;
    p.everyMs = every;
    return p;
}

LinkPattern Late(int late, uint32_t seed) {
    LinkPattern p;
    p.kind = LinkPattern::Late;
    p.lateMs = late;
    p.seed = seed;
    return p;
}

}  // namespace

TEST(VoiceLinkPattern, ParsesPatternsAndRefusesOthers) {
    struct Case {
        const char* text;
        bool ok;
        LinkPattern want;
    } cases[] = {
        {"steady", true, {}},
        {"hold:200:4000", true, Hold(200, 4000)},
        {"hold:1:2", true, Hold(1, 2)},
        {"hold:200:201", true, Hold(200, 201)},
        {"hold:200:200", false, {}},  // as long as its period: it would never let go
        {"hold:0:4000", false, {}},
        {"hold:-200:4000", false, {}},
        {"hold:200", false, {}},
        {"hold:200:4000:5", false, {}},
        {"hold:200ms:4000", false, {}},
        {"hold::4000", false, {}},
        {"late:120", true, Late(120, 1)},
        {"late:0", true, Late(0, 1)},
        {"late:120:7", true, Late(120, 7)},
        {"late:120:4294967295", true, Late(120, 4294967295u)},
        {"late:120:4294967296", false, {}},
        {"late:-1", false, {}},
        {"late:+5", false, {}},
        {"late:12x", false, {}},
        {"late:120:7:1", false, {}},
        {"late", false, {}},
        {"steady:1", false, {}},
        {"Steady", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        LinkPattern p = Hold(9, 99);
        std::string error;
        ASSERT_EQ(ParseLinkPattern(c.text, p, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
            EXPECT_EQ(p.holdMs, 9) << c.text << ": a refused pattern changed what it was given";
            continue;
        }
        EXPECT_EQ(p.kind, c.want.kind) << c.text;
        EXPECT_EQ(p.holdMs, c.want.holdMs) << c.text;
        EXPECT_EQ(p.everyMs, c.want.everyMs) << c.text;
        EXPECT_EQ(p.lateMs, c.want.lateMs) << c.text;
        EXPECT_EQ(p.seed, c.want.seed) << c.text;
    }
}

TEST(VoiceLink, SteadyPassesEveryDatagramOnAsItComes) {
    VoiceLink link(LinkPattern{});
    auto in = Stream(0, 5, 10000, 320);
    auto more = Stream(1, 7, 10000, 20);
    in.insert(in.end(), more.begin(), more.end());
    auto out = Carry(link, in);
    ExpectNothingLostOrReordered(out, in);
    for (const Left& l : out) EXPECT_EQ(l.left, l.came);
}

// A hold begins with a lane's first datagram at or after each N ms mark from
// its first datagram; what comes within H ms of that leaves together at the
// hold's end, the rest as it comes. Two lanes at other phases, each on its
// own marks.
TEST(VoiceLink, HoldsDelayTheDatagramAtEachMarkByTheHoldAndTakeWhatComesMeanwhile) {
    struct Case {
        int hold, every, spacing;
        int64_t pauseFrom, pauseTo;  // no voice on lane 0 meanwhile
        std::vector<int64_t> firstHold;  // lateness of what lane 0's first hold after the pause takes
    } cases[] = {
        {200, 4000, 320, 0, 0, {200}},
        {400, 4000, 320, 0, 0, {400, 80}},
        {700, 2000, 320, 0, 0, {700, 380, 60}},
        {200, 8000, 320, 0, 0, {200}},
        {200, 2000, 320, 0, 0, {200}},
        {1000, 30000, 320, 0, 0, {1000, 680, 360, 40}},
        {400, 1000, 20, 0, 0, {}},
        // No voice over several marks: the next hold begins with the voice
        // that comes back, and the later ones stay on the marks.
        {200, 4000, 320, 7000, 17500, {200}},
        // Back 200 ms before a mark: the hold it begins ends on that mark and
        // takes it in.
        {200, 4000, 20, 7000, 15800, {200, 180, 160, 140, 120, 100, 80, 60, 40, 20}},
    };
    for (const auto& c : cases) {
        VoiceLink link(Hold(c.hold, c.every));
        auto in = Stream(0, 13, 60000, c.spacing, c.pauseFrom, c.pauseTo);
        auto other = Stream(1, 1150, 60000, 320);
        in.insert(in.end(), other.begin(), other.end());
        auto out = Carry(link, in);
        std::string name = "hold " + std::to_string(c.hold) + " every " + std::to_string(c.every);
        ExpectNothingLostOrReordered(out, in);

        for (int lane : {0, 1}) {
            auto got = OfLane(out, lane);
            // The holds as the pattern places them, from the arrivals alone.
            int64_t first = got.front().came, mark = first + c.every, end = -1;
            int holds = 0;
            for (const Left& l : got) {
                if (l.came >= mark) {
                    end = l.came + c.hold;
                    ++holds;
                    while (mark <= end) mark += c.every;
                    EXPECT_EQ(l.hold, holds) << name << " lane " << lane << " at " << l.came;
                } else {
                    EXPECT_EQ(l.hold, 0) << name << " lane " << lane << " at " << l.came;
                }
                EXPECT_EQ(l.left, l.came < end ? end : l.came) << name << " lane " << lane << " at " << l.came;
            }
            int64_t lastCame = got.back().came;
            EXPECT_GE(holds, int((lastCame - first - (c.pauseTo - c.pauseFrom)) / c.every) - 1) << name;
        }
        // The first hold after the pause, or the very first.
        auto lane0 = OfLane(out, 0);
        auto it = std::find_if(lane0.begin(), lane0.end(), [&](const Left& l) { return l.hold && l.came >= c.pauseTo; });
        std::vector<int64_t> late;
        for (; it != lane0.end() && it->left > it->came; ++it) late.push_back(it->left - it->came);
        if (!c.firstHold.empty()) {
            EXPECT_EQ(late, c.firstHold) << name;
        }
    }
}

TEST(VoiceLink, LatenessStaysWithinItsBoundAndKeepsTheOrder) {
    // Lane 0 sends faster than the lateness spans, so that the order holds
    // datagrams back; lane 1 slower, so that each is as late as drawn.
    struct Case {
        int late, spacing;
    } cases[] = {{120, 320}, {120, 20}, {1, 320}, {0, 320}, {300, 5}};
    for (const auto& c : cases) {
        VoiceLink link(Late(c.late, 11));
        auto in = Stream(0, 3, 100000, c.spacing);
        auto other = Stream(1, 100, 100000, 320);
        in.insert(in.end(), other.begin(), other.end());
        auto out = Carry(link, in);
        ExpectNothingLostOrReordered(out, in);
        int64_t least = c.late, most = 0;
        for (const Left& l : out) {
            EXPECT_LE(l.left - l.came, c.late) << "late " << c.late << " lane " << l.lane;
            if (l.lane == 1) least = std::min(least, l.left - l.came), most = std::max(most, l.left - l.came);
        }
        // The whole range is drawn from: the lateness is no constant.
        EXPECT_LE(least * 10, c.late) << "late " << c.late;
        EXPECT_GE(most * 10, c.late * 9) << "late " << c.late;
    }
}

TEST(VoiceLink, ASeedGivesItsLatenessAgainAndAnotherSeedOther) {
    auto lateness = [](uint32_t seed) {
        VoiceLink link(Late(120, seed));
        std::vector<int64_t> late;
        for (const Left& l : Carry(link, Stream(0, 0, 20000, 320))) late.push_back(l.left - l.came);
        return late;
    };
    EXPECT_EQ(lateness(5), lateness(5));
    EXPECT_NE(lateness(5), lateness(6));
}
