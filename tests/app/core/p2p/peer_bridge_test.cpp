// HTTP over a peer link: curl on the bridge endpoint, the peer's side served
// by a handler of the test or the real file server, over an in-memory
// channel pair; and a large download over a real webrtcbin pair.

#include "app/core/p2p/peer_bridge.h"

#include "app/core/fileserver/webdav_server.h"
#include "tests/app/core/p2p/p2p_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// What one message on the wire was.
struct Wire {
  int type;
  std::uint32_t id;
  qsizetype payload;
};

std::vector<Wire> framesOf(const std::vector<QByteArray>& messages) {
  std::vector<Wire> out;
  for (const QByteArray& m : messages) {
    if (const auto f = unpackFrame(m)) out.push_back({f->type, f->requestId, f->payload.size()});
  }
  return out;
}

std::vector<qsizetype> payloadsOfType(const std::vector<QByteArray>& messages, int type) {
  std::vector<qsizetype> out;
  for (const Wire& w : framesOf(messages)) {
    if (w.type == type) out.push_back(w.payload);
  }
  return out;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [a, b] = FakeChannel::pair();
    clientChannel_ = a;
    peerChannel_ = b;
    clientLink_ = WebRtcPeerLink::over(a);
    peerLink_ = WebRtcPeerLink::over(b);
    client_ = std::make_unique<PeerBridgeClient>(clientLink_);
    base_ = client_->start();
  }
  void TearDown() override {
    if (responder_) ql::test::waitFor(responder_->stop());
    ql::test::waitFor(client_->stop());
    responder_.reset();
    client_.reset();
    spinTurns(3);
  }

  void serveWith(HttpHandler handler) {
    responder_ = std::make_unique<PeerBridgeResponder>(peerLink_, std::move(handler));
    responder_->start();
  }

  ProcessResult curl(QStringList args) {
    args.prepend(QStringLiteral("-sS"));
    return runWithLoop(QStringLiteral("curl"), args);
  }

  std::shared_ptr<FakeChannel> clientChannel_;
  std::shared_ptr<FakeChannel> peerChannel_;
  std::shared_ptr<WebRtcPeerLink> clientLink_;
  std::shared_ptr<WebRtcPeerLink> peerLink_;
  std::unique_ptr<PeerBridgeClient> client_;
  std::unique_ptr<PeerBridgeResponder> responder_;
  QString base_;
};

TEST(BridgePiecesTest, CutsChunksIntoFramePieces) {
  struct Case {
    qsizetype chunk;
    std::vector<qsizetype> pieces;
  };
  const Case cases[] = {
      {150000, {65536, 65536, 18928}},
      {200000, {65536, 65536, 65536, 3392}},
      {65536, {65536}},
      {65537, {65536, 1}},
      {1, {1}},
      {0, {}},
  };
  for (const Case& c : cases) {
    std::vector<qsizetype> sizes;
    for (const QByteArray& p : bridgePieces(QByteArray(c.chunk, 'z'))) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.pieces) << c.chunk;
  }
}

TEST_F(BridgeTest, RequestReachesThePeerWithPathQueryAndEndToEndHeadersOnly) {
  std::optional<HttpRequest> seen;
  QByteArray seenBody;
  serveWith([&](HttpExchange& ex) -> QCoro::Task<void> {
    seen = ex.request();
    while (true) {
      const QByteArray piece = co_await ex.readBody();
      if (piece.isEmpty()) break;
      seenBody += piece;
    }
    HttpResponseHead head;
    head.status = 207;
    head.set("X-Answer", "one").set("X-Answer", "two").set("Connection", "close");
    const QByteArray body(200000, 'r');
    head.contentLength = body.size();
    co_await ex.sendHead(std::move(head));
    co_await ex.sendBody(body);
  });
  const ProcessResult r = curl({"-D", "-", "-o", "/dev/null", "-H", "Authorization: Basic b3duZXI6cw==", "-H",
                                "X-QuilVPN-Slot-Addr: tok/d7", "-H", "TE: trailers", base_ + "dir/a%20b.txt?iv=2"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "GET");
  EXPECT_EQ(seen->target, "/dir/a%20b.txt?iv=2");
  EXPECT_EQ(seen->header("authorization").value_or(""), "Basic b3duZXI6cw==");
  EXPECT_EQ(seen->header("x-quilvpn-slot-addr").value_or(""), "tok/d7");
  for (const char* gone : {"host", "connection", "te"}) EXPECT_FALSE(seen->header(gone)) << gone;
  EXPECT_TRUE(seenBody.isEmpty());

  // A bodiless request is a head and an end, nothing else.
  const auto sent = framesOf(clientChannel_->sent());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, 1);
  EXPECT_EQ(sent[1].type, 3);
  EXPECT_EQ(sent[0].id, 1u);
  // The 200,000-byte answer left in four pieces.
  EXPECT_EQ(payloadsOfType(peerChannel_->sent(), 5), (std::vector<qsizetype>{65536, 65536, 65536, 3392}));

  const QString head = QString::fromUtf8(r.out).toLower();
  EXPECT_TRUE(head.startsWith("http/1.1 207")) << head.toStdString();
  EXPECT_TRUE(head.contains("x-answer: one")) << head.toStdString();
  EXPECT_FALSE(head.contains("content-length")) << head.toStdString();
  EXPECT_FALSE(head.contains("connection: close")) << head.toStdString();
}

