// Sign-in: the login request, the optional enrolment of this computer as a
// secure device, and the session request that settles the pad.
#include <cstring>

#include "crypto/CryptoCore.h"
#include "session/VoIPManager.h"
#include "settings/AppConfig.h"
#include "settings/LanguageTable.h"

void VoIPManager::AppendLoginFields(CmdMsg& message)
{
    std::string digest;
    CryptoCore::MakeFingerprint(digest, password);
    FieldList& fields = message.GetFieldList();
    AppendBuf(fields, encryptedIdentity);
    AppendBuf(fields, encryptedUserName);
    AppendString(fields, digest);
}

bool VoIPManager::SendLogin()
{
    CmdMsg message(CmdHeader::LoginRequest);
    AppendLoginFields(message);
    if (Send(message))
        return true;
    PostText(VE_LoginFailed, 57);
    return false;
}

void VoIPManager::RefuseCredentials()
{
    signInRefused = true;
    // Never sent again: the password goes from memory at once.
    if (!password.empty())
        SecureZeroMemory(&password[0], password.size());
    password.clear();
}

void VoIPManager::SendCommand120()
{
    CmdMsg message(CmdHeader::RepeatedCredentials);
    AppendLoginFields(message);
    Send(message);
}

void VoIPManager::OnLoginStep(CmdMsg& message, bool twin)
{
    BufReader& reader = message.GetReader();
    uint8_t accepted = 0;
    if (!reader.ReadU8(accepted).IsOk()) {
        PostText(VE_LoginFailed, 58);
        return;
    }
    if (!accepted) {
        RefuseCredentials();
        VoipEventText reason;
        if (ReadText(reader, twin, reason.text))
            handlerRegistry.Broadcast(VE_LoginFailed, reason);
        else
            PostText(VE_LoginFailed, 58);
        return;
    }
    uint8_t deviceUnknown = 0;
    if (!reader.ReadU8(deviceUnknown).IsOk()) {
        PostText(VE_LoginFailed, 58);
        return;
    }
    if (deviceUnknown) {
        handlerRegistry.Broadcast(VE_DeviceUnknown);
        return;
    }
    std::string deviceName;
    if (!ReadText(reader, twin, deviceName)) {
        PostText(VE_LoginFailed, 58);
        return;
    }
    GetAppConfig()->SetDeviceName(deviceName);
    SendSessionRequest();
}

void VoIPManager::RegisterDevice(const std::string& deviceName, const std::string& deviceKind)
{
    if (!IsConnected()) {
        PostText(VE_DeviceRegisterFailed, 50);
        return;
    }
    // A longer name would be cut by the cipher and enrol the device under a
    // name the user did not give: refused instead.
    if (!CryptoCore::NameFits(deviceName) || !CryptoCore::NameFits(deviceKind)) {
        PostText(VE_DeviceRegisterFailed, 51);
        return;
    }
    CryptoCore* crypto = GetCryptoCore();
    CmdMsg message(CmdHeader::DeviceRegistration);
    AppendLoginFields(message);
    FieldList& fields = message.GetFieldList();
    AppendBuf(fields, crypto->EncryptName(deviceName));
    AppendInt4(fields, 1);
    AppendBuf(fields, crypto->EncryptName(deviceKind));
    AppendString(fields, deviceKind);
    if (!Send(message))
        PostText(VE_DeviceRegisterFailed, 51);
}

void VoIPManager::OnRegistrationReply(CmdMsg& message, bool twin)
{
    BufReader& reader = message.GetReader();
    uint8_t registered = 0;
    if (!reader.ReadU8(registered).IsOk()) {
        PostText(VE_DeviceRegisterFailed, 59);
        return;
    }
    if (registered) {
        handlerRegistry.Broadcast(VE_DeviceRegistered);
        SendSessionRequest();
        return;
    }
    VoipEventText reason;
    if (ReadText(reader, twin, reason.text))
        handlerRegistry.Broadcast(VE_DeviceRegisterFailed, reason);
    else
        PostText(VE_DeviceRegisterFailed, 59);
}

