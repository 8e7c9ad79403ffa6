// The link's send queue against an in-memory channel: the 16 MiB cap to the
// byte, hand-over only while the channel buffers little, order, closing.

#include "app/core/p2p/webrtc_peer_link.h"

#include "tests/app/core/p2p/p2p_fixture.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

TEST(WebRtcPeerLinkTest, QueueCapTable) {
  struct Case {
    qint64 queuedBefore;
    qint64 message;
    bool linkStaysOpen;
  };
  const qint64 cap = WebRtcPeerLink::kQueueCap;
  const Case cases[] = {
      {cap - 1, 1, true},   // exactly the cap is still accepted
      {cap - 1, 2, false},  // one byte over closes the link
      {0, cap, true},
      {0, cap + 1, false},
  };
  for (const Case& c : cases) {
    auto [a, b] = FakeChannel::pair();
    a->setBuffered(WebRtcPeerLink::kHandOverLimit + 1);  // nothing is handed over
    auto link = WebRtcPeerLink::over(a);
    if (c.queuedBefore > 0) link->send(QByteArray(c.queuedBefore, 'a'));
    link->send(QByteArray(c.message, 'b'));
    EXPECT_EQ(!link->closed(), c.linkStaysOpen) << c.queuedBefore << " + " << c.message;
    EXPECT_EQ(a->closedByCall(), !c.linkStaysOpen);
    EXPECT_EQ(link->queuedBytes(), c.linkStaysOpen ? c.queuedBefore + c.message : 0);
    EXPECT_TRUE(a->sent().empty());
  }
}

TEST(WebRtcPeerLinkTest, HoldsBackWhileTheChannelBuffersAndDrainsInOrderOnLow) {
  auto [a, b] = FakeChannel::pair();
  auto link = WebRtcPeerLink::over(a);
  EXPECT_EQ(a->threshold(), WebRtcPeerLink::kLowThreshold);
  a->hold();
  const QByteArray m1(600 * 1024, '1');
  const QByteArray m2(600 * 1024, '2');
  const QByteArray m3(10, '3');
  link->send(m1);  // buffered 0 -> handed over
  link->send(m2);  // buffered 600 KiB <= 1 MiB -> handed over
  link->send(m3);  // buffered 1200 KiB > 1 MiB -> queued
  ASSERT_EQ(a->sent().size(), 2u);
  EXPECT_EQ(link->queuedBytes(), m3.size());
  bool roomCalled = false;
  link->whenRoom([&] { roomCalled = true; });
  EXPECT_TRUE(roomCalled);  // 10 bytes queued: room at once

  a->release();  // the buffered-amount-low event
  ASSERT_EQ(a->sent().size(), 3u);
  EXPECT_EQ(a->sent()[0], m1);
  EXPECT_EQ(a->sent()[1], m2);
  EXPECT_EQ(a->sent()[2], m3);
  EXPECT_EQ(link->queuedBytes(), 0);
}

TEST(WebRtcPeerLinkTest, RoomWaitersWakeWhenTheQueueDrainsOrTheLinkCloses) {
  auto [a, b] = FakeChannel::pair();
  auto link = WebRtcPeerLink::over(a);
  a->setBuffered(WebRtcPeerLink::kHandOverLimit + 1);
  link->send(QByteArray(WebRtcPeerLink::kRoomMark + 1, 'x'));
  EXPECT_FALSE(link->hasRoom());
  int woken = 0;
  link->whenRoom([&] { ++woken; });
  EXPECT_EQ(woken, 0);
  a->release();
  EXPECT_EQ(woken, 1);

  a->setBuffered(WebRtcPeerLink::kHandOverLimit + 1);
  link->send(QByteArray(WebRtcPeerLink::kRoomMark + 1, 'y'));
  link->whenRoom([&] { ++woken; });
  link->close();
  EXPECT_EQ(woken, 2);
}

TEST(WebRtcPeerLinkTest, FailedHandOverClosesAndCloseActsOnce) {
  auto [a, b] = FakeChannel::pair();
  auto link = WebRtcPeerLink::over(a);
  bool ended = false;
  link->listen([](QByteArray) {}, [&] { ended = true; });
  a->failSends();
  link->send("x");
  EXPECT_TRUE(link->closed());
  EXPECT_TRUE(ended);
  link->close();
  link->send("y");
  EXPECT_EQ(link->queuedBytes(), 0);
  EXPECT_TRUE(a->sent().empty());
}

TEST(WebRtcPeerLinkTest, MessagesBeforeTheListenerAreKeptAndTheEndFollowsThem) {
  auto [a, b] = FakeChannel::pair();
  auto sender = WebRtcPeerLink::over(a);
  auto receiver = WebRtcPeerLink::over(b);
  sender->send("one");
  sender->send("two");
  spinTurns(3);
  sender->close();
  spinTurns(3);
  std::vector<QByteArray> got;
  bool ended = false;
  receiver->listen([&](QByteArray m) { got.push_back(m); }, [&] { ended = true; });
  EXPECT_EQ(got, (std::vector<QByteArray>{"one", "two"}));
  EXPECT_TRUE(ended);
  EXPECT_FALSE(receiver->closed());  // only incoming ended
}

}  // namespace
}  // namespace ql::test