TEST_F(BridgeTest, RequestBodyTravelsInPiecesAndArrivesWhole) {
  QByteArray seenBody;
  serveWith([&](HttpExchange& ex) -> QCoro::Task<void> {
    while (true) {
      const QByteArray piece = co_await ex.readBody();
      if (piece.isEmpty()) break;
      seenBody += piece;
    }
    HttpResponseHead head;
    head.status = 201;
    co_await ex.sendHead(std::move(head));
  });
  QTemporaryDir dir;
  const QString upload = dir.filePath("up.bin");
  QByteArray content;
  for (int i = 0; i < 150000; ++i) content.append(static_cast<char>(i * 7));
  QFile f(upload);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  f.close();
  const ProcessResult r = curl({"-o", "/dev/null", "-w", "%{http_code}", "-T", upload, base_ + "up.bin"});
  EXPECT_EQ(r.out, "201");
  EXPECT_EQ(seenBody, content);
  const auto pieces = payloadsOfType(clientChannel_->sent(), 2);
  qsizetype total = 0;
  for (qsizetype p : pieces) {
    EXPECT_LE(p, kBridgePiece);
    total += p;
  }
  EXPECT_EQ(total, 150000);
}

// A peer played by the test: it records the request ids and answers with
// the frames a test gives.
class ScriptedPeerTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    peerLink_->listen(
        [this](QByteArray m) {
          if (const auto f = unpackFrame(m); f && f->type == 1) heads_.push_back(f->requestId);
          if (script_) script_(m);
        },
        [] {});
  }
  void answer(std::uint32_t id, TunnelFrameType type, QByteArray payload = {}) {
    peerLink_->send(packFrame(type, id, payload));
  }
  std::vector<std::uint32_t> heads_;
  std::function<void(const QByteArray&)> script_;
};

