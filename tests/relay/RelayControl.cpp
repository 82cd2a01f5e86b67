// The control channel: one command a line, one "ok ..." or "err ..." line
// back. Tests use it to wait for log lines and to inject faults.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Relay.h"
#include "Samples.h"

namespace relay {

namespace {

// Prefix of every log line the control channel writes. CheckWaits skips lines that carry it, so a
// wait never matches the echo of its own command or of a reply.
const char* kControlPrefix = "ctl: ";

const char* kHelp =
    "commands: help | quit | links | violations | log TEXT | wait MS TEXT | mark | set NAME VALUE | "
    "close LINK | reset LINK | raw LINK HEX | frame LINK HEX | "
    "sample LINK NAME [plain|twin] [cut K] [enclen N] | fields NAME | when TYPE|accept COMMAND | down | up | "
    "password EMAIL PASSWORD|md5:HEX; "
    "LINK is #N, N, an e-mail address, last, all, or this (in a when command)";

// Splits on any run of whitespace, so repeated or leading spaces never produce empty words; a
// blank line gives an empty vector, which Execute reports as an empty command.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// The text after the first n words.
std::string Rest(const std::string& line, size_t n) {
    // Skips the first n space-separated words and keeps everything after them verbatim, inner
    // spaces included. For example, Rest("wait 500 hello  world", 2) moves pos to 4 and then to 8,
    // and start becomes 9, giving "hello  world". If fewer than n+1 words are present, the result
    // is "".
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        pos = line.find_first_not_of(' ', pos);
        pos = line.find(' ', pos);
        if (pos == std::string::npos) return "";
    }
    size_t start = line.find_first_not_of(' ', pos);
    return start == std::string::npos ? "" : line.substr(start);
}

// Base 0, so "0x1f" is read as hex and a leading 0 as octal. Trailing characters, empty text and
// out-of-range values (errno set) are rejected, and on failure v keeps its old value.
bool Number(const std::string& s, int64_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(s.c_str(), &end, 0);
    if (*end || errno) return false;
    v = n;
    return true;
}

bool IsControlLine(const std::string& line) {
    return line.compare(0, strlen(kControlPrefix), kControlPrefix) == 0;
}

}  // namespace

// Standard input becomes a controller with no socket; fd < 0 marks it as stdin throughout
// ReadControl and Reply. A negative port means no socket listener. The listener binds only to
// loopback.
bool Relay::OpenControl(std::string& error) {
    if (options_.stdinControl) controls_.push_back(std::make_unique<Control>());
    if (options_.controlPort < 0) return true;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(options_.controlPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        error = "control port " + std::to_string(options_.controlPort) + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    // With controlPort 0 the kernel chooses the port, and getsockname reads it back so that
    // WriteInfo and main can report it.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    controlPort_ = ntohs(a.sin_port);
    controlFd_ = fd;
    return true;
}

void Relay::AcceptControl() {
    int fd = accept(controlFd_, nullptr, nullptr);
    if (fd < 0) return;
    auto c = std::make_unique<Control>();
    c->fd = fd;
    controls_.push_back(std::move(c));
    Log(std::string(kControlPrefix) + "controller connected");
}

// A zero read or a hard error ends this controller. The end of standard input always stops the
// relay, while a socket controller stops it only with exitWithControl. EAGAIN and EINTR only mean
// "try later".
void Relay::ReadControl(Control& c) {
    char buf[4096];
    ssize_t n = c.fd < 0 ? read(0, buf, sizeof buf) : recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        c.closed = true;
        if (c.fd >= 0) close(c.fd);
        Log(std::string(kControlPrefix) + "controller closed");
        if (c.fd < 0 || options_.exitWithControl) quit_ = true;
        return;
    }
    c.in.append(buf, size_t(n));
    ProcessControl(c);
}

// Handles buffered complete lines one at a time. A pending wait stalls all later commands from
// this controller until CheckWaits resolves it, so commands sent after a wait run only once it has
// answered.
void Relay::ProcessControl(Control& c) {
    while (!c.closed && !quit_) {
        if (c.waiting) {
            CheckWaits(Now());
            if (c.waiting) return;
        }
        size_t eol = c.in.find('\n');
        if (eol == std::string::npos) return;
        std::string line = c.in.substr(0, eol);
        c.in.erase(0, eol + 1);
        // Strips a trailing CR so CRLF-terminated clients work. Blank lines and lines starting
        // with # are skipped without any reply.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // An empty reply means the answer is deferred; "wait" returns empty and CheckWaits sends
        // the reply later.
        std::string reply = Execute(line, &c, 0);
        if (!reply.empty()) Reply(c, reply);
    }
}

