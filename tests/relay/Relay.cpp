/*
 * Runs the test relay's single-threaded event loop over TCP client links, one UDP voice socket and
 * the control channel. Start loads the accounts, the enrolment file and the pad, binds the TCP
 * port before opening the log, then opens the UDP and control sockets. Run polls every socket, and
 * ReadLink cuts each link's input into length-prefixed frames, which HandleFrame checks and routes
 * to the per-command handlers. Replies never go straight to a socket: Send queues them on the
 * link, and RunTimers writes them out, paced, through PumpLink. Drop only marks a link dead, and
 * Sweep erases dead links and closed controllers after each pass, so references taken during a
 * pass stay valid.
 */
#include "Relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fstream>

#include "RelayCrypto.h"

namespace relay {

namespace {

// No client frame comes near this (a file chunk is at most 8 KiB); a longer
// length word means the stream can no longer be followed.
const uint32_t kMaxClientFrame = 1u << 20;

// Set by RequestStop, possibly from a signal handler; Run checks it at the top of each pass.
volatile sig_atomic_t stopRequested = 0;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int BindSocket(int type, const std::string& host, int port, uint16_t& bound, std::string& error) {
    int fd = socket(AF_INET, type, 0);
    if (fd < 0) {
        error = std::string("socket: ") + strerror(errno);
        return -1;
    }
    // A listening port is taken again at once after a restart. Never for
    // UDP: there it lets the system give two relays one port number, and
    // the datagrams of one relay's clients then reach the other.
    int one = 1;
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
        error = "not an IPv4 address: " + host;
        close(fd);
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(fd, 16) != 0)) {
        error = host + ":" + std::to_string(port) + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    // With port 0 the system picks a free port, and getsockname recovers the number that was
    // actually bound, which is then stored in bound.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    SetNonBlocking(fd);
    return fd;
}

}  // namespace

// set_ refers into options_.settings, so every "set" from the control channel changes options_ as
// well. options_ is declared first, so it is built before the reference is taken.
Relay::Relay(RelayOptions options) : options_(std::move(options)), set_(options_.settings) {
    if (options_.udpHost.empty()) options_.udpHost = options_.host;
}

Relay::~Relay() {
    for (auto& [id, l] : links_)
        if (l.fd >= 0) close(l.fd);
    for (auto& c : controls_)
        if (c->fd >= 0) close(c->fd);
    for (int fd : {listenFd_, udpFd_, controlFd_})
        if (fd >= 0) close(fd);
    if (log_ && log_ != stderr) fclose(log_);
}

bool Relay::Start(std::string& error) {
    start_ = SteadyMs();
    for (const auto& f : options_.accountFiles)
        if (!accounts_.LoadFile(f, error)) return false;
    if (!options_.enrolFile.empty()) {
        std::ifstream exists(options_.enrolFile);
        // A missing enrolment file is no error at start, but one that exists must parse.
        if (exists && !accounts_.LoadFile(options_.enrolFile, error)) return false;
    }
    pad_ = DefaultPad();
    if (!options_.padFile.empty()) {
        std::ifstream in(options_.padFile, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.size() != kPadSize) {
            error = options_.padFile + ": a pad must hold exactly 2048 bytes";
            return false;
        }
        pad_ = b;
    }
    // The log is opened once the port is this relay's: a relay that finds
    // it taken leaves the log of the one that listens there alone.
    if (!Listen(error)) return false;
    log_ = options_.logFile.empty() ? stderr : fopen(options_.logFile.c_str(), "w");
    if (!log_) {
        error = options_.logFile + ": " + strerror(errno);
        return false;
    }
    udpFd_ = BindSocket(SOCK_DGRAM, options_.host, options_.udpPort, udpPort_, error);
    if (udpFd_ < 0 || !OpenControl(error)) return false;
    Log("relay ready tcp=" + options_.host + ":" + std::to_string(tcpPort_) + " udp=" + options_.udpHost + ":" +
        std::to_string(udpPort_) + " control=" + std::to_string(controlPort_) + " accounts=" +
        std::to_string(accounts_.All().size()));
    WriteInfo();
    return true;
}

