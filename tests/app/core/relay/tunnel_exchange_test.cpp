// Request frames fed straight into an agent (no relay): the handler starts
// with the head and reads body pieces as they arrive, a backlog waits in a
// temporary file that goes with the request, and a head that reuses an open
// request's id ends the old request.

#include "app/core/relay/tunnel_exchange.h"

#include "app/core/relay/remote_access_agent.h"
#include "app/core/relay/tunnel_frame.h"
#include "app/core/relay/tunnel_link.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

QByteArray head(const char* method, const char* path) {
  TunnelRequestHead h;
  h.method = method;
  h.path = path;
  return encodeRequestHead(h);
}

class TempDirOverride {
 public:
  explicit TempDirOverride(const QString& path) : old_(qgetenv("TMPDIR")) { qputenv("TMPDIR", path.toUtf8()); }
  ~TempDirOverride() {
    if (old_.isEmpty()) {
      qunsetenv("TMPDIR");
    } else {
      qputenv("TMPDIR", old_);
    }
  }

 private:
  QByteArray old_;
};

TEST(TunnelExchange, BodyStreamsIntoTheHandlerAndABacklogWaitsOnDiskUntilRead) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const TempDirOverride override(tmp.path());
  // Open files in the temporary folder, named or not (Qt may make the file
  // without a name, so only the descriptors show it).
  const auto filesInTmp = [&] {
    int open = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
      if (fd.symLinkTarget().startsWith(tmp.path() + QLatin1Char('/'))) ++open;
    }
    return open;
  };

  int oldAborted = 0;
  bool firstRead = false;
  bool sawEnd = false;
  qint64 received = 0;
  QCryptographicHash got(QCryptographicHash::Sha256);
  auto gate = std::make_shared<Wakeup>();
  RemoteAccessAgent::Params params;
  params.token = "t";
  params.deviceKey = "d1";
  params.server = [&](HttpExchange& ex) -> QCoro::Task<void> {
    if (ex.request().target == "/old") {
      try {
        co_await ex.drainBody();
      } catch (const HttpAborted&) {
        ++oldAborted;
      }
      co_return;
    }
    QByteArray piece = co_await ex.readBody();
    firstRead = true;
    got.addData(piece);
    received += piece.size();
    co_await gate->untilFired();  // the handler falls behind (a slow disk)
    while (true) {
      piece = co_await ex.readBody();
      if (piece.isEmpty()) break;
      got.addData(piece);
      received += piece.size();
    }
    sawEnd = true;
  };
  RemoteAccessAgent agent(params);

  agent.dispatchFrame(1, 7, head("PUT", "/old"));
  agent.dispatchFrame(2, 7, "old body");
  agent.dispatchFrame(1, 7, head("PUT", "/new"));
  ASSERT_TRUE(test::spinUntil([&] { return oldAborted == 1; }));

  QCryptographicHash sent(QCryptographicHash::Sha256);
  qint64 total = 0;
  const auto push = [&](int i) {
    QByteArray piece(256 * 1024, static_cast<char>(i));
    piece.append(QByteArray::number(i));
    sent.addData(piece);
    total += piece.size();
    agent.dispatchFrame(2, 7, piece);
  };
  push(0);
  // The handler has the first piece while the request is still open.
  ASSERT_TRUE(test::spinUntil([&] { return firstRead; }));
  for (int i = 1; i <= 96; ++i) push(i);
  EXPECT_EQ(filesInTmp(), 1);  // beyond the memory limit the backlog waits on disk
  gate->fire(1);
  test::spinTurns(3);
  EXPECT_FALSE(sawEnd);
  agent.dispatchFrame(3, 7, {});
  ASSERT_TRUE(test::spinUntil([&] { return sawEnd; }));
  EXPECT_EQ(received, total);
  EXPECT_EQ(got.result(), sent.result());
  ASSERT_TRUE(test::spinUntil([&] { return agent.openRequests() == 0; }));
  EXPECT_EQ(filesInTmp(), 0);
  EXPECT_EQ(oldAborted, 1);
}

// A carrier that keeps the frames an exchange sends.
class RecordingLink : public TunnelLink {
 public:
  bool open() const override { return true; }
  void send(const QByteArray& frame) override { frames.push_back(frame); }
  qint64 pending() const override { return 0; }
  // The types of the frames sent, in order.
  std::vector<int> types() const {
    std::vector<int> out;
    for (const QByteArray& f : frames) out.push_back(unpackFrame(f)->type);
    return out;
  }
  std::vector<QByteArray> frames;
};

// A request body beyond its declared length, or beyond the small bound of a
// method without a body (whatever length it declares), ends the exchange with an error frame and keeps
// nothing: no backlog in memory or on disk. A body within its length, and an
// upload without one, pass whole.
TEST(TunnelExchange, BodyBeyondItsBoundEndsTheExchange) {
  struct Case {
    const char* what;
    const char* method;
    std::optional<std::string> length;
    qint64 sent;
    bool refused;
  };
  constexpr qint64 kMiB = 1024 * 1024;
  const Case cases[] = {
      {"GET without a length sending 8 MiB", "GET", std::nullopt, 8 * kMiB, true},
      {"GET within the small bound", "GET", std::nullopt, 64 * 1024, false},
      {"GET declaring a huge length keeps the small bound", "GET", "999999999999", 8 * kMiB, true},
      {"DELETE declaring a length within the small bound", "DELETE", "100", 100, false},
      {"PUT one byte over its length", "PUT", "10", 11, true},
      {"PUT of exactly its length", "PUT", " 10 ", 10, false},
      {"a length that is no number counts as none", "PUT", "1e3", 2 * kMiB, false},
      {"PUT without a length is not capped", "PUT", std::nullopt, 3 * kMiB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto link = std::make_shared<RecordingLink>();
    HttpRequest request;
    request.method = c.method;
    request.target = "/x";
    auto exchange = std::make_shared<TunnelExchange>(9, request, link);
    exchange->setBodyMemoryLimit(kMiB);
    exchange->declareBodyLength(c.length);
    const QByteArray piece(std::min<qint64>(c.sent, 256 * 1024), 'b');
    qint64 pushed = 0;
    while (pushed < c.sent && !exchange->aborted()) {
      const QByteArray part = piece.left(std::min<qint64>(piece.size(), c.sent - pushed));
      exchange->pushBody(part);
      pushed += part.size();
    }
    exchange->endBody();
    qint64 read = 0;
    bool aborted = false;
    try {
      while (true) {
        const QByteArray got = test::waitFor(exchange->readBody());
        if (got.isEmpty()) break;
        read += got.size();
      }
    } catch (const HttpAborted&) {
      aborted = true;
    }
    if (c.refused) {
      EXPECT_TRUE(aborted);
      EXPECT_EQ(read, 0);
      EXPECT_LE(pushed, 64 * 1024 + piece.size());  // nothing taken after the bound
      ASSERT_EQ(link->types(), std::vector<int>{int(TunnelFrameType::Error)});
      EXPECT_EQ(unpackFrame(link->frames[0])->payload, QByteArrayView("request body too long"));
      // The handler's end sends nothing more.
      test::waitFor(exchange->finish(std::nullopt));
      EXPECT_EQ(link->frames.size(), 1u);
    } else {
      EXPECT_FALSE(aborted);
      EXPECT_EQ(read, c.sent);
      EXPECT_TRUE(link->frames.empty());
    }
  }
}

}  // namespace
}  // namespace ql