// Searches the log from each waiting controller's cursor. On a match the cursor moves just past
// the matched line, so the next wait cannot match the same line again. A wait that passes
// waitUntil without a match is answered with a timeout.
void Relay::CheckWaits(int64_t now) {
    for (auto& c : controls_) {
        if (!c->waiting) continue;
        for (size_t i = c->cursor; i < lines_.size(); ++i) {
            const std::string& line = lines_[i];
            if (IsControlLine(line) || line.find(c->waitText) == std::string::npos) continue;
            c->cursor = i + 1;
            c->waiting = false;
            Reply(*c, "ok " + line);
            break;
        }
        if (c->waiting && now >= c->waitUntil) {
            c->waiting = false;
            Reply(*c, "err timeout waiting for " + c->waitText);
        }
    }
    // Once waits have ended, each freed controller's queued commands run now rather than at its
    // next read.
    for (auto& c : controls_)
        if (!c->waiting && !c->in.empty()) ProcessControl(*c);
}

void Relay::Reply(Control& c, const std::string& text) {
    // Every reply is also logged with the control prefix, so the log shows each exchange in full.
    Log(kControlPrefix + text);
    std::string line = text + "\n";
    if (c.fd < 0) {
        fputs(line.c_str(), stdout);
        fflush(stdout);
    } else {
        // MSG_NOSIGNAL turns a send to a controller that has gone away into an error return
        // instead of a SIGPIPE.
        send(c.fd, line.data(), line.size(), MSG_NOSIGNAL);
    }
}

// Resolves a LINK word into links. "all" gives every live link, "this" the link whose event ran
// the hook (self), "last" lastLink_, a word containing '@' the signed-in link for that e-mail, and
// "#N" or "N" a link id. The error is set only when nothing matches.
std::vector<Relay::Link*> Relay::Select(const std::string& s, int self, std::string& error) {
    std::vector<Link*> out;
    if (s == "all") {
        for (auto& [id, l] : links_)
            if (!l.dead) out.push_back(&l);
    } else if (s == "this" || s == "last") {
        if (Link* l = FindLink(s == "this" ? self : lastLink_)) out.push_back(l);
    } else if (s.find('@') != std::string::npos) {
        if (Link* l = Online(s)) out.push_back(l);
    } else {
        int64_t id = 0;
        if (Number(s[0] == '#' ? s.substr(1) : s, id))
            if (Link* l = FindLink(int(id))) out.push_back(l);
    }
    if (out.empty()) error = "err no link " + s;
    return out;
}

// Runs only the first hook for the trigger and removes it, so each "when" fires once. The command
// is copied before erase invalidates the iterator. It runs with no controller, so wait and mark
// have no effect there, and its reply goes to the log.
bool Relay::RunHook(const std::string& trigger, Link& l) {
    for (auto it = hooks_.begin(); it != hooks_.end(); ++it) {
        if (it->trigger != trigger) continue;
        std::string command = it->command;
        hooks_.erase(it);
        Log(kControlPrefix + ("when " + trigger + " on " + Tag(l) + ": " + command));
        Log(kControlPrefix + Execute(command, nullptr, l.id));
        return true;
    }
    return false;
}