bool Relay::Listen(std::string& error) {
    // The first call binds options_.port. Once tcpPort_ holds a bound number, any later call binds
    // that same number: port 0 picked as 41234 is bound again at 41234.
    listenFd_ = BindSocket(SOCK_STREAM, options_.host, tcpPort_ ? tcpPort_ : options_.port, tcpPort_, error);
    return listenFd_ >= 0;
}

int64_t Relay::Now() const {
    return SteadyMs() - start_;
}

void Relay::Log(const std::string& line) {
    char stamp[32];
    int64_t t = Now();
    // Milliseconds since Start, shown as seconds with three decimals: t = 12345 gives "  12.345 ".
    snprintf(stamp, sizeof stamp, "%4lld.%03lld ", (long long)(t / 1000), (long long)(t % 1000));
    std::string full = stamp + line;
    fprintf(log_, "%s\n", full.c_str());
    fflush(log_);
    // lines_ keeps every line without its stamp; it is the list that a Control's cursor counts
    // into.
    lines_.push_back(line);
}

std::string Relay::Tag(const Link& l) const {
    return "#" + std::to_string(l.id) + (l.email.empty() ? "" : "(" + l.email + ")");
}

void Relay::Violation(const Link& l, const std::string& what) {
    ++violations_;
    Log("VIOLATION " + Tag(l) + ": " + what);
}

Relay::Link* Relay::FindLink(int id) {
    auto it = links_.find(id);
    // A dead link counts as absent even though it stays in links_ until Sweep.
    return it == links_.end() || it->second.dead ? nullptr : &it->second;
}

Relay::Link* Relay::Online(const std::string& email) {
    auto it = online_.find(email);
    // online_ holds link ids, so an entry whose link has died yields null here.
    return it == online_.end() ? nullptr : FindLink(it->second);
}

void Relay::Accept() {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd = accept(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    if (fd < 0) return;
    SetNonBlocking(fd);
    // Ids start at 1 and are never reused, which lets Run use 0 in linkOf for sockets that are not
    // links.
    Link& l = links_[nextLink_];
    l.id = nextLink_++;
    l.fd = fd;
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    l.peer = std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
    l.nextKeepAlive = Now() + set_.keepAliveMs;
    lastLink_ = l.id;
    Log(Tag(l) + " accepted from " + l.peer);
    RunHook("accept", l);
}

void Relay::ReadLink(Link& l) {
    uint8_t buf[65536];
    ssize_t n = recv(l.fd, buf, sizeof buf, 0);
    if (n == 0) return Drop(l, "closed by the client");
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        return Drop(l, std::string("receive failed: ") + strerror(errno));
    }
    l.in.insert(l.in.end(), buf, buf + n);
    size_t used = 0;
    // used counts the bytes taken so far; the consumed prefix is erased once, after the loop. The
    // loop stops as soon as the link is dead.
    while (!l.dead && l.in.size() - used >= 4) {
        uint32_t length = ReadLe32(l.in.data() + used);
        // The keep-alive word stands alone, with no body after it.
        if (length == kKeepAliveWord) {
            Log(Tag(l) + " < keep-alive");
            used += 4;
            continue;
        }
        // An empty frame is reported but skipped, and reading goes on with the next word.
        if (length == 0) {
            Violation(l, "frame of length 0");
            used += 4;
            continue;
        }
        // A length this large cannot be trusted to find the next frame, so the link is closed
        // instead of skipped.
        if (length > kMaxClientFrame) {
            Violation(l, "frame length " + std::to_string(length) + " is beyond any message");
            return Drop(l, "stream cannot be followed");
        }
        // An incomplete frame waits for more input: with 10 bytes buffered and a length of 8, 4 +
        // 8 = 12 is more than 10, so the loop stops and the bytes stay.
        if (l.in.size() - used - 4 < length) break;
        Bytes body(l.in.begin() + used + 4, l.in.begin() + used + 4 + length);
        used += 4 + length;
        HandleFrame(l, body);
    }
    // A dead link's buffer is left alone.
    if (!l.dead) l.in.erase(l.in.begin(), l.in.begin() + used);
}

