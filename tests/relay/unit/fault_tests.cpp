// Faults on command: what the control channel makes the relay do wrong, and
// how the relay takes client frames that are wrong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "SessionFixture.h"

using namespace relay;

namespace {

// Blocks the test thread for the given number of milliseconds.
void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs the relay with a 200 ms keep-alive interval, so a second of silence already holds several
// keep-alives.
class RelayFaults : public RelaySession {
protected:
    std::vector<std::string> Args() override { return {"--keepalive-ms", "200"}; }
};

}  // namespace

// At 200 ms, 1100 ms of silence fits five keep-alives; the check asks for at least four to leave
// room for timing, and keepAlives counts the ones the client has seen.
TEST_F(RelayFaults, KeepAlivesFlowToSilentLinksUntilStopped) {
    auto c = Client("watchdog");  // connects and never says anything
    c->Quiet(cmd::LoginStep, 1100);
    EXPECT_GE(c->keepAlives, 4);
    EXPECT_TRUE(relay.Wait("< keep-alive"));  // the answers are taken
    Ok("set keepalive off");
    // The sleep and the short wait let any keep-alive sent before the switch arrive first, so it
    // is not counted after before is taken.
    Sleep(100);
    c->Quiet(cmd::LoginStep, 100);
    int before = c->keepAlives;
    // 700 ms spans three intervals, so with keep-alives off the count must not move.
    c->Quiet(cmd::LoginStep, 700);
    EXPECT_EQ(c->keepAlives, before);
    Ok("set keepalive on");
    // 500 ms spans two intervals once keep-alives are back on.
    c->Quiet(cmd::LoginStep, 500);
    EXPECT_GT(c->keepAlives, before);
    // Neither the silence nor the switches count as violations.
    EXPECT_EQ(Violations(), 0);
}

TEST_F(RelayFaults, KeepAlivesGoAheadOfABacklog) {
    auto c = Client("alice");
    // With frames paced 300 ms apart, the six queued samples take about 1.8 s to go out, time in
    // which several 200 ms keep-alives fall due.
    Ok("set pace-ms 300");
    for (int i = 0; i < 6; ++i) Ok("sample last 22");
    Message m;
    // Each sample of type 22 arrives as 104; the 3 s wait per frame covers the pacing.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(c->Expect(104, m, 3000)) << i;
    // Takes the part of the client's trace between its first and last 'f'; at least three 'k' in
    // it means keep-alives went out among the paced frames and did not wait for the backlog to
    // clear.
    std::string frames = c->trace.substr(c->trace.find('f'), c->trace.rfind('f') - c->trace.find('f'));
    EXPECT_GE(std::count(frames.begin(), frames.end(), 'k'), 3) << c->trace;
}

// For each sample, "fields NAME" answers with its field count after "ok ", and each cut k from 0
// to that count must give a prefix of the whole body, longer than the cut before it, that decodes
// as complete only at k equal to the count; with 3 fields, cuts 0 to 3 give four bodies and only
// the fourth is complete.
TEST_F(RelayFaults, SamplesCutAtEveryFieldBoundary) {
    auto c = Client("alice");
    struct Case {
        const char* name;
        // The type the sample arrives as, which need not match its name: "24" comes as 114.
        uint32_t type;
    } cases[] = {{"24", 114}, {"24-refused", 114}, {"6", 106}, {"6-status0", 106}, {"29", 117}, {"40-refused", 119},
                 {"8", 109}, {"36", 36}, {"42", 42}, {"9", 9}};
    for (const auto& s : cases) {
        std::string reply = Ok(std::string("fields ") + s.name);
        int fields = atoi(reply.c_str() + 3);
        // With a count of 0 only the uncut body would be checked.
        ASSERT_GT(fields, 0) << s.name;
        Ok(std::string("sample last ") + s.name);
        ASSERT_TRUE(c->Expect(s.type)) << s.name;
        Bytes whole = c->lastBody;
        size_t previous = 0;
        for (int k = 0; k <= fields; ++k) {
            Ok(std::string("sample last ") + s.name + " cut " + std::to_string(k));
            ASSERT_TRUE(c->Expect(s.type)) << s.name << " cut " << k;
            const Bytes& part = c->lastBody;
            // Since previous starts at 0, even cut 0 must carry some bytes.
            EXPECT_TRUE(part.size() > previous && std::equal(part.begin(), part.end(), whole.begin())) << s.name << " " << k;
            EXPECT_EQ(Decode(part, Direction::ToClient).complete, k == fields) << s.name << " " << k;
            previous = part.size();
        }
    }
}