TEST_F(ScriptedPeerTest, HeadWithoutStatusGives200AndPeerLengthIsNotCopied) {
  script_ = [this](const QByteArray& m) {
    const auto f = unpackFrame(m);
    if (!f || f->type != 3) return;
    answer(f->requestId, TunnelFrameType::ResponseHead,
           R"({"headers":{"Content-Length":"999","Transfer-Encoding":"gzip","X-Kept":"yes"}})");
    answer(f->requestId, TunnelFrameType::ResponseBody, "hello");
    answer(f->requestId, TunnelFrameType::ResponseEnd);
  };
  const ProcessResult r = curl({"-D", "-", base_ + "x"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString out = QString::fromUtf8(r.out);
  EXPECT_TRUE(out.startsWith("HTTP/1.1 200")) << out.toStdString();
  EXPECT_TRUE(out.toLower().contains("x-kept: yes"));
  EXPECT_FALSE(out.contains("999"));
  EXPECT_FALSE(out.toLower().contains("gzip"));
  EXPECT_TRUE(out.endsWith("\r\n\r\nhello")) << out.toStdString();
}

TEST_F(ScriptedPeerTest, ErrorFrameBeforeTheHeadIs502AndAfterItBreaksTheTransfer) {
  script_ = [this](const QByteArray& m) {
    const auto f = unpackFrame(m);
    if (!f || f->type != 3) return;
    if (f->requestId == 1) {
      answer(1, TunnelFrameType::Error, "диск недоступен");
    } else {
      answer(f->requestId, TunnelFrameType::ResponseHead, R"({"status":200,"headers":{}})");
      answer(f->requestId, TunnelFrameType::ResponseBody, "partial");
      answer(f->requestId, TunnelFrameType::Error, "оборвалось");
    }
  };
  const ProcessResult before = curl({"-w", "\n%{http_code}", base_ + "a"});
  EXPECT_EQ(QString::fromUtf8(before.out), QStringLiteral("диск недоступен\n502"));
  const ProcessResult after = curl({"-o", "/dev/null", base_ + "b"});
  EXPECT_NE(after.exitCode, 0);  // a cut transfer, never a whole body
}

TEST_F(ScriptedPeerTest, ClosingTheChannelAnswersPendingAndLaterRequestsWith502) {
  QProcess first;
  QProcess second;
  for (QProcess* p : {&first, &second}) p->start("curl", {"-sS", "-w", "\n%{http_code}", base_ + "slow"});
  ASSERT_TRUE(spinUntil([&] { return client_->pendingRequests() == 2; }));
  peerChannel_->close();
  for (QProcess* p : {&first, &second}) {
    ASSERT_TRUE(spinUntil([&] { return p->state() == QProcess::NotRunning; }));
    EXPECT_EQ(QString::fromUtf8(p->readAllStandardOutput()), QStringLiteral("канал до соседа закрыт\n502"));
  }
  const std::size_t headsBefore = heads_.size();
  const ProcessResult later = curl({"-w", "\n%{http_code}", base_ + "later"});
  EXPECT_EQ(QString::fromUtf8(later.out), QStringLiteral("канал до соседа закрыт\n502"));
  EXPECT_EQ(heads_.size(), headsBefore);
}

TEST_F(BridgeTest, ResponderIgnoresFramesOfUnknownIdsAndRestartsAReusedId) {
  int started = 0;
  std::vector<std::string> targets;
  serveWith([&](HttpExchange& ex) -> QCoro::Task<void> {
    ++started;
    targets.push_back(ex.request().target);
    co_await ex.drainBody();
    HttpResponseHead head;
    head.status = 204;
    co_await ex.sendHead(std::move(head));
  });
  clientLink_->send(packFrame(TunnelFrameType::RequestBody, 40, "stray"));
  clientLink_->send(packFrame(TunnelFrameType::RequestEnd, 41));
  clientLink_->send(packFrame(TunnelFrameType::RequestHead, 5, R"({"method":"PUT","path":"/first","headers":{}})"));
  clientLink_->send(packFrame(TunnelFrameType::RequestHead, 5, R"({"method":"GET","path":"/second","headers":{}})"));
  clientLink_->send(packFrame(TunnelFrameType::RequestEnd, 5));
  ASSERT_TRUE(spinUntil([&] { return payloadsOfType(peerChannel_->sent(), 6).size() == 1; }));
  spinTurns(5);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(targets, (std::vector<std::string>{"/first", "/second"}));
  const auto answered = framesOf(peerChannel_->sent());
  for (const Wire& w : answered) EXPECT_EQ(w.id, 5u);
  EXPECT_EQ(payloadsOfType(peerChannel_->sent(), 4).size(), 1u);
}

// 200 MiB from the peer's file server over a real webrtcbin pair on
// 127.0.0.1, the body read only as fast as the channel takes it.
TEST(BridgeOverWebRtcTest, LargeDownloadArrivesIntact) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.filePath("root");
  ASSERT_TRUE(QDir().mkpath(root));
  QCryptographicHash sent(QCryptographicHash::Sha256);
  {
    QFile f(root + "/big.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < 200; ++i) {
      for (qsizetype j = 0; j < block.size(); j += 4) {
        const quint32 v = static_cast<quint32>(i * 2654435761u + j * 40503u);
        memcpy(block.data() + j, &v, 4);
      }
      f.write(block);
      sent.addData(block);
    }
  }
  WebDavServer::Config config;
  config.rootPath = root;
  config.username = QStringLiteral("owner");
  config.password = QStringLiteral("secret:1");
  config.listenAddress = QHostAddress::LocalHost;
  config.slotIdentity = QStringLiteral("tok/d7");
  config.findFfmpeg = [] { return std::optional<QString>(); };
  WebDavServer server(config);

  SessionPair pair;
  ql::test::waitFor(pair.offerer->start());
  auto& timers = QtTimerSource::instance();
  auto own = ql::test::waitFor(pair.offerer->ownChannel(timers, 10000));
  auto remote = ql::test::waitFor(pair.answerer->remoteChannel(timers, 10000));
  PeerBridgeClient client(own);
  const QString base = client.start();
  PeerBridgeResponder responder(remote, [&server](HttpExchange& ex) { return server.handle(ex); });
  responder.start();

  const QString out = dir.filePath("got.bin");
  const ProcessResult r = runWithLoop(
      "curl", {"-sS", "-f", "-u", "owner:secret:1", "-H", "X-QuilVPN-Slot-Addr: tok/d7", "-o", out, base + "big.bin"},
      300000);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QFile got(out);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  QCryptographicHash received(QCryptographicHash::Sha256);
  ASSERT_TRUE(received.addData(&got));
  EXPECT_EQ(got.size(), 200LL * 1024 * 1024);
  EXPECT_EQ(received.result().toHex(), sent.result().toHex());
  got.close();
  QFile::remove(out);
  QFile::remove(root + "/big.bin");
  ql::test::waitFor(responder.stop());
  ql::test::waitFor(client.stop());
}

}  // namespace
}  // namespace ql::test