// Order matters here. Every frame is logged first. An unknown type or an incomplete frame ends
// with a violation, while faults are reported and the frame is still handled. A hook can take the
// frame over before the sign-in check. Frames other than sign-in steps are ignored until the link
// has an e-mail.
void Relay::HandleFrame(Link& l, const Bytes& body) {
    Decoded d = Decode(body, Direction::FromClient);
    Log(Tag(l) + " < " + Format(d));
    if (!d.known) return Violation(l, "type " + std::to_string(d.message.type) + " is not a client command");
    if (!d.complete) return Violation(l, CommandName(d.message.type, Direction::FromClient) + (": " + d.error));
    for (const auto& f : d.faults) Violation(l, std::string(CommandName(d.message.type, Direction::FromClient)) + ": " + f);
    // The trigger is the command type as decimal text; a true result means the hook handled the
    // frame and nothing else runs.
    if (RunHook(std::to_string(d.message.type), l)) return;
    uint32_t t = d.message.type;
    bool signInStep = t == cmd::Login || t == cmd::Session || t == cmd::RegisterDevice || t == cmd::Credentials;
    if (!signInStep && l.email.empty()) return Log(Tag(l) + " ignored: not signed in");
    // File-transfer commands are forwarded with their original body rather than re-encoded.
    if (t == cmd::FileChunk || t == cmd::ReceiverKey || t == cmd::WrappedKey || t == cmd::TransferDone ||
        t == cmd::ChunkAck || t == cmd::ReadyToReceive || t == cmd::CancelTransfer || t == cmd::TransferError)
        return OnFileRelay(l, d.message, body);
    if (t == cmd::KeyOffer || t == cmd::KeyAnswer) return OnCallRelay(l, d.message, body);
    Dispatch(l, d.message);
}

void Relay::Dispatch(Link& l, const Message& m) {
    switch (m.type) {
    case cmd::Login: return OnLogin(l, m);
    case cmd::Session: return OnSession(l, m);
    case cmd::RegisterDevice: return OnRegister(l, m);
    case cmd::Credentials: return OnCredentials(l, m);
    case cmd::ContactQuery: return OnContactQuery(l, m);
    case cmd::KeyRequest: return OnKeyRequest(l, m);
    case cmd::ChatOut: return OnChat(l, m);
    case cmd::AddContact: return OnAddContact(l, m);
    case cmd::CallRequest: return OnCallRequest(l, m);
    case cmd::ProbeReport: return OnProbeReport(l, m);
    case cmd::CallAccepted: return OnAccept(l, m);
    case cmd::CallEnded: return OnHangUp(l);
    case cmd::CallSignalAnswer: return OnSignalAnswer(l);
    case cmd::FileOfferOut: return OnFileOffer(l, m);
    // Any other known client command gets no reply.
    default: return;
    }
}

void Relay::Send(Link& l, const Message& m, EncodeOptions o) {
    Bytes body = Encode(m, o);
    // The log shows the encoded bytes decoded again, so it records what goes on the wire under
    // these options.
    Log(Tag(l) + " > " + Format(Decode(body, Direction::ToClient)));
    Enqueue(l, Frame(body), true);
}

void Relay::Send(Link& l, const Message& m) {
    EncodeOptions o;
    // twin is read from the live settings at every send.
    o.twin = set_.twin;
    Send(l, m, o);
}

void Relay::SendBody(Link& l, const Bytes& body) {
    Log(Tag(l) + " > " + Format(Decode(body, Direction::ToClient)));
    Enqueue(l, Frame(body), true);
}