std::string Relay::Execute(const std::string& line, Control* c, int self) {
    std::vector<std::string> w = Words(line);
    if (w.empty()) return "err empty command";
    const std::string& op = w[0];
    // Only controller commands are echoed here; RunHook logs hook commands itself.
    if (c) Log(kControlPrefix + line);
    if (op == "help") return std::string("ok ") + kHelp;
    if (op == "quit") {
        quit_ = true;
        return "ok";
    }
    // Commands handled before the w.size() < 2 check need no LINK; every command after it uses
    // w[1] as a link selector.
    if (op == "violations") return "ok " + std::to_string(violations_);
    if (op == "log") {
        Log("note: " + Rest(line, 1));
        return "ok";
    }
    if (op == "mark") {
        // Later waits then match only log lines written after this point.
        if (c) c->cursor = lines_.size();
        return "ok";
    }
    if (op == "links") {
        std::string list;
        for (auto& [id, l] : links_)
            if (!l.dead) list += " " + Tag(l) + (l.email.empty() ? " connected" : " signed-in");
        return "ok" + list;
    }
    if (op == "wait") {
        int64_t ms = 0;
        // A wait needs a controller to reply to later, so it is refused inside a hook.
        if (!c || w.size() < 3 || !Number(w[1], ms)) return "err usage: wait MS TEXT (not inside when)";
        c->waiting = true;
        c->waitText = Rest(line, 2);
        c->waitUntil = Now() + ms;
        return "";
    }
    if (op == "set") {
        std::string error = ExecuteSet(w, line);
        return error.empty() ? "ok" : error;
    }
    if (op == "fields" && w.size() >= 2) {
        Message m;
        if (!MakeSample(w[1], {options_.udpHost, udpPort_, pad_}, m)) return "err no sample " + w[1];
        return "ok " + std::to_string(m.fields.size());
    }
    if (op == "when" && w.size() >= 3) {
        // Stores w[1] as the trigger and the rest of the line, spaces kept, as the command RunHook
        // will run.
        hooks_.push_back({w[1], Rest(line, 2)});
        return "ok";
    }
    if (op == "down") {
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        for (auto& [id, l] : links_) Drop(l, "relay taken down");
        Log("relay down");
        return "ok";
    }
    if (op == "up") {
        if (listenFd_ >= 0) return "ok already up";
        std::string error;
        if (!Listen(error)) return "err " + error;
        Log("relay up");
        return "ok";
    }
    if (op == "password") {
        // As if changed on another computer: links signed in stay, the
        // next sign-in with the old one is refused.
        Account* a = w.size() >= 3 ? accounts_.Find(w[1]) : nullptr;
        if (!a) return w.size() >= 3 ? "err no account " + w[1] : "err usage: password EMAIL PASSWORD|md5:HEX";
        if (!a->SetPassword(Rest(line, 2))) return "err md5: must be followed by 32 lower-case hex digits";
        Log("password of " + a->email + " changed");
        return "ok";
    }
    if (w.size() < 2) return std::string("err unknown command; ") + kHelp;

    std::string error;
    std::vector<Link*> targets = Select(w[1], self, error);
    if (targets.empty()) return error;
    if (op == "close" || op == "reset") {
        // Both commands drop the link; the third argument is true only for reset.
        for (Link* l : targets) Drop(*l, op == "reset" ? "reset by the controller" : "closed by the controller", op == "reset");
        return "ok";
    }
    if (op == "raw" || op == "frame") {
        Bytes b;
        // Hex is taken from the rest of the line after LINK. "frame" goes through SendBody, while
        // "raw" bytes are logged and passed straight to Enqueue.
        if (w.size() < 3 || !FromHex(Rest(line, 2), b)) return "err usage: " + op + " LINK HEX";
        for (Link* l : targets) {
            if (op == "frame") {
                SendBody(*l, b);
            } else {
                Log(Tag(*l) + " > raw " + Hex(b));
                Enqueue(*l, b, true);
            }
        }
        return "ok";
    }
    if (op == "sample") return ExecuteSample(w, self);
    return std::string("err unknown command; ") + kHelp;
}

// Options are checked before the link is selected, so a bad sample name or option is reported even
// when LINK matches nothing. For example, "sample 2 login plain cut 10" sets twin to false and cut
// to 10. Twin defaults to the current set_.twin.
std::string Relay::ExecuteSample(const std::vector<std::string>& w, int self) {
    Message m;
    if (w.size() < 3 || !MakeSample(w[2], {options_.udpHost, udpPort_, pad_}, m))
        return "err usage: sample LINK NAME [plain|twin] [cut K] [enclen N]; names: " + SampleNames();
    EncodeOptions o;
    o.twin = set_.twin;
    for (size_t i = 3; i < w.size(); ++i) {
        int64_t v = 0;
        if (w[i] == "plain" || w[i] == "twin") {
            o.twin = w[i] == "twin";
        } else if ((w[i] == "cut" || w[i] == "enclen") && i + 1 < w.size() && Number(w[i + 1], v) && v >= 0) {
            (w[i] == "cut" ? o.cut : o.encLength) = int(v);
            ++i;
        } else {
            return "err unexpected " + w[i];
        }
    }
    std::string error;
    std::vector<Link*> targets = Select(w[1], self, error);
    for (Link* l : targets) Send(*l, m, o);
    return targets.empty() ? error : "ok";
}

