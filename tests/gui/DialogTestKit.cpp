/*
 * Supports GUI tests that drive the program's dialogs on the test's own thread. A registry sandbox
 * maps HKEY_CURRENT_USER to a scratch key for the test's life. A Script is a list of steps run
 * from a thread timer, so steps keep running while a modal dialog's loop pumps messages. A
 * WH_GETMESSAGE hook fills shared counters of timer ticks and posted marks, which the AfterTicks
 * and AfterPostedBefore steps read. Other helpers answer owned boxes, broadcast events, feed
 * encoded server commands to the manager, and reset config and state around each test.
 */
#include "DialogTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "session/VoIPManager.h"
#include "settings/AppConfig.h"
#include "settings/LanguageTable.h"
#include "TrayNotifyIcon.h"
#include "wire/Buf.h"
#include "wire/CmdMsg.h"

// The process-wide GUI objects the application library reaches.
CTrayNotifyIcon g_trayIcon;
UINT g_taskbarCreatedMessage = ::RegisterWindowMessageW(L"TaskbarCreated");
CTrayNotifyIcon* GetTrayIcon() { return &g_trayIcon; }
UINT GetTaskbarCreatedMessage() { return g_taskbarCreatedMessage; }

namespace dlgtest {

UserRegistrySandbox::UserRegistrySandbox()
{
    // The process id and tick count give each run its own scratch key under the real
    // HKEY_CURRENT_USER.
    path_ = L"Software\\PelvaneDialogTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch_,
                        nullptr) != ERROR_SUCCESS) {
        scratch_ = nullptr;
        return;
    }
    // From here on, every HKEY_CURRENT_USER access in this process lands in the scratch key; on
    // failure the key is closed and scratch_ cleared, so the destructor does nothing.
    if (RegOverridePredefKey(HKEY_CURRENT_USER, scratch_) != ERROR_SUCCESS) {
        RegCloseKey(scratch_);
        scratch_ = nullptr;
    }
}

UserRegistrySandbox::~UserRegistrySandbox()
{
    if (!scratch_) return;
    // The override must go first, or HKEY_CURRENT_USER would still mean the scratch key and path_
    // would be looked up inside it.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(scratch_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
}

