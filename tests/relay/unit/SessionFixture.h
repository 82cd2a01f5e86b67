// A relay program per test, and the steps most session tests share.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "RelayCrypto.h"
#include "RelayProcess.h"
#include "TestClient.h"

namespace relay {

// Runs one relay process per test: SetUp starts it with the flags from Args, which subclasses
// override, and every helper below reaches it through the relay member, by its TCP port, its UDP
// port and its control commands.
class RelaySession : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body when the relay fails to start; TearDown
    // still runs.
    void SetUp() override { ASSERT_TRUE(relay.Start(Args())) << "the relay did not start"; }
    void TearDown() override {
        // The relay's log goes to stderr only for a failed test, so passing runs print nothing.
        if (HasFailure()) std::cerr << "---- relay log ----\n" << relay.Log();
    }
    virtual std::vector<std::string> Args() { return {}; }

    // Gives a client that has a TCP link and an open UDP socket but has not signed in; the checks
    // are EXPECTs, so a failed connect is recorded and the client is still returned.
    std::unique_ptr<TestClient> Client(const std::string& name) {
        auto c = std::make_unique<TestClient>(name + "@pelvane.test", "test_" + name);
        EXPECT_TRUE(c->Connect(relay.tcp));
        EXPECT_TRUE(c->OpenUdp());
        return c;
    }

    std::unique_ptr<TestClient> SignedIn(const std::string& name) {
        auto c = Client(name);
        // SignIn must return 1; the client's name goes into the failure message.
        EXPECT_EQ(c->SignIn(), 1) << name;
        return c;
    }

    std::string Ok(const std::string& command) {
        std::string reply = relay.Command(command);
        // Only the first two characters are compared, so any reply that starts with "ok" passes;
        // the whole reply is returned for callers that read a number after it, as the fields count
        // does.
        EXPECT_EQ(reply.compare(0, 2, "ok"), 0) << command << " -> " << reply;
        return reply;
    }

    // Skips the first three characters of the reply, as in "ok 2", and reads the count with atoi;
    // a reply with no number there gives 0.
    int Violations() { return atoi(relay.Command("violations").c_str() + 3); }

    // Places a call from a to b and runs it to media connected; true when the
    // relay put it on its own UDP relay.
    bool Connect(TestClient& a, TestClient& b, bool& relayed);

    // Alice and Bob signed in and in a call on the relay's own UDP relay.
    std::pair<std::unique_ptr<TestClient>, std::unique_ptr<TestClient>> RelayedCall() {
        auto alice = SignedIn("alice");
        auto bob = SignedIn("bob");
        // The path is set before the call so that Connect ends on its relayed branch; a failure is
        // only an EXPECT, so callers check HasFailure before they use the pair.
        Ok("set path relay");
        bool relayed = false;
        EXPECT_TRUE(Connect(*alice, *bob, relayed) && relayed) << "no call on the relay's UDP relay";
        return {std::move(alice), std::move(bob)};
    }

    RelayProcess relay;
};

// Steps through the call in a fixed order and returns false at the first step that does not match:
// request and reply with code 0, the incoming call at b with a's address and the offer 0x30F, the
// key offer and answer, the probe targets, the probes, direct probing, the probe reports and media
// connected.
inline bool RelaySession::Connect(TestClient& a, TestClient& b, bool& relayed) {
    Message m;
    a.Send(Message(cmd::CallRequest).Enc("callee", b.email).I32("offer", 0x30F));
    if (!a.Expect(cmd::CallReply, m) || m.Num("code") != 0) return false;
    if (!b.Expect(b.In(cmd::IncomingCall), m) || m.TextOf("caller") != a.email || m.Num("offer") != 0x30F) return false;
    Message offer = Message(cmd::KeyOffer).Blob("p", Bytes(64, 1)).Blob("g", Bytes{2}).Blob("public", Bytes(64, 3));
    a.Send(offer);
    // The relay must pass the key offer on unchanged: b's last body is compared byte for byte with
    // the encoding that a sent.
    if (!b.Expect(cmd::KeyOffer) || b.lastBody != Encode(offer)) return false;
    Message answer = Message(cmd::KeyAnswer).Blob("public", Bytes(64, 4));
    b.Send(answer);
    if (!a.Expect(cmd::KeyAnswer) || a.lastBody != Encode(answer)) return false;
    for (TestClient* c : {&a, &b}) {
        if (!c->Expect(c->In(cmd::ProbeTarget), m) || m.Num("port") != relay.udp || m.TextOf("host") != "127.0.0.1")
            return false;
        c->SendProbe(relay.udp);
    }
    for (auto [me, peer] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        if (!me->Expect(cmd::DirectProbing, m)) return false;
        const Field* f = m.Get("peer");
        if (f->words[0] != 0x7F000001 || f->words[1] != peer->UdpPort()) return false;
    }
    // Both report with the two flags at 0; the relay then answers a with ServerProbing when it
    // puts the call on its own relay, or with MediaConnected when it keeps the direct path.
    a.Send(Message(cmd::ProbeReport).U8("relayed", 0).U8("relayed2", 0));
    b.Send(Message(cmd::ProbeReport).U8("relayed", 0).U8("relayed2", 0));
    if (!a.ExpectAny({cmd::ServerProbing, cmd::MediaConnected}, m)) return false;
    relayed = m.type == cmd::ServerProbing;
    if (relayed) {
        if (!b.Expect(cmd::ServerProbing) || m.Num("port") != relay.udp) return false;
        // On the relayed branch both sides report again, with the flags now at 1, before media
        // connects.
        a.Send(Message(cmd::ProbeReport).U8("relayed", 1).U8("relayed2", 1));
        b.Send(Message(cmd::ProbeReport).U8("relayed", 1).U8("relayed2", 1));
    }
    // On the direct path ExpectAny has already taken a's MediaConnected, so only b's is awaited;
    // on the relayed path both are.
    return (relayed ? a.Expect(cmd::MediaConnected) : true) && b.Expect(cmd::MediaConnected);
}

}  // namespace relay