// Each setting accepts its own kind of value; an unmatched name or value gives "err bad value for
// NAME". isNumber holds only for non-negative numbers.
std::string Relay::ExecuteSet(const std::vector<std::string>& w, const std::string& line) {
    if (w.size() < 3) return "err usage: set NAME VALUE";
    const std::string& name = w[1];
    const std::string& v = w[2];
    int64_t n = 0;
    bool isNumber = Number(v, n) && n >= 0;
    auto onOff = [&](bool& target) {
        if (v != "on" && v != "off") return false;
        target = v == "on";
        return true;
    };
    auto answer = [&](Answer& target, bool allowUnknown) {
        if (v == "normal") target = Answer::Normal;
        else if (v == "refuse") target = Answer::Refuse;
        else if (v == "unknown" && allowUnknown) target = Answer::Unknown;
        else return false;
        return true;
    };
    // The named word stores -1 and a number stores itself, so "set pad-size normal" yields -1.
    auto numberOr = [&](int64_t& target, const char* word) {
        if (v == word) target = -1;
        else if (isNumber) target = n;
        else return false;
        return true;
    };
    bool ok = false;
    if (name == "keepalive") ok = onOff(set_.keepAlive);
    else if (name == "twin") ok = onOff(set_.twin);
    else if (name == "keepalive-ms" && isNumber && n > 0) set_.keepAliveMs = int(n), ok = true;
    else if (name == "pace-ms" && isNumber) set_.paceMs = int(n), ok = true;
    else if (name == "signal-delay-ms" && isNumber) set_.signalDelayMs = int(n), ok = true;
    else if (name == "chunk" && isNumber && n <= 0xFFFFFFFFll) set_.chunk = uint32_t(n), ok = true;
    else if (name == "login") ok = answer(set_.login, true);
    else if (name == "register") ok = answer(set_.registration, false);
    else if (name == "session") {
        // "set session status N" answers normally with status N, which must fit in 32 bits. Any
        // other session answer clears the status back to -1.
        if (v == "status" && w.size() > 3 && Number(w[3], n) && n >= 0 && n <= 0xFFFFFFFFll) {
            set_.session = Answer::Normal;
            set_.sessionStatus = n;
            ok = true;
        } else if (answer(set_.session, false)) {
            set_.sessionStatus = -1;
            ok = true;
        }
    } else if (name == "reason") {
        // The reason is the rest of the line, so it can contain spaces.
        set_.reason = Rest(line, 2);
        ok = true;
    }
    else if (name == "pad-size") ok = numberOr(set_.padSize, "normal");
    else if (name == "pad-offset") ok = numberOr(set_.padOffset, "auto");
    else if (name == "list-count") ok = numberOr(set_.listCount, "normal");
    else if (name == "offer") ok = numberOr(set_.offer, "normal") && set_.offer <= 0xFFFFFFFFll;
    else if (name == "path") {
        ok = true;
        if (v == "direct") set_.path = Path::Direct;
        else if (v == "relay") set_.path = Path::Relay;
        else if (v == "auto") set_.path = Path::Auto;
        else ok = false;
    } else if (name == "voice") {
        // Voice(i) takes the position in this list, so the list order decides which Voice value
        // each name sets.
        const char* names[] = {"pass", "corrupt", "strip", "enlarge", "drop"};
        for (int i = 0; i < 5; ++i)
            if (v == names[i]) set_.voice = Voice(i), ok = true;
    } else if (name == "update") {
        // "set update off", or "set update VERSION ADDRESS" with exactly four words, where w[2] is
        // the version and w[3] the address.
        if (v == "off") set_.update = false, ok = true;
        else if (w.size() == 4) set_.update = true, set_.updateVersion = w[2], set_.updateAddress = w[3], ok = true;
    }
    return ok ? "" : "err bad value for " + name;
}

void Relay::WriteInfo() {
    if (options_.infoFile.empty()) return;
    // Writes to a temporary file and renames it over the target, so a test polling the info file
    // sees either the old contents or the complete new ones, never a partial file.
    std::string tmp = options_.infoFile + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return Log("could not write " + options_.infoFile);
    fprintf(f, "tcp=%u\nudp=%u\ncontrol=%u\npid=%d\n", tcpPort_, udpPort_, controlPort_, int(getpid()));
    fclose(f);
    rename(tmp.c_str(), options_.infoFile.c_str());
}

}  // namespace relay