std::wstring ReadString(const wchar_t* key, const wchar_t* name)
{
    wchar_t buffer[1024];
    // The size is in bytes; a value of another type, or one longer than 1023 characters, fails and
    // reads as "<missing>".
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

void WriteString(const wchar_t* key, const wchar_t* name, const std::wstring& value)
{
    HKEY k;
    // On failure ASSERT_EQ returns from this function, so nothing is written and the test has a
    // fatal failure.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
    // The byte count includes the terminating null.
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

// ---------------------------------------------------------------- script

namespace {
// Maps each thread timer id to its Script, so the static Tick callback can find the instance.
std::map<UINT_PTR, Script*>& Scripts()
{
    static std::map<UINT_PTR, Script*> scripts;
    return scripts;
}
}  // namespace

Script::Script(std::vector<Step> steps, DWORD stepTimeoutMs) : steps_(std::move(steps)), timeout_(stepTimeoutMs) {}

Script::~Script()
{
    // Removing the timer and its map entry together keeps Tick from reaching a destroyed Script.
    if (timer_) {
        KillTimer(nullptr, timer_);
        Scripts().erase(timer_);
    }
}

void Script::Start()
{
    stepStart_ = GetTickCount();
    // A timer with no window belongs to this thread, and any of its message loops, modal ones
    // included, dispatches its WM_TIMER to Tick every 30 ms.
    timer_ = SetTimer(nullptr, 0, 30, Tick);
    Scripts()[timer_] = this;
}

void CALLBACK Script::Tick(HWND, UINT, UINT_PTR id, DWORD)
{
    auto it = Scripts().find(id);
    // running_ stops reentry when a step opens a modal loop and that loop's ticks arrive while the
    // step is still running.
    if (it != Scripts().end() && !it->second->running_) it->second->Run();
}

void Script::Run()
{
    // Every tick after an abort posts WM_CLOSE again until no dialog is left and the test's loop
    // returns.
    if (aborted_) {
        // Close what is open, innermost first, until the test's loop ends.
        std::vector<HWND> open = ThreadDialogs();
        for (HWND d : open) PostMessageW(d, WM_CLOSE, 0, 0);
        return;
    }
    if (Finished()) {
        // The test's loop should end soon after the last step.
        if (GetTickCount() - stepStart_ > timeout_ && !ThreadDialogs().empty()) {
            ADD_FAILURE() << "dialogs still open after the last step";
            aborted_ = true;
        }
        return;
    }
    running_ = true;
    // A step returns false to be tried again on the next tick.
    bool done = steps_[next_]();
    running_ = false;
    if (done) {
        ++next_;
        stepStart_ = GetTickCount();
    } else if (GetTickCount() - stepStart_ > timeout_ || ::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "step " << next_ << " did not finish";
        aborted_ = true;
    }
}

Script::Step Do(std::function<void()> action)
{
    return [action] {
        action();
        return true;
    };
}

Script::Step Pause(DWORD ms)
{
    // When the wait began; unset until the step is first tried.
    auto start = std::make_shared<std::pair<bool, DWORD>>(false, 0);
    // The wait counts from the first try, so time spent on earlier steps does not shorten it.
    return [start, ms] {
        if (!start->first) *start = {true, GetTickCount()};
        return GetTickCount() - start->second >= ms;
    };
}

namespace {
// What this thread's message loops, modal ones included, have taken: the
// ticks of each window's timers and the marks posted by AfterPostedBefore.
std::map<std::pair<HWND, UINT_PTR>, long> g_ticksTaken;
std::set<LPARAM> g_marksTaken;
// The tag in wParam tells these marks apart from other WM_NULL messages.
const WPARAM kMarkTag = 0x7E57;
HHOOK g_takenWatch = nullptr;

LRESULT CALLBACK WatchTaken(int code, WPARAM removal, LPARAM lParam)
{
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    // Only removed messages count, so a peek that leaves a message queued does not count it twice.
    if (code == HC_ACTION && removal == PM_REMOVE) {
        if (msg->message == WM_TIMER) ++g_ticksTaken[{msg->hwnd, msg->wParam}];
        if (msg->message == WM_NULL && msg->wParam == kMarkTag) g_marksTaken.insert(msg->lParam);
    }
    return CallNextHookEx(g_takenWatch, code, removal, lParam);
}

void WatchTakenMessages()
{
    // One hook per process, on this thread only; the counters keep growing, so steps compare
    // against a start value.
    if (!g_takenWatch) g_takenWatch = SetWindowsHookExW(WH_GETMESSAGE, WatchTaken, nullptr, GetCurrentThreadId());
}
}  // namespace

Script::Step AfterTicks(std::function<HWND()> window, UINT_PTR timerId, int n)
{
    WatchTakenMessages();
    // The window's count when the wait began; unset until then.
    auto start = std::make_shared<std::pair<bool, long>>(false, 0);
    // If the count is 7 on the first try and n is 3, the step finishes once the count reaches 10;
    // no window means keep waiting.
    return [start, window, timerId, n] {
        HWND w = window();
        if (!w) return false;
        const long taken = g_ticksTaken[{w, timerId}];
        if (!start->first) *start = {true, taken};
        return taken - start->second >= n;
    };
}

// Finishes once all messages posted to the window before the mark have been taken, because posted
// messages are taken in order.
Script::Step AfterPostedBefore(std::function<HWND()> window)
{
    WatchTakenMessages();
    static LPARAM lastMark = 0;
    // The mark posted behind them, and its window; none until then.
    auto mark = std::make_shared<std::pair<LPARAM, HWND>>(0, nullptr);
    return [mark, window] {
        if (!mark->first) {
            HWND w = window();
            // With no window there is nothing to wait behind, so the step finishes.
            if (!w) return true;
            *mark = {++lastMark, w};
            return !PostMessageW(w, WM_NULL, kMarkTag, mark->first);
        }
        // A destroyed window ends the wait too, since its mark will never be taken.
        return g_marksTaken.count(mark->first) > 0 || !IsWindow(mark->second);
    };
}

// ---------------------------------------------------------------- boxes

Script::Step AnswerBox(std::function<HWND()> owner, ShownBox* seen, int button)
{
    // Waits for a dialog owned by owner's window, records it if asked, then posts the button's
    // click.
    return [owner, seen, button] {
        HWND o = owner();
        HWND box = o ? FindOwnedDialog(o) : nullptr;
        if (!box) return false;
        if (seen) *seen = ReadBox(box);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        return true;
    };
}

// Returns true either way; an open box only adds a failure.
bool NoBoxOver(HWND owner)
{
    HWND box = FindOwnedDialog(owner);
    if (box) {
        ShownBox shown = ReadBox(box);
        // The text is narrowed one character at a time, so only ASCII reads correctly in the
        // message.
        ADD_FAILURE() << "unexpected box: " << std::string(shown.text.begin(), shown.text.end());
    }
    return true;
}

Script::Step CountOpenAfter(std::function<HWND()> owner, DWORD ms, size_t* open)
{
    // When the box was first seen; unset until then.
    auto seen = std::make_shared<std::pair<bool, DWORD>>(false, 0);
    // Waits for the first box, then ms more, and then counts the owned dialogs; with ms 500, a
    // second box opened within half a second is counted.
    return [owner, ms, open, seen] {
        HWND o = owner();
        if (!o || !FindOwnedDialog(o)) return false;
        if (!seen->first) *seen = {true, GetTickCount()};
        if (GetTickCount() - seen->second < ms) return false;
        *open = OwnedDialogs(o).size();
        return true;
    };
}

ShownBox Answering(std::function<HWND()> owner, std::function<void()> act, int button)
{
    ShownBox seen;
    // The script starts before act, so a modal box opened by act has its own loop run the
    // answering step; the script's destructor kills the timer on return.
    Script script({AnswerBox(owner, &seen, button)});
    script.Start();
    act();
    return seen;
}

// ---------------------------------------------------------------- events

void Post(VoipEventKind kind) { GetVoIPManager()->GetHandlerRegistry().Broadcast(kind); }

void Post(VoipEventKind kind, const std::string& text)
{
    HandlerRegistry& registry = GetVoIPManager()->GetHandlerRegistry();
    // A completed transfer: its file in its place.
    if (ShapeOfKind(kind) == VP_TransferDone)
        registry.Broadcast(kind, VoipEventTransferDone{text, std::wstring()});
    else
        registry.Broadcast(kind, VoipEventText{text});
}

void PostPair(VoipEventKind kind, const std::string& first, const std::string& second)
{
    GetVoIPManager()->GetHandlerRegistry().Broadcast(kind, TextPair{first, second});
}

void PostValue(VoipEventKind kind, int32_t value)
{
    HandlerRegistry& registry = GetVoIPManager()->GetHandlerRegistry();
    // The value is narrowed to the payload type: 300 sent as a VP_Byte kind arrives as 44.
    switch (ShapeOfKind(kind)) {
    case VP_None:
        registry.Broadcast(kind);
        break;
    case VP_Byte:
        registry.Broadcast(kind, VoipEventByte{static_cast<uint8_t>(value)});
        break;
    case VP_Call:
        registry.Broadcast(kind, VoipEventCall{static_cast<uint32_t>(value)});
        break;
    default:
        registry.Broadcast(kind, VoipEventValue{value});
    }
}

EventProbe::EventProbe() { GetVoIPManager()->GetHandlerRegistry().RegisterHandler(&handler_); }

EventProbe::~EventProbe()
{
    GetVoIPManager()->GetHandlerRegistry().UnregisterHandler(&handler_);
    // Deletes events still queued, so none outlive the probe.
    Kinds();
}

std::vector<int> EventProbe::Kinds()
{
    std::vector<int> kinds;
    // Each popped event is deleted here once its kind is read.
    while (VoipEvent* e = handler_.PopEvent()) {
        kinds.push_back(e->GetKind());
        delete e;
    }
    return kinds;
}

ServerCommand& ServerCommand::U8(uint8_t v)
{
    body_.push_back(v);
    return *this;
}

ServerCommand& ServerCommand::U32(uint32_t v)
{
    // Little-endian: 0x30F is written as 0F 03 00 00.
    for (int i = 0; i < 4; ++i) body_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
}

ServerCommand& ServerCommand::Text(const std::string& s)
{
    body_.insert(body_.end(), s.begin(), s.end());
    // Strings go in null-terminated.
    body_.push_back(0);
    return *this;
}

void ServerCommand::Deliver() const
{
    unsigned char* bytes = AllocBytes(static_cast<int>(body_.size()));
    std::memcpy(bytes, body_.data(), body_.size());
    CmdMsg message(bytes, static_cast<int>(body_.size()));
    GetVoIPManager()->HandleCmd(message);
    // As the connect thread goes on after the link's pass.
    GetVoIPManager()->SaveReceivedPad();
}

void DeliverContactList(const std::vector<std::pair<std::string, std::string>>& contacts)
{
    // A count, then a pair of strings for each contact.
    ServerCommand list(2);
    list.U32(static_cast<uint32_t>(contacts.size()));
    for (const auto& c : contacts) list.Text(c.first).Text(c.second);
    list.Deliver();
}

uint32_t DeliverIncomingCall(const std::string& caller, const std::string& displayText)
{
    // Comparing the current call before and after gives 0 when the command started no new call.
    const uint32_t before = GetVoIPManager()->GetCurrentCall();
    ServerCommand(8).Text(caller).Text(displayText).U32(0x30F).Deliver();
    const uint32_t call = GetVoIPManager()->GetCurrentCall();
    return call != before ? call : 0;
}

void ConnectCallMedia()
{
    ServerCommand(9).U32(0x7F000001).U32(9).Deliver();
    GetVoIPManager()->ReportProbedPath();
    ServerCommand(11).Deliver();
}

// ---------------------------------------------------------------- fixture

namespace {
// A static object starts Winsock for the whole process before any test, so FreeUdpPort's sockets
// work.
struct Winsock {
    Winsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
} g_winsock;
}  // namespace

void DialogTest::SetUp()
{
    // Without an active sandbox the test stops here, before any config write.
    ASSERT_TRUE(registry.Active());
    ASSERT_TRUE(LoadLanguage(0));
    AppConfig* config = GetAppConfig();
    config->SetDefaults();
    config->SetServerHost("");
    config->SetBackupServerHost("");
    config->SetUserName("");
    config->SetPassword("");
    config->SetInstanceIndex(-1);
    // Each test gets its own UDP port.
    config->SetPort(FreeUdpPort());
}

void DialogTest::TearDown()
{
    // Stops the manager before clearing its handlers.
    GetVoIPManager()->Stop();
    GetVoIPManager()->GetHandlerRegistry().Clear();
}

bool HasChineseLetter(const std::wstring& text)
{
    // Checks the CJK Unified Ideographs block, U+4E00 to U+9FFF.
    for (wchar_t c : text)
        if (c >= 0x4E00 && c <= 0x9FFF) return true;
    return false;
}

// ---------------------------------------------------------------- sockets

uint16_t FreeUdpPort()
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(local);
    uint16_t port = 0;
    // Binding to port 0 lets the system choose; the port is free again after closesocket, and the
    // result is 0 if binding fails.
    if (bind(s, reinterpret_cast<sockaddr*>(&local), size) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) == 0)
        port = ntohs(local.sin_port);
    closesocket(s);
    return port;
}

std::wstring BesideExe(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    // Without a backslash, find_last_of gives npos, npos + 1 wraps to 0, and the result is name
    // alone.
    return dir.substr(0, dir.find_last_of(L'\\') + 1) + name;
}

}  // namespace dlgtest