// "enclen n" sets the length of the enciphered name, and the name field must then hold exactly n
// bytes, for 0 and for lengths such as 17 too; with "plain" the same sample arrives as type 22
// with the name as plain text.
TEST_F(RelayFaults, EncipheredNamesOfOddLengths) {
    auto c = Client("alice");
    for (int n : {0, 17, 256, 272, 4096}) {
        Message m;
        Ok("sample last 22 enclen " + std::to_string(n));
        ASSERT_TRUE(c->Expect(104, m)) << n;
        EXPECT_EQ(m.Get("name")->bytes.size(), size_t(n));
        Ok("sample last 22 plain enclen " + std::to_string(n));  // plain names have nothing to lengthen
        ASSERT_TRUE(c->Expect(22, m)) << n;
        EXPECT_EQ(m.TextOf("name"), "bob@pelvane.test");
    }
    Ok("sample last 3");  // a type no client handles
    EXPECT_TRUE(c->Expect(3));
    // A sample with no fields arrives as its type word alone: four bytes, 3 first.
    EXPECT_EQ(c->lastBody, (Bytes{3, 0, 0, 0}));
}

// Each malformed frame must be logged as a violation and raise the relay's count by one, and none
// of them closes the link.
TEST_F(RelayFaults, ClientFaultsAreLoggedAsViolations) {
    auto c = Client("alice");
    // These options to Encode give the name field 17 bytes, which the relay logs as not whole
    // blocks.
    Bytes oddName = Encode(Message(cmd::ContactQuery).Enc("name", "x"), {false, -1, 17});
    Bytes trailing = Encode(c->Credentials(cmd::Login));
    // One zero byte after an otherwise valid login body, logged as one byte left over.
    trailing.push_back(0);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* logged;
    } cases[] = {
        {"unknown type", Frame(Encode(Message(99))), "type 99 is not a client command"},
        {"server-only type", Frame(Encode(Message(cmd::MediaConnected))), "type 11 is not a client command"},
        {"left-over byte", Frame(trailing), "login request: 1 bytes left over"},
        {"name of 17 bytes", Frame(oddName), "contact query: name: 17 bytes is not whole blocks"},
        {"empty frame", Bytes(4, 0), "frame of length 0"},
    };
    // count is the number of violations the relay must report after each case.
    int count = 0;
    for (const auto& k : cases) {
        c->SendBytes(k.bytes);
        EXPECT_TRUE(relay.Wait(std::string("VIOLATION #1: ") + k.logged)) << k.what;
        EXPECT_EQ(Violations(), ++count) << k.what;
    }
    // The link survives all of that; a length beyond any message ends it.
    EXPECT_EQ(c->SignIn(), 1);
    // After the five violations the same link still signs in; a length word no message can reach
    // then makes the relay close the link and log why.
    c->SendBytes({0xF0, 0xFF, 0xFF, 0x7F});
    EXPECT_TRUE(c->WaitClosed(3000));
    EXPECT_TRUE(relay.Wait("beyond any message"));
}

// A contact query and a hang-up sent before sign-in are logged as ignored, draw no 104 within 200
// ms and count as no violation; sign-in still works after them.
TEST_F(RelayFaults, RequestsBeforeSignInAreTolerated) {
    auto c = Client("alice");
    c->Send(Message(cmd::ContactQuery).Enc("name", "bob@pelvane.test"));
    c->Send(Message(cmd::CallEnded));
    EXPECT_TRUE(relay.Wait("ignored: not signed in"));
    EXPECT_TRUE(c->Quiet(104, 200));
    EXPECT_EQ(c->SignIn(), 1);
    EXPECT_EQ(Violations(), 0);
}

