/*
 * Checks the telnet option state machine, first one negotiator against scripted messages, then two
 * against each other. A request or a received message changes the state and returns the message to
 * send, or nothing when the peer needs no answer. Each option has separate local and remote sides:
 * DO and DONT from the peer concern ours, WILL and WONT concern the peer's. The two-peer tests
 * carry each returned message across by hand through queues.
 */
#include "rfc2217/option_negotiator.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "rfc2217/telnet_codec.h"

namespace {

using comm::rfc2217::Negotiation;
using comm::rfc2217::OptionNegotiator;
using Side = OptionNegotiator::Side;
using namespace comm::rfc2217::telnet;

constexpr std::uint8_t kCom = kOptionComPort;
constexpr std::uint8_t kBin = kOptionBinary;

struct Step {
    Negotiation received;
    // Empty means that nothing may be sent back, which is what keeps two peers from answering each
    // other forever.
    std::optional<Negotiation> reply;
};

struct Case {
    const char* name;
    bool requestWillCom;  // we asked WILL 44 before the steps
    std::vector<Step> steps;
    bool localComEnabled;
};

// A client that accepts DO 44 and DO/WILL BINARY, refuses everything else.
OptionNegotiator client(bool requestWillCom) {
    OptionNegotiator n;
    n.setAccepted(Side::Local, kCom, true);
    n.setAccepted(Side::Local, kBin, true);
    n.setAccepted(Side::Remote, kBin, true);
    if (requestWillCom) {
        // The call also puts the local side into its pending state, so a DO or DONT that follows
        // counts as the answer to this WILL.
        EXPECT_EQ(n.request(Side::Local, kCom, true), (Negotiation{kWill, kCom}));
    }
    return n;
}

TEST(OptionNegotiator, AnswersOnlyWhatChangesState) {
    const std::vector<Case> cases = {
        {"agreement ends our request", true, {{{kDo, kCom}, std::nullopt}}, true},
        {"unprompted DO is agreed once",
         false,
         {{{kDo, kCom}, Negotiation{kWill, kCom}}, {{kDo, kCom}, std::nullopt}},
         true},
        {"refusal of our request is not answered", true, {{{kDont, kCom}, std::nullopt}}, false},
        {"peer withdraws an agreed option",
         true,
         {{{kDo, kCom}, std::nullopt},
          {{kDont, kCom}, Negotiation{kWont, kCom}},
          {{kDont, kCom}, std::nullopt}},
         false},
        {"unwanted offer is refused once, then ignored",
         false,
         {{{kWill, kOptionEcho}, Negotiation{kDont, kOptionEcho}},
          {{kWont, kOptionEcho}, std::nullopt}},
         false},
        {"ser2net burst: WILL ECHO then DONT ECHO",
         true,
         {{{kWill, kOptionEcho}, Negotiation{kDont, kOptionEcho}},
          {{kDont, kOptionEcho}, std::nullopt},
          {{kDo, kCom}, std::nullopt},
          {{kWont, kCom}, std::nullopt},
          {{kWill, kBin}, Negotiation{kDo, kBin}}},
         true},
    };
    // The steps of a case share one negotiator, so their order matters. In the ser2net burst, WONT
    // 44 speaks of the peer's side, which was never on: it draws no reply and leaves our own side
    // enabled.
    for (const Case& c : cases) {
        OptionNegotiator n = client(c.requestWillCom);
        for (const Step& step : c.steps)
            EXPECT_EQ(n.receive(step.received.verb, step.received.option), step.reply) << c.name;
        EXPECT_EQ(n.isEnabled(Side::Local, kCom), c.localComEnabled) << c.name;
        EXPECT_FALSE(n.isPending(Side::Local, kCom)) << c.name;
    }
}

TEST(OptionNegotiator, QueuesAWishThatCrossesAPendingRequest) {
    OptionNegotiator n = client(true);
    // With WILL still unanswered, the opposite wish is only remembered. The peer's DO then
    // completes the first request and releases the second as WONT, which stays pending until DONT
    // arrives.
    EXPECT_EQ(n.request(Side::Local, kCom, false), std::nullopt);  // queued behind WILL
    EXPECT_EQ(n.receive(kDo, kCom), (Negotiation{kWont, kCom}));
    EXPECT_TRUE(n.isPending(Side::Local, kCom));
    EXPECT_EQ(n.receive(kDont, kCom), std::nullopt);
    EXPECT_FALSE(n.isEnabled(Side::Local, kCom));
    EXPECT_EQ(n.request(Side::Local, kCom, false), std::nullopt);  // already off
}

// Runs the exchange between two negotiators until nothing more is sent; gives the number of
// messages that crossed.
int exchange(OptionNegotiator& a, OptionNegotiator& b, std::deque<Negotiation> toA,
             std::deque<Negotiation> toB) {
    int messages = 0;
    auto pass = [&messages](OptionNegotiator& n, std::deque<Negotiation>& in,
                            std::deque<Negotiation>& out) {
        if (in.empty())
            return;
        const Negotiation m = in.front();
        in.pop_front();
        ++messages;
        if (auto reply = n.receive(m.verb, m.option))
            out.push_back(*reply);
    };
    // The limit turns an endless exchange into a wrong count instead of a hanging test.
    while ((!toA.empty() || !toB.empty()) && messages < 100) {
        pass(a, toA, toB);
        pass(b, toB, toA);
    }
    return messages;
}

// Whatever one peer asks for and the other accepts, the exchange settles after one answer per
// request and both agree on the outcome.
TEST(OptionNegotiator, TwoPeersSettleWithoutLooping) {
    // The four bits run through each mix of two requests and two permissions. Policy 1 asks WILL
    // and gets DONT, policy 5 asks WILL and gets DO: two messages either way. Policy 3 asks for
    // both sides and takes four.
    for (int policy = 0; policy < 16; ++policy) {
        const bool askLocal = policy & 1, askRemote = policy & 2;
        const bool bLetsUs = policy & 4, bDoesIt = policy & 8;
        OptionNegotiator a, b;
        // The sides are mirrored: what is local to one peer is remote to the other, so b's remote
        // permission decides on a's WILL and its local one on a's DO.
        b.setAccepted(Side::Remote, kCom, bLetsUs);
        b.setAccepted(Side::Local, kCom, bDoesIt);
        std::deque<Negotiation> toB;
        if (askLocal)
            toB.push_back(*a.request(Side::Local, kCom, true));
        if (askRemote)
            toB.push_back(*a.request(Side::Remote, kCom, true));
        EXPECT_EQ(exchange(a, b, {}, toB), 2 * (askLocal + askRemote)) << "policy " << policy;
        EXPECT_EQ(a.isEnabled(Side::Local, kCom), askLocal && bLetsUs) << "policy " << policy;
        EXPECT_EQ(a.isEnabled(Side::Remote, kCom), askRemote && bDoesIt) << "policy " << policy;
        EXPECT_EQ(b.isEnabled(Side::Remote, kCom), a.isEnabled(Side::Local, kCom));
        EXPECT_EQ(b.isEnabled(Side::Local, kCom), a.isEnabled(Side::Remote, kCom));
    }
}

// Both peers ask for the same thing at the same moment: each request doubles as the answer to
// the other, so nothing more is sent.
TEST(OptionNegotiator, CrossingRequestsEndTheExchange) {
    OptionNegotiator a, b;
    // Both requests are made before either is delivered, so each side is already pending when the
    // other's message arrives. Neither peer has called setAccepted: having asked for the option
    // itself is enough to agree.
    std::deque<Negotiation> toA{*b.request(Side::Remote, kCom, true)};
    std::deque<Negotiation> toB{*a.request(Side::Local, kCom, true)};
    EXPECT_EQ(exchange(a, b, toA, toB), 2);
    EXPECT_TRUE(a.isEnabled(Side::Local, kCom));
    EXPECT_TRUE(b.isEnabled(Side::Remote, kCom));
}

}  // namespace