// Bytes for a dead link are discarded.
void Relay::Enqueue(Link& l, Bytes bytes, bool paced) {
    if (l.dead) return;
    Chunk c{std::move(bytes), paced};
    if (paced) {
        l.out.push_back(std::move(c));
        return;
    }
    // Ahead of any backlog, but never into the middle of a frame on the wire.
    auto at = l.out.begin();
    // If the front chunk is partly written, the unpaced chunk goes right after it. With out = [A,
    // 300 of 500 bytes sent; B], a keep-alive lands between A and B.
    if (l.frontSent > 0 && at != l.out.end()) ++at;
    l.out.insert(at, std::move(c));
}

void Relay::PumpLink(Link& l, int64_t now) {
    if (set_.keepAlive && now >= l.nextKeepAlive) {
        Log(Tag(l) + " > keep-alive");
        Enqueue(l, KeepAlive(), false);
        l.nextKeepAlive = now + set_.keepAliveMs;
    }
    while (!l.dead && !l.out.empty()) {
        Chunk& front = l.out.front();
        // A paced chunk that has not started waits for nextSend; a chunk already partly written,
        // and any unpaced chunk, goes on at once.
        if (front.paced && l.frontSent == 0 && now < l.nextSend) return;
        ssize_t n = send(l.fd, front.bytes.data() + l.frontSent, front.bytes.size() - l.frontSent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            return Drop(l, std::string("send failed: ") + strerror(errno));
        }
        l.frontSent += size_t(n);
        // The socket took only part of the chunk: the rest waits until PumpLink runs again, with
        // frontSent keeping the place.
        if (l.frontSent < front.bytes.size()) return;
        // The pace interval counts from the end of a paced chunk, and keep-alives never move it.
        // With paceMs 250 and a frame finished at 1000, the next paced frame may start at 1250.
        if (front.paced) l.nextSend = now + set_.paceMs;
        l.out.pop_front();
        l.frontSent = 0;
    }
}

