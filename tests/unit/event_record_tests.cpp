// VoipEvent: the kind-to-record table, payload copies and their destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/VoipEvent.h"

namespace {

// Maps each record shape to kinds by number. The rows also list 37, which the last test's coverage
// check makes equal to VE_None, so an event of no kind carries no record.
TEST(VoipEventRecord, KindsCarryTheirRecordShapes)
{
    struct { VoipPayloadShape shape; std::vector<int> kinds; } table[] = {
        {VP_None, {0, 2, 3, 4, 5, 6, 8, 9, 15, 16, 22, 24, 25, 27, 36, 37}},
        {VP_Value, {10, 13}},
        {VP_Byte, {11}},
        {VP_Text, {1, 7, 12, 21, 23, 30, 32}},
        {VP_Pair, {14, 28, 31, 35}},
        {VP_Chat, {18}},
        {VP_TransferAnswer, {26}},
        {VP_FileOffer, {29}},
        {VP_TextBuf, {19}},
        {VP_TextInt, {20}},
        {VP_Progress, {33}},
        {VP_TransferDone, {34}},
        {VP_Call, {17}},
    };
    int covered = 0;
    for (auto& row : table)
        for (int k : row.kinds) {
            EXPECT_EQ(row.shape, ShapeOfKind(k)) << k;
            ++covered;
        }
    // 38 entries cover kinds 0 through 37, each listed once.
    EXPECT_EQ(38, covered);
}

TEST(VoipEventRecord, ANewEventIsOfNoKind)
{
    VoipEvent e;
    EXPECT_EQ(VE_None, e.GetKind());
    EXPECT_EQ(nullptr, e.Payload<VoipEventText>());
}

TEST(VoipEventRecord, ARecordOfAnotherShapeIsRefused)
{
    // Refused cases: a record of the wrong shape (twice), no record for a kind that needs one, and
    // a record for a kind that takes none.
    EXPECT_EQ(nullptr, VoipEvent::Make(VE_CallRequested, VoipEventValue{1}));
    EXPECT_EQ(nullptr, VoipEvent::Make(VE_ChatText, TextPair{"a", "b"}));
    EXPECT_EQ(nullptr, VoipEvent::Make(VE_StartFailed));
    EXPECT_EQ(nullptr, VoipEvent::Make(VE_Connected, VoipEventText{"x"}));
}

TEST(VoipEventRecord, PayloadsAreCopiesReadOnlyAsTheirOwnRecord)
{
    VoipEventChat chat("alice", "Alice A.", L"hello \x4F60\x597D");
    std::unique_ptr<VoipEvent> e(VoipEvent::Make(VE_ChatText, chat));
    ASSERT_TRUE(e);
    // Changing the source after Make shows that the event holds its own copy.
    chat.first = "changed";
    VoipEventChat* p = e->Payload<VoipEventChat>();
    ASSERT_TRUE(p);
    EXPECT_EQ("alice", p->first);
    EXPECT_EQ("Alice A.", p->second);
    EXPECT_EQ(L"hello \x4F60\x597D", p->wide);
    // Asking for a different record type gives null, even though TextPair also has first and
    // second fields.
    EXPECT_EQ(nullptr, e->Payload<TextPair>());

    Buf data;
    data.Assign("\x01\x02\x03", 3);
    std::unique_ptr<VoipEvent> b(VoipEvent::Make(VE_TextData, VoipEventTextBuf{"t", data}));
    ASSERT_TRUE(b);
    // Freeing the source buffer after Make shows that the event's buffer holds its own bytes.
    data.Free();
    ASSERT_EQ(3, b->Payload<VoipEventTextBuf>()->data.GetSize());
    EXPECT_EQ(2, b->Payload<VoipEventTextBuf>()->data.GetData()[1]);

    std::unique_ptr<VoipEvent> f(VoipEvent::Make(
        VE_FileOffer, VoipEventFileOffer{"bob", "Bob", "id-1", L"report.pdf", 12345}));
    ASSERT_TRUE(f);
    EXPECT_EQ(12345, f->Payload<VoipEventFileOffer>()->value);
    EXPECT_EQ("id-1", f->Payload<VoipEventFileOffer>()->third);
}

// Every field of the record an event carries, as one line; wide texts as
// their code units, so that a letter outside ASCII counts.
std::string AllFields(const VoipEvent& e)
{
    // Renders each code unit as a decimal number and joins them with dots; for example, L"b"
    // renders as "98".
    auto wide = [](const std::wstring& w) {
        std::string s;
        for (wchar_t c : w)
            s += (s.empty() ? "" : ".") + std::to_string(static_cast<unsigned>(c));
        return s;
    };
    // The loop is bounded by GetSize rather than a terminator, so a zero byte inside the buffer is
    // printed and does not end the text.
    auto bytes = [](const Buf& b) {
        std::string s;
        for (int i = 0; i < b.GetSize(); ++i)
            s += (i ? "." : "") + std::to_string(b.GetData()[i]);
        return s;
    };
    // Each shape reads its own record type and renders every field in a fixed order, so two events
    // render alike only if all their fields match.
    switch (ShapeOfKind(e.GetKind())) {
    case VP_None:
        return "";
    case VP_Value:
        return std::to_string(e.Payload<VoipEventValue>()->value);
    case VP_Byte:
        return std::to_string(e.Payload<VoipEventByte>()->value);
    case VP_Text: {
        const VoipEventText* t = e.Payload<VoipEventText>();
        return t->text + "|" + wide(t->wide);
    }
    case VP_Pair: {
        const TextPair* p = e.Payload<TextPair>();
        return p->first + "|" + p->second;
    }
    case VP_Chat: {
        const VoipEventChat* c = e.Payload<VoipEventChat>();
        return c->first + "|" + c->second + "|" + wide(c->wide);
    }
    case VP_TransferAnswer: {
        const VoipEventTransferAnswer* a = e.Payload<VoipEventTransferAnswer>();
        return a->first + "|" + wide(a->wide) + "|" + a->second + "|" + wide(a->secondWide);
    }
    case VP_FileOffer: {
        const VoipEventFileOffer* o = e.Payload<VoipEventFileOffer>();
        return o->first + "|" + o->second + "|" + o->third + "|" + wide(o->wide) + "|" + std::to_string(o->value);
    }
    case VP_TextBuf: {
        const VoipEventTextBuf* b = e.Payload<VoipEventTextBuf>();
        return b->text + "|" + bytes(b->data);
    }
    case VP_TextInt: {
        const VoipEventTextInt* t = e.Payload<VoipEventTextInt>();
        return t->text + "|" + std::to_string(t->value);
    }
    case VP_Progress: {
        const VoipEventProgress* p = e.Payload<VoipEventProgress>();
        return p->text + "|" + std::to_string(p->first) + "|" + std::to_string(p->second);
    }
    case VP_TransferDone: {
        const VoipEventTransferDone* d = e.Payload<VoipEventTransferDone>();
        return d->text + "|" + wide(d->keptAt);
    }
    case VP_Call:
        return std::to_string(e.Payload<VoipEventCall>()->call);
    }
    // Reached only if ShapeOfKind returns a value that none of the cases list.
    return "no such shape";
}

// A copy is what a handler that registers late gets of the events that
// waited for it: for every kind it must carry all that the original did,
// and outlive it.
TEST(VoipEventRecord, EveryKindsCopyCarriesAllItsRecordHeld)
{
    Buf data;
    // The length is passed as 3, so the zero byte in the middle is part of the buffer.
    data.Assign("\x07\x00\x08", 3);
    // Builds an event of the given kind carrying the row's record, so one row serves every kind
    // that shares a shape.
    typedef std::function<VoipEvent*(VoipEventKind)> Maker;
    // Each field a value of its own, none the record's default.
    const struct {
        std::vector<int> kinds;
        Maker make;
        std::string fields;
    } rows[] = {
        {{0, 2, 3, 4, 5, 6, 8, 9, 15, 16, 22, 24, 25, 27, 36}, [](VoipEventKind k) { return VoipEvent::Make(k); }, ""},
        {{10, 13}, [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventValue{-70000}); }, "-70000"},
        {{11}, [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventByte{0xC3}); }, "195"},
        {{1, 7, 12, 21, 23, 30, 32},
         [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventText{"refused", L"r\x4F60"}); },
         "refused|114.20320"},
        {{14, 28, 31, 35}, [](VoipEventKind k) { return VoipEvent::Make(k, TextPair{"carol", "Carol C."}); },
         "carol|Carol C."},
        {{18}, [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventChat("alice", "Alice", L"h\x597D")); },
         "alice|Alice|104.22909"},
        {{26},
         [](VoipEventKind k) {
             return VoipEvent::Make(k, VoipEventTransferAnswer{"bob", L"C:\\a", "busy", L"b\x0219"});
         },
         "bob|67.58.92.97|busy|98.537"},
        {{29}, [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventFileOffer{"bob", "Bob", "id-2", L"b", 77}); },
         "bob|Bob|id-2|98|77"},
        {{19}, [&data](VoipEventKind k) { return VoipEvent::Make(k, VoipEventTextBuf{"t", data}); }, "t|7.0.8"},
        {{20}, [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventTextInt{"dave", -2}); }, "dave|-2"},
        {{33}, [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventProgress{"id-3", 100, 40}); },
         "id-3|100|40"},
        {{34}, [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventTransferDone{"id-4", L"C:\\b"}); },
         "id-4|67.58.92.98"},
        // Above 2^31: a number cut to a signed or shorter field shows.
        {{17}, [](VoipEventKind k) { return VoipEvent::Make(k, VoipEventCall{0xFEDCBA98u}); }, "4275878552"},
    };
    std::vector<int> covered;
    for (const auto& row : rows) {
        for (int k : row.kinds) {
            SCOPED_TRACE(k);
            covered.push_back(k);
            const VoipEventKind kind = static_cast<VoipEventKind>(k);
            // The original must render as the row expects before copying, so a wrong maker is not
            // mistaken for a faulty copy.
            std::unique_ptr<VoipEvent> original(row.make(kind));
            ASSERT_TRUE(original);
            ASSERT_EQ(row.fields, AllFields(*original));
            std::unique_ptr<VoipEvent> copy(original->Copy());
            ASSERT_TRUE(copy);
            // Nothing of the copy is the original's.
            original.reset();
            EXPECT_EQ(kind, copy->GetKind());
            // The copy must render the same as the original did, after the original has been
            // destroyed.
            EXPECT_EQ(row.fields, AllFields(*copy));
        }
    }
    // Sorted, the covered kinds must equal exactly 0 to VE_None minus one. This fails if any kind
    // is missed or listed twice.
    std::sort(covered.begin(), covered.end());
    std::vector<int> every(VE_None);
    for (int k = 0; k < VE_None; ++k)
        every[k] = k;
    EXPECT_EQ(every, covered);
}

}  // namespace