// Each setting makes the relay refuse at one step, and the reply of that step must carry the
// listed field and value; the reason set once before the loop is checked only with values 0 and 4.
TEST_F(RelayFaults, RefusalsOnCommand) {
    struct Case {
        const char* setting;
        bool enrol;  // the refusal comes after enrolment
        uint32_t type;
        const char* field;
        uint32_t value;
    } cases[] = {
        {"set login refuse", false, 114, "accepted", 0},
        {"set login unknown", false, 114, "unknownDevice", 1},
        {"set register refuse", true, 115, "registered", 0},
        {"set session refuse", true, 106, "status", 4},
        {"set session status 2", true, 106, "status", 2},
        {"set session status 3", true, 106, "status", 3},
    };
    Ok("set reason Closed for the test");
    int n = 0;
    for (const auto& k : cases) {
        // A known device for the login cases, a new one for the others.
        TestClient c("carol@pelvane.test", "test_refusal_" + std::to_string(k.enrol ? n++ : 99));
        // n counts only the enrolment cases, so each of them uses a device id the relay has not
        // seen and goes through enrolment; the login cases share id 99, which is signed in here
        // before the setting is made, so it is already known.
        if (!k.enrol) {
            ASSERT_TRUE(c.Connect(relay.tcp));
            ASSERT_EQ(c.SignIn(), 1);
        }
        // The setting comes only after that sign-in, so the sign-in itself is not refused.
        Ok(k.setting);
        ASSERT_TRUE(c.Connect(relay.tcp));
        Message m;
        c.Send(c.Credentials(cmd::Login));
        if (k.enrol) {
            // An unknown device is answered with 114 before registration; in the 115 case the
            // refusal is the registration reply itself, so no session request follows.
            ASSERT_TRUE(c.Expect(114));
            c.Send(c.Registration("Carol's PC"));
            if (k.type != 115) {
                ASSERT_TRUE(c.Expect(115));
                c.Send(c.SessionRequest());
            }
        }
        ASSERT_TRUE(c.Expect(k.type, m)) << k.setting;
        EXPECT_EQ(m.Num(k.field), k.value) << k.setting;
        if (k.value == 0 || k.value == 4) {
            EXPECT_EQ(m.TextOf("reason"), "Closed for the test") << k.setting;
        }
        EXPECT_EQ(c.malformed, 0) << k.setting;
        // All three settings go back to normal after each case, so one refusal does not carry into
        // the next.
        for (const char* reset : {"set login normal", "set register normal", "set session normal"}) Ok(reset);
    }
}

TEST_F(RelayFaults, APasswordChangedAtRunTimeRefusesTheOldOne) {
    auto bob = Client("bob");
    ASSERT_EQ(bob->SignIn(), 1);
    // "password ADDRESS TEXT" gives the account a new password while the relay runs.
    Ok("password bob@pelvane.test changed elsewhere");
    // The link signed in with the old one stays.
    EXPECT_NE(Ok("links").find("(bob@pelvane.test) signed-in"), std::string::npos);
    struct Case {
        const char* password;
        uint32_t accepted;
    } cases[] = {{"demo", 0}, {"changed elsewhere", 1}};
    // Each case uses a fresh link: the old password "demo" must be refused and the new one
    // accepted.
    for (const auto& k : cases) {
        TestClient c("bob@pelvane.test", "test_bob", k.password);
        ASSERT_TRUE(c.Connect(relay.tcp));
        Message m;
        c.Send(c.Credentials(cmd::Login));
        ASSERT_TRUE(c.Expect(114, m)) << k.password;
        EXPECT_EQ(m.Num("accepted"), k.accepted) << k.password;
    }
    // The md5: form takes a hex digest; the three commands after it must answer "err": an unknown
    // account, a digest of only four hex digits, and no arguments at all.
    Ok("password bob@pelvane.test md5:" + Md5Hex("third"));
    for (const char* wrong : {"password nobody@pelvane.test x", "password bob@pelvane.test md5:12ab", "password"})
        EXPECT_EQ(relay.Command(wrong).compare(0, 3, "err"), 0) << wrong;
    TestClient third("bob@pelvane.test", "test_bob", "third");
    ASSERT_TRUE(third.Connect(relay.tcp));
    EXPECT_EQ(third.SignIn(), 1);
}