void VoIPManager::SendSessionRequest()
{
    handlerRegistry.Broadcast(VE_SignInSending);
    if (!IsConnected()) {
        PostText(VE_SignInFailed, 52);
        return;
    }
    CryptoCore* crypto = GetCryptoCore();
    Buf publicKey;
    crypto->GetPublicKey(publicKey);
    Buf padDigest;
    if (!crypto->HashPad(padDigest) && padDigest.Resize(CryptoCore::kKeySize))
        std::memset(padDigest.GetData(), 0, CryptoCore::kKeySize);

    CmdMsg message(CmdHeader::SessionRequest);
    AppendLoginFields(message);
    FieldList& fields = message.GetFieldList();
    AppendBuf(fields, publicKey);
    AppendBool(fields, !crypto->HasPad());
    AppendBuf(fields, padDigest);
    AppendClientCaps(fields, MakeDefaultClientCaps());
    if (!Send(message))
        PostText(VE_SignInFailed, 52);
}

void VoIPManager::OnSessionReply(CmdMsg& message, bool twin)
{
    BufReader& reader = message.GetReader();
    uint32_t status = 0;
    // A reply cut short says nothing reliable; its fields are not used.
    const int32_t kIncomplete = 58;
    if (!reader.ReadU32(status).IsOk()) {
        PostText(VE_SignInFailed, kIncomplete);
        return;
    }
    if (status == 4) {
        RefuseCredentials();
        VoipEventText reason;
        if (reader.ReadString(reason.text).IsOk()) {
            // Shown in a box: no longer than any other text of the server's.
            if (reason.text.size() > CryptoCore::kNameArea)
                reason.text.resize(CryptoCore::kNameArea);
            handlerRegistry.Broadcast(VE_SignInFailed, reason);
        } else
            PostText(VE_SignInFailed, kIncomplete);
        return;
    }
    if (status != 0 && status != 1) {
        PostText(VE_SignInFailed, 63);
        return;
    }
    Buf newPad;
    if (status == 1)
        reader.ReadBuf(newPad);
    uint32_t padOffset = 0;
    std::string name;
    if (!reader.ReadU32(padOffset).ReadString(name).IsOk()) {
        PostText(VE_SignInFailed, kIncomplete);
        return;
    }
    {
        ScopedLock lock(contactsLock);
        ownName = name;
    }
    ContactTable list;
    ReadContacts(message, twin, list);
    if (status == 1) {
        // Saving the pad may wait for another program that holds its file,
        // and this runs inside the link lock, on which every window's
        // request would wait too: the connect thread saves it once the lock
        // is free (SaveReceivedPad), and the sign-in goes on from there.
        receivedPad.due = true;
        receivedPad.pad.TakeFrom(newPad);
        receivedPad.padOffset = padOffset;
        receivedPad.contacts = list;
        receivedPad.resets = resetCount;
        return;
    }
    CompleteSignIn(padOffset, false, list);
}

void VoIPManager::CompleteSignIn(uint32_t padOffset, bool newPad, const ContactTable& list)
{
    if (!GetCryptoCore()->SelectPadKey(padOffset)) {
        PostText(VE_SignInFailed, newPad ? 62 : 60);
        return;
    }
    {
        ScopedLock lock(contactsLock);
        contacts = list;
    }
    sessionReady = true;
    SendOwedCancels();
    handlerRegistry.Broadcast(VE_ContactsChanged);
    handlerRegistry.Broadcast(VE_SignedIn);
}

void VoIPManager::SaveReceivedPad()
{
    if (!receivedPad.due)
        return;
    receivedPad.due = false;
    CryptoCore::PadRefusal why = CryptoCore::kPadFileNotWritten;
    const bool saved = GetCryptoCore()->SetPad(receivedPad.pad, &why);
    ScopedLock lock(linkLock);
    // A reset or a stop meanwhile ended the session the pad came in.
    if (resetCount != receivedPad.resets || IsStopping())
        return;
    if (!saved) {
        // A pad this computer could not keep would be sent again at every
        // start: the user learns why, and the next sign-in saves it.
        const int32_t kPadIncomplete = 61, kPadFileHeld = 148, kPadFileNotWritten = 149;
        PostText(VE_SignInFailed, why == CryptoCore::kPadWrongSize ? kPadIncomplete
                     : why == CryptoCore::kPadFileHeld                 ? kPadFileHeld
                                                                       : kPadFileNotWritten);
        return;
    }
    CompleteSignIn(receivedPad.padOffset, true, receivedPad.contacts);
}
