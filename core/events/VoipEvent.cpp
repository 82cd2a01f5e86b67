/*
 * Maps each kind number to the record shape it carries; that shape alone decides which type the
 * untyped payload is deleted and copied as. The template Make in the header builds an event only
 * when the record's shape matches its kind's, and the kind never changes afterwards, so the
 * destructor and Copy always cast the payload to the type it was created as.
 */
#include "events/VoipEvent.h"

bool EndsTheSession(int32_t kind)
{
    // These are the kinds 5, 7, 8 and 21.
    return kind == VE_SessionReset || kind == VE_SignInFailed || kind == VE_Fatal || kind == VE_LoginFailed;
}

VoipPayloadShape ShapeOfKind(int32_t kind)
{
    // The case numbers are the enum's values; for example, 18 (VE_ChatText) gives VP_Chat.
    // Unlisted kinds, VE_None (37) among them, give VP_None and so carry a null payload. A kind
    // that gains a record needs this switch and both switches below changed together.
    switch (kind) {
    case 10: case 13:
        return VP_Value;
    case 11:
        return VP_Byte;
    case 1: case 7: case 12: case 21: case 23: case 30: case 32:
        return VP_Text;
    case 14: case 28: case 31: case 35:
        return VP_Pair;
    case 18:
        return VP_Chat;
    case 26:
        return VP_TransferAnswer;
    case 29:
        return VP_FileOffer;
    case 19:
        return VP_TextBuf;
    case 20:
        return VP_TextInt;
    case 33:
        return VP_Progress;
    case 34:
        return VP_TransferDone;
    case 17:
        return VP_Call;
    default:
        return VP_None;
    }
}

namespace {
// Only valid when the payload was made as Record, which the kind's shape ensures.
template <typename Record>
void Destroy(void* p)
{
    delete static_cast<Record*>(p);
}

template <typename Record>
VoipEvent* CopyOf(VoipEventKind kind, const void* p)
{
    return VoipEvent::Make(kind, *static_cast<const Record*>(p));
}
}  // namespace

VoipEvent::~VoipEvent()
{
    // A default-made event has kind VE_None, shape VP_None and a null payload, so nothing is
    // deleted.
    switch (ShapeOfKind(kind)) {
    case VP_None: break;
    case VP_Value: Destroy<VoipEventValue>(payload); break;
    case VP_Byte: Destroy<VoipEventByte>(payload); break;
    case VP_Text: Destroy<VoipEventText>(payload); break;
    case VP_Pair: Destroy<TextPair>(payload); break;
    case VP_Chat: Destroy<VoipEventChat>(payload); break;
    case VP_TransferAnswer: Destroy<VoipEventTransferAnswer>(payload); break;
    case VP_FileOffer: Destroy<VoipEventFileOffer>(payload); break;
    case VP_TextBuf: Destroy<VoipEventTextBuf>(payload); break;
    case VP_TextInt: Destroy<VoipEventTextInt>(payload); break;
    case VP_Progress: Destroy<VoipEventProgress>(payload); break;
    case VP_TransferDone: Destroy<VoipEventTransferDone>(payload); break;
    case VP_Call: Destroy<VoipEventCall>(payload); break;
    }
}

VoipEvent* VoipEvent::Make(VoipEventKind kind)
{
    // Refused so that no event ever has a shape that expects a record while its payload is null.
    if (ShapeOfKind(kind) != VP_None)
        return nullptr;
    // The nothrow form gives null when memory runs out, and the caller receives that null.
    VoipEvent* e = new (std::nothrow) VoipEvent;
    if (e)
        e->kind = kind;
    return e;
}

VoipEvent* VoipEvent::Copy() const
{
    switch (ShapeOfKind(kind)) {
    case VP_None: return Make(kind);
    case VP_Value: return CopyOf<VoipEventValue>(kind, payload);
    case VP_Byte: return CopyOf<VoipEventByte>(kind, payload);
    case VP_Text: return CopyOf<VoipEventText>(kind, payload);
    case VP_Pair: return CopyOf<TextPair>(kind, payload);
    case VP_Chat: return CopyOf<VoipEventChat>(kind, payload);
    case VP_TransferAnswer: return CopyOf<VoipEventTransferAnswer>(kind, payload);
    case VP_FileOffer: return CopyOf<VoipEventFileOffer>(kind, payload);
    case VP_TextBuf: return CopyOf<VoipEventTextBuf>(kind, payload);
    case VP_TextInt: return CopyOf<VoipEventTextInt>(kind, payload);
    case VP_Progress: return CopyOf<VoipEventProgress>(kind, payload);
    case VP_TransferDone: return CopyOf<VoipEventTransferDone>(kind, payload);
    case VP_Call: return CopyOf<VoipEventCall>(kind, payload);
    }
    // Reached only for a shape outside the enum.
    return nullptr;
}