// c signed in first, so it holds the real pad: a normal session request is then answered with
// status 0 and no pad, while a forced pad size other than 2048 makes the relay send status 1 with
// a pad of exactly that size.
TEST_F(RelayFaults, PadOffsetAndListFaults) {
    auto c = Client("alice");
    ASSERT_EQ(c->SignIn(), 1);
    struct Case {
        const char* setting;
        size_t padSize;
        uint32_t offset;
    } cases[] = {{"set pad-size 2047", 2047, 0}, {"set pad-size 2049", 2049, 0}, {"set pad-offset 2016", 2048, 2016},
                 {"set pad-offset 2017", 2048, 2017}, {"set pad-offset 2049", 2048, 2049}};
    for (const auto& k : cases) {
        Ok(k.setting);
        // Each case logs in again on a new link; the device is already enrolled, so no
        // registration is sent.
        ASSERT_TRUE(c->Connect(relay.tcp));
        Message m;
        c->Send(c->Credentials(cmd::Login));
        c->Send(c->SessionRequest());  // the client holds the real pad
        ASSERT_TRUE(c->Expect(106, m)) << k.setting;
        EXPECT_EQ(m.Num("status"), k.padSize == 2048 ? 0u : 1u) << k.setting;
        EXPECT_EQ(m.BlobOf("pad").size(), k.padSize == 2048 ? 0 : k.padSize) << k.setting;
        if (k.padSize == 2048) {
            // The forced offset comes back as given, even past 2016, the largest the session test
            // allows for a normal offset.
            EXPECT_EQ(m.Num("offset"), k.offset) << k.setting;
        }
        // Both settings go back before the next case.
        Ok("set pad-size normal");
        Ok("set pad-offset auto");
    }
    // With the list count forced to its largest value, the 106 body must end in four 0xff bytes,
    // and the client counts that reply as malformed once.
    Ok("set list-count 0xFFFFFFFF");
    ASSERT_TRUE(c->Connect(relay.tcp));
    c->Send(c->Credentials(cmd::Login));
    c->Send(c->SessionRequest());
    ASSERT_TRUE(c->Expect(106));
    Bytes& body = c->lastBody;
    ASSERT_GE(body.size(), 4u);
    EXPECT_EQ(Hex(Bytes(body.end() - 4, body.end())), "ffffffff");
    EXPECT_EQ(c->malformed, 1);
}

// Each hook ends the link at one phase of the sign-in, by an orderly close or by a reset;
// WaitClosed reports which one through its flag, and no 106 may arrive.
TEST_F(RelayFaults, LinksEndAtAChosenPhase) {
    struct Case {
        const char* hook;
        bool reset;
    } cases[] = {{"when accept close this", false}, {"when 100 reset this", true}, {"when 101 close this", false}};
    for (const auto& k : cases) {
        Ok(k.hook);
        TestClient c("alice@pelvane.test", "test_alice");
        ASSERT_TRUE(c.Connect(relay.tcp));
        c.Send(c.Credentials(cmd::Login));
        c.Send(c.SessionRequest());
        bool reset = false;
        ASSERT_TRUE(c.WaitClosed(3000, &reset)) << k.hook;
        EXPECT_EQ(reset, k.reset) << k.hook;
        EXPECT_TRUE(c.Quiet(106, 0)) << k.hook;
    }
    // A hook fires once: the next connection is served.
    TestClient c("alice@pelvane.test", "test_alice");
    ASSERT_TRUE(c.Connect(relay.tcp));
    EXPECT_EQ(c.SignIn(), 1);
    // "reset ADDRESS" ends that signed-in link with a reset.
    Ok("reset alice@pelvane.test");
    bool reset = false;
    EXPECT_TRUE(c.WaitClosed(3000, &reset));
    EXPECT_TRUE(reset);
}

TEST_F(RelayFaults, RawBytesAndFramesGoOutAsGiven) {
    auto c = Client("alice");
    // Keep-alives are off both ways so that no frame of their own comes between the bytes written
    // here.
    c->answerKeepAlives = false;
    Ok("set keepalive off");
    // "frame" writes the given body after its length; the body 0d 00 00 00 must arrive as
    // CallEnded.
    Ok("frame last 0d000000");
    EXPECT_TRUE(c->Expect(cmd::CallEnded));
    EXPECT_EQ(c->lastBody, (Bytes{13, 0, 0, 0}));
    // "raw" writes the bytes as given, with no length added; the 01 sent next completes the body,
    // and the client must join both writes into one frame 42 0 0 0 1.
    Ok("raw last 05000000 2a000000");  // a length, then one byte short of its body
    Ok("raw last 01");
    EXPECT_TRUE(c->Expect(42));
    EXPECT_EQ(c->lastBody, (Bytes{42, 0, 0, 0, 1}));
    // "0g" is not hex, so the command is answered "err".
    EXPECT_TRUE(relay.Command("raw last 0g").compare(0, 3, "err") == 0);
}

// "down" closes the signed-in link and refuses new connections until "up"; the same refused client
// object then connects and signs in.
TEST_F(RelayFaults, PrimaryGoesDownAndComesBack) {
    auto c = Client("alice");
    ASSERT_EQ(c->SignIn(), 1);
    Ok("down");
    EXPECT_TRUE(c->WaitClosed(3000));
    TestClient refused("bob@pelvane.test", "test_bob");
    EXPECT_FALSE(refused.Connect(relay.tcp));
    Ok("up");
    ASSERT_TRUE(refused.Connect(relay.tcp));
    EXPECT_EQ(refused.SignIn(), 1);
}

