// Real webrtcbin pairs on 127.0.0.1: both channels open on both sides,
// messages of the largest frame size cross, and closing a session ends its
// links on both sides.

#include "app/core/p2p/webrtc_session.h"

#include "tests/app/core/p2p/p2p_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

struct Received {
  std::vector<QByteArray> messages;
  bool ended = false;
};

void collect(const std::shared_ptr<WebRtcPeerLink>& link, Received& into) {
  link->listen([&into](QByteArray m) { into.messages.push_back(std::move(m)); }, [&into] { into.ended = true; });
}

TEST(WebRtcSessionTest, PairOnLoopbackOpensBothChannelsAndCarriesFrames) {
  SessionPair pair;
  ql::test::waitFor(pair.offerer->start());
  auto& timers = QtTimerSource::instance();
  auto offerOwn = ql::test::waitFor(pair.offerer->ownChannel(timers, 10000));
  auto answerOwn = ql::test::waitFor(pair.answerer->ownChannel(timers, 10000));
  auto offerRemote = ql::test::waitFor(pair.offerer->remoteChannel(timers, 10000));
  auto answerRemote = ql::test::waitFor(pair.answerer->remoteChannel(timers, 10000));
  ASSERT_TRUE(offerOwn && answerOwn && offerRemote && answerRemote);
  EXPECT_EQ(pair.kinds.front(), "offer");
  EXPECT_NE(std::find(pair.kinds.begin(), pair.kinds.end(), "answer"), pair.kinds.end());

  Received atAnswerer;
  Received atOfferer;
  collect(answerRemote, atAnswerer);
  collect(offerRemote, atOfferer);
  // The largest body frame: 5 bytes of header and 64 KiB of payload.
  const QByteArray big = packFrame(TunnelFrameType::ResponseBody, 7, QByteArray(65536, 'x'));
  const QByteArray small = packFrame(TunnelFrameType::RequestEnd, 9);
  offerOwn->send(big);
  offerOwn->send(small);
  answerOwn->send(small);
  ASSERT_TRUE(spinUntil([&] { return atAnswerer.messages.size() == 2 && atOfferer.messages.size() == 1; }));
  EXPECT_EQ(atAnswerer.messages[0], big);
  EXPECT_EQ(atAnswerer.messages[1], small);
  EXPECT_EQ(atOfferer.messages[0], small);
  EXPECT_FALSE(offerOwn->closed());

  // Closing ends both links of the session: nothing more goes out, and the
  // bridges over them see their incoming streams end.
  ql::test::waitFor(pair.offerer->close());
  EXPECT_TRUE(pair.offerer->closed());
  for (const auto& link : {offerOwn, offerRemote}) {
    EXPECT_TRUE(link->closed());
    EXPECT_TRUE(link->incomingEnded());
  }
  EXPECT_TRUE(atOfferer.ended);
  // The peer learns of it from the channels, long before ICE would.
  EXPECT_TRUE(spinUntil([&] { return atAnswerer.ended && answerOwn->incomingEnded(); }, 10000));
  EXPECT_TRUE(spinUntil([&] { return pair.answerer->closed(); }, 10000));
}

// The "a=fingerprint" lines of a description.
std::vector<std::string> fingerprintsOf(const std::string& sdp) {
  std::vector<std::string> out;
  for (const QString& line : QString::fromStdString(sdp).split(QRegularExpression(QStringLiteral("\\r?\\n")))) {
    if (line.startsWith(QLatin1String("a=fingerprint:"))) out.push_back(line.toStdString());
  }
  return out;
}

// The DTLS certificate is made once per process and presented by every
// session: one after the other and side by side, offering and answering.
TEST(WebRtcSessionTest, SessionsPresentOneCertificate) {
  std::vector<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    SessionPair pair;
    ql::test::waitFor(pair.offerer->start());
    auto& timers = QtTimerSource::instance();
    ASSERT_TRUE(ql::test::waitFor(pair.offerer->ownChannel(timers, 10000)));
    ASSERT_TRUE(ql::test::waitFor(pair.answerer->ownChannel(timers, 10000)));
    ASSERT_EQ(pair.descriptions.size(), 2u);  // the offer and the answer
    for (const std::string& sdp : pair.descriptions) {
      const auto lines = fingerprintsOf(sdp);
      ASSERT_FALSE(lines.empty()) << sdp;
      seen.insert(seen.end(), lines.begin(), lines.end());
    }
    ql::test::waitFor(pair.offerer->close());
    ql::test::waitFor(pair.answerer->close());
  }
  ASSERT_GE(seen.size(), 4u);
  for (const std::string& line : seen) EXPECT_EQ(line, seen.front());
}

TEST(WebRtcSessionTest, CandidateBeforePeerConnectionIsDroppedAndCloseActsOnce) {
  bool sent = false;
  auto session = WebRtcSession::create(
      {}, "d7", [&](const OrderedJson&) { return sent = true; }, loopbackOnly());
  int closedCalls = 0;
  session->onClosed([&] { ++closedCalls; });
  session->addIce(OrderedJson{{"kind", "ice"},
                              {"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"},
                              {"sdpMid", nullptr},
                              {"sdpMLineIndex", 0}});
  ql::test::waitFor(session->acceptAnswer(OrderedJson{{"kind", "answer"}, {"sdp", "v=0"}, {"type", "answer"}}));
  ql::test::waitFor(session->close());
  ql::test::waitFor(session->close());
  EXPECT_EQ(closedCalls, 1);
  EXPECT_FALSE(sent);
  EXPECT_THROW(ql::test::waitFor(session->ownChannel(QtTimerSource::instance(), 1000)), std::runtime_error);
}

TEST(WebRtcSessionTest, OwnChannelWaitTimesOutWithoutAPeer) {
  std::vector<std::string> kinds;
  auto session = WebRtcSession::create(
      {}, "d7",
      [&](const OrderedJson& s) {
        kinds.push_back(s.value("kind", ""));
        return true;
      },
      loopbackOnly());
  ql::test::waitFor(session->start());
  ManualClock clock;
  ManualTimerSource timers(clock);
  bool threw = false;
  auto wait = [&]() -> QCoro::Task<void> {
    try {
      co_await session->ownChannel(timers, 10000);
    } catch (const std::runtime_error&) {
      threw = true;
    }
  }();
  spinTurns(2);
  EXPECT_FALSE(threw);
  timers.advance(10000);
  EXPECT_TRUE(spinUntil([&] { return threw; }));
  EXPECT_EQ(kinds.front(), "offer");
  ql::test::waitFor(session->close());
}

}  // namespace
}  // namespace ql::test
