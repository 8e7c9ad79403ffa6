// Request frames fed straight into an agent (no relay): the handler starts
// with the head and reads body pieces as they arrive, a backlog waits in a
// temporary file that goes with the request, and a head that reuses an open
// request's id ends the old request.

#include "app/core/relay/remote_access_agent.h"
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

}  // namespace
}  // namespace ql