// Puts alice and bob on the relay's UDP relay, sends one 225-byte datagram per mode from alice and
// checks at bob its size, whether all of it is as sent and whether its first 224 bytes are.
TEST_F(RelayFaults, VoiceDatagramsAreDamagedOnCommand) {
    auto [alice, bob] = RelayedCall();
    ASSERT_FALSE(HasFailure());
    Bytes voice(225, 0x31);
    voice.back() = 0;
    struct Case {
        const char* mode;
        bool arrives;
        size_t size;
        bool same, prefixKept;  // whole datagram, and its first 224 bytes, as sent
    } cases[] = {{"pass", true, 225, true, true}, {"corrupt", true, 225, false, false}, {"strip", true, 224, false, true},
                 {"enlarge", true, 1100, false, true}, {"drop", false, 0, false, false}};
    for (const auto& k : cases) {
        Ok(std::string("set voice ") + k.mode);
        alice->SendUdp(relay.udp, voice);
        Bytes got;
        // A datagram that should be dropped is waited for only 300 ms, one that should arrive up
        // to 3 s.
        ASSERT_EQ(bob->ReceiveUdp(got, k.arrives ? 3000 : 300), k.arrives) << k.mode;
        // For a drop there is nothing to compare.
        if (!k.arrives) continue;
        EXPECT_EQ(got.size(), k.size) << k.mode;
        EXPECT_EQ(got == voice, k.same) << k.mode;
        EXPECT_EQ(std::equal(got.begin(), got.begin() + 224, voice.begin()), k.prefixKept) << k.mode;
    }
    // Datagrams from a stranger go nowhere; a probe of a third identity neither.
    Ok("set voice pass");
    TestClient stranger("dave@pelvane.test", "test_dave");
    ASSERT_TRUE(stranger.OpenUdp());
    stranger.SendUdp(relay.udp, voice);
    // dave has no part in the call: his voice and his probe reach neither party, and the log names
    // his port with 225 and 10 bytes, the sizes of the two datagrams.
    stranger.SendProbe(relay.udp);
    Bytes got;
    EXPECT_FALSE(bob->ReceiveUdp(got, 300));
    EXPECT_FALSE(alice->ReceiveUdp(got, 0));
    EXPECT_TRUE(relay.Wait("225 bytes from 127.0.0.1:" + std::to_string(stranger.UdpPort()) + " dropped: unknown source"));
    EXPECT_TRUE(relay.Wait("10 bytes from 127.0.0.1:" + std::to_string(stranger.UdpPort()) + " dropped: unknown source"));
}

// Drives the call by hand up to the probe targets so that a probe can be held back; at first only
// alice probes.
TEST_F(RelayFaults, ProbeTargetsRepeatUntilBothProbesArrive) {
    auto alice = SignedIn("alice");
    auto bob = SignedIn("bob");
    alice->Send(Message(cmd::CallRequest).Enc("callee", bob->email).I32("offer", 0x30F));
    ASSERT_TRUE(bob->Expect(109));
    alice->Send(Message(cmd::KeyOffer).Blob("p", {1}).Blob("g", {2}).Blob("public", {3}));
    ASSERT_TRUE(bob->Expect(cmd::KeyOffer));
    bob->Send(Message(cmd::KeyAnswer).Blob("public", {4}));
    ASSERT_TRUE(alice->Expect(108));
    ASSERT_TRUE(bob->Expect(108));
    alice->SendProbe(relay.udp);
    // Only bob, whose probe is missing, is asked again, about a second later.
    EXPECT_TRUE(bob->Expect(108, 2500));
    // Alice, whose probe arrived, gets no second target.
    EXPECT_TRUE(alice->Quiet(108, 200));
    bob->SendProbe(relay.udp);
    EXPECT_TRUE(alice->Expect(cmd::DirectProbing));
    EXPECT_TRUE(bob->Expect(cmd::DirectProbing));
    // Once both probes are in, the targets stop: none reaches bob over 1.3 s.
    EXPECT_TRUE(bob->Quiet(108, 1300));
}