// Repeated calls do nothing. The link stays in links_ until Sweep, and SignOut runs only after the
// socket is closed.
void Relay::Drop(Link& l, const std::string& why, bool reset) {
    if (l.dead) return;
    l.dead = true;
    Log(Tag(l) + " closed: " + why);
    if (reset) {
        linger lg{1, 0};
        // A linger time of zero makes close send a reset instead of a normal close.
        setsockopt(l.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    } else {
        // Unread input would turn the close into a reset.
        shutdown(l.fd, SHUT_WR);
        uint8_t sink[4096];
        while (recv(l.fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    close(l.fd);
    l.fd = -1;
    SignOut(l);
}

// Runs only after a pass, when no handler holds a reference to a Link or Control.
void Relay::Sweep() {
    for (auto it = links_.begin(); it != links_.end();)
        it = it->second.dead ? links_.erase(it) : std::next(it);
    controls_.erase(std::remove_if(controls_.begin(), controls_.end(), [](const auto& c) { return c->closed; }),
                    controls_.end());
}

void Relay::RunTimers(int64_t now) {
    // While a call is probing, targets are sent again each time nextProbeTarget passes.
    for (auto& [id, c] : calls_)
        if (c.phase == Call::Probing && now >= c.nextProbeTarget) SendProbeTargets(c, now);
    // Due messages leave delayed_ before any is sent, and a message for a link that has gone is
    // discarded.
    std::vector<Delayed> due;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->due <= now) {
            due.push_back(*it);
            it = delayed_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& d : due)
        if (Link* l = FindLink(d.link)) Send(*l, d.message);
    SendDueVoice(now);
    // Pumping comes after the delayed messages and voice, so replies queued earlier in this pass
    // can go out in it; CheckWaits runs last, after everything this pass has logged.
    for (auto& [id, l] : links_)
        if (!l.dead) PumpLink(l, now);
    CheckWaits(now);
}

int64_t Relay::NextDeadline(int64_t now) const {
    // Run wakes at least every 250 ms.
    int64_t next = now + 250;
    for (const auto& [id, l] : links_) {
        if (l.dead) continue;
        if (set_.keepAlive) next = std::min(next, l.nextKeepAlive);
        // An unpaced front chunk, or a paced one that is due, counts as due now. A partly written
        // chunk adds no deadline; its link is polled for writing instead.
        if (!l.out.empty() && l.frontSent == 0) next = std::min(next, l.out.front().paced ? l.nextSend : now);
    }
    for (const auto& [id, c] : calls_)
        if (c.phase == Call::Probing) next = std::min(next, c.nextProbeTarget);
    for (const auto& d : delayed_) next = std::min(next, d.due);
    // A negative NextDue means no voice is waiting.
    if (voice_.NextDue() >= 0) next = std::min(next, voice_.NextDue());
    for (const auto& c : controls_)
        if (c->waiting) next = std::min(next, c->waitUntil);
    // A deadline already past gives a timeout of zero, not a negative one.
    return std::max(next, now);
}

void Relay::RequestStop() {
    stopRequested = 1;
}

void Relay::Run() {
    // The lifetime in milliseconds since Start: 900 s gives 900000.
    const int64_t end = int64_t(options_.lifetimeSeconds) * 1000;
    while (!quit_) {
        if (stopRequested) {
            Log("stopped by a signal");
            break;
        }
        int64_t now = Now();
        if (now >= end) {
            Log("lifetime of " + std::to_string(options_.lifetimeSeconds) + " s is over");
            break;
        }
        std::vector<pollfd> fds;
        // linkOf also marks control connections: controls_[i] is stored as -1 - i, so index 2
        // becomes -3.
        std::vector<int> linkOf;  // link id per pollfd, 0 for the others
        auto add = [&](int fd, short events, int link) {
            fds.push_back({fd, events, 0});
            linkOf.push_back(link);
        };
        if (listenFd_ >= 0) add(listenFd_, POLLIN, 0);
        add(udpFd_, POLLIN, 0);
        if (controlFd_ >= 0) add(controlFd_, POLLIN, 0);
        for (size_t i = 0; i < controls_.size(); ++i)
            if (!controls_[i]->closed) add(controls_[i]->fd < 0 ? 0 : controls_[i]->fd, POLLIN, -1 - int(i));
        for (auto& [id, l] : links_) {
            if (l.dead) continue;
            // POLLOUT is asked only when a write could happen now; a writable idle socket would
            // otherwise wake poll at once on every pass.
            bool writable = !l.out.empty() && (l.frontSent > 0 || !l.out.front().paced || now >= l.nextSend);
            add(l.fd, short(POLLIN | (writable ? POLLOUT : 0)), id);
        }
        // The timeout is capped so the loop also wakes when the lifetime ends.
        int timeout = int(std::min<int64_t>(NextDeadline(now) - now, end - now));
        // An interrupted poll is not fatal: the next pass checks stopRequested.
        if (poll(fds.data(), fds.size(), std::max(timeout, 0)) < 0 && errno != EINTR) {
            Log(std::string("poll failed: ") + strerror(errno));
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (linkOf[i] > 0) {
                // FindLink again, since a handler earlier in this pass may already have dropped
                // the link.
                if (Link* l = FindLink(linkOf[i])) {
                    // Hang-up and error events also go to ReadLink, where recv reports the close
                    // or the error and the link is dropped. Writing is left to RunTimers.
                    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadLink(*l);
                }
            } else if (linkOf[i] < 0) {
                ReadControl(*controls_[size_t(-1 - linkOf[i])]);
            } else if (fds[i].fd == listenFd_) {
                Accept();
            } else if (fds[i].fd == udpFd_) {
                ReadUdp();
            } else if (fds[i].fd == controlFd_) {
                AcceptControl();
            }
        }
        RunTimers(Now());
        Sweep();
    }
    // Live links get a normal close, not a reset.
    for (auto& [id, l] : links_)
        if (!l.dead) Drop(l, "relay ends");
    Log("relay ends with " + std::to_string(violations_) + " violations");
}

}  // namespace relay
