#include "app/core/diagnostics/app_restarter.h"

#include "tests/app/core/diagnostics/reporter_fixture.h"

#include <QFile>

namespace ql::test {
namespace {

constexpr qint64 kMinute = 60'000;

class RestarterTest : public ReporterTest {
 protected:
  // A restarter as a new process would make it: nothing in memory.
  std::unique_ptr<AppRestarter> makeRestarter() {
    return std::make_unique<AppRestarter>(
        *reporter,
        [this] {
          ++relaunches;
          return Status::fromErrorText(relaunchError);
        },
        clock);
  }
  QString stampPath() const { return dir.filePath(QString::fromLatin1(AppRestarter::kStampName)); }
  void writeStamp(const QByteArray& text) {
    QFile f(stampPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  int relaunches = 0;
  std::string relaunchError;
};

TEST_F(RestarterTest, RestartWritesTheStampNotesAndAsksTheHost) {
  make();
  auto restarter = makeRestarter();
  EXPECT_TRUE(waitFor(restarter->allowedNow()));
  EXPECT_TRUE(waitFor(restarter->restart("кончились файловые дескрипторы (Relay.connect, случаев: 1)")));
  EXPECT_EQ(relaunches, 1);
  QFile stamp(stampPath());
  ASSERT_TRUE(stamp.open(QIODevice::ReadOnly));
  EXPECT_EQ(stamp.readAll(), "2026-03-05T14:07:09.123");
  EXPECT_TRUE(
      logText().endsWith("Автоперезапуск приложения: кончились файловые дескрипторы (Relay.connect, "
                         "случаев: 1)\nгде: AppRestarter.restart\n"))
      << logText();
}

// The gap is counted from the last restart in this run, else from the
// stamp another process left.
TEST_F(RestarterTest, AtMostOneRestartPerThirtyMinutesAcrossProcesses) {
  make();
  ASSERT_TRUE(waitFor(makeRestarter()->restart("first")));
  struct Case {
    const char* what;
    qint64 afterMs;
    bool allowed;
  };
  const Case cases[] = {
      {"29 minutes later", 29 * kMinute, false},
      {"one millisecond short", 30 * kMinute - 1, false},
      {"30 minutes later", 30 * kMinute, true},
  };
  const qint64 start = clock.nowMs();
  for (const auto& c : cases) {
    clock.set(start + c.afterMs);
    EXPECT_EQ(waitFor(makeRestarter()->allowedNow()), c.allowed) << c.what;
  }
  clock.set(start + 29 * kMinute);
  EXPECT_FALSE(waitFor(makeRestarter()->restart("too soon")));
  EXPECT_EQ(relaunches, 1);
  EXPECT_FALSE(logText().contains("too soon"));
}

TEST_F(RestarterTest, StampsItCannotReadAllowARestart) {
  make();
  for (const QByteArray& text : {QByteArray("garbage"), QByteArray(""), QByteArray("2026-13-40T99:00:00")}) {
    writeStamp(text);
    EXPECT_TRUE(waitFor(makeRestarter()->allowedNow())) << text.constData();
  }
  // Another program's finer stamp (microseconds) is read too.
  writeStamp("2026-03-05T14:00:00.123456\n");
  EXPECT_FALSE(waitFor(makeRestarter()->allowedNow()));
}

TEST_F(RestarterTest, FailedStartIsNotedReportedFalseAndStillCounts) {
  make();
  relaunchError = "cannot start /opt/quilvpn";
  auto restarter = makeRestarter();
  EXPECT_FALSE(waitFor(restarter->restart("relay")));
  EXPECT_TRUE(logText().endsWith("Автоперезапуск не удался: cannot start /opt/quilvpn\nгде: AppRestarter.restart\n"))
      << logText();
  relaunchError.clear();
  clock.advance(kMinute);
  EXPECT_FALSE(waitFor(restarter->restart("relay again")));
  EXPECT_EQ(relaunches, 1);
}

TEST_F(RestarterTest, WithoutAHostHookNothingStarts) {
  make();
  AppRestarter restarter(*reporter, nullptr, clock);
  EXPECT_FALSE(waitFor(restarter.restart("relay")));
  EXPECT_TRUE(logText().contains("Автоперезапуск не удался: "));
}

}  // namespace
}  // namespace ql::test