// The reply to CallSignalAnswer must come no sooner than 250 ms after the send; the start is taken
// on the steady clock before sending.
TEST_F(RelayFaults, CallPageSignalAnswersAfterTheDelay) {
    auto alice = SignedIn("alice");
    auto t0 = std::chrono::steady_clock::now();
    alice->Send(Message(cmd::CallSignalAnswer));
    ASSERT_TRUE(alice->Expect(cmd::CallSignal, 3000));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 250);  // the fixture sets 300 ms
}

// The update is set before dave signs in, so the notice reaches him as part of his sign-in.
TEST_F(RelayFaults, AddContactAndUpdateNotice) {
    Ok("set update 4.5 http://update.pelvane.test/");
    auto dave = SignedIn("dave");
    Message m;
    ASSERT_TRUE(dave->Expect(cmd::UpdateNotice, m));
    EXPECT_EQ(m.TextOf("version"), "4.5");
    struct Case {
        const char* name;
        uint32_t added;
        const char* reason;
    } cases[] = {{"bob@pelvane.test", 1, ""}, {"bob@pelvane.test", 0, "Already in your contact list"},
                 {"nobody@pelvane.test", 0, "No such user"}, {"dave@pelvane.test", 0, "You cannot add yourself"}};
    // Adding bob works once, with an empty reason, and is followed by a 105 that lists him alone;
    // the repeat, an unknown address and dave's own address are refused with their reasons.
    for (const auto& k : cases) {
        dave->Send(Message(cmd::AddContact).Enc("name", k.name));
        ASSERT_TRUE(dave->Expect(119, m)) << k.name;
        EXPECT_EQ(m.Num("added"), k.added) << k.name;
        EXPECT_EQ(m.TextOf("name"), k.name);
        EXPECT_EQ(m.TextOf("reason"), k.reason) << k.name;
        if (k.added) {
            ASSERT_TRUE(dave->Expect(105, m));
            EXPECT_EQ(m.Num("count"), 1u);
            EXPECT_EQ(m.TextOf("name"), "bob@pelvane.test");
        }
    }
}

// A 1 s lifetime ends the relay by itself; the 1.5 s wait leaves half a second for it to log and
// exit.
TEST(RelayLifetime, EndsByItselfAndOnItsController) {
    RelayProcess shortLived;
    ASSERT_TRUE(shortLived.Start({"--lifetime", "1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(shortLived.Running());
    EXPECT_NE(shortLived.Log().find("lifetime of 1 s is over"), std::string::npos);

    RelayProcess controlled;
    ASSERT_TRUE(controlled.Start());
    EXPECT_TRUE(controlled.Running());
    EXPECT_TRUE(controlled.Stop(3000));  // closing the control connection ends it
}

TEST(RelayPorts, TheVoicePortIsTheRelaysAlone) {
    // A socket that allows sharing must not get the relay's voice port: if it
    // can, the system may also hand that port to another relay of a parallel
    // run, and voice and probes then reach the wrong one.
    RelayProcess relay;
    ASSERT_TRUE(relay.Start());
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    int one = 1;
    // SO_REUSEADDR asks for a shared bind; the bind must still fail while the relay holds the
    // port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(relay.udp);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "port " << relay.udp << " was shared";
    close(fd);
}

// A relay told to listen where another listens cannot start, and leaves
// that one's log as it was: the relay there goes on writing it.
TEST_F(RelayFaults, ARelayThatFindsItsPortTakenLeavesTheLogOfTheOneThere) {
    // before is the running relay's log so far, and must already show it ready.
    const std::string before = relay.Log();
    ASSERT_NE(before.find("relay ready"), std::string::npos);
    // The second relay gets the same TCP port, no control port, a 5 s lifetime so that it ends
    // even if it starts, and the same log file; its output is discarded.
    const std::string second = std::string(TEST_RELAY_BIN) + " --port " + std::to_string(relay.tcp) +
                               " --control-port -1 --lifetime 5 --log " + relay.dir + "/relay.log >/dev/null 2>&1";
    const int status = system(second.c_str());
    // It must have exited on its own, not been ended by a signal, and with status 1.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    // The running relay writes a note to the log after the second one has gone.
    Ok("log after the second relay");
    const std::string after = relay.Log();
    // The log must start with exactly what it held before, hold no NUL byte, which a file cut
    // short under the running relay's writes would show, and contain the note.
    EXPECT_EQ(before, after.substr(0, before.size()));
    EXPECT_EQ(std::string::npos, after.find('\0'));
    EXPECT_NE(std::string::npos, after.find("note: after the second relay"));
}
