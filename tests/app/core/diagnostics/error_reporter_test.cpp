#include "app/core/diagnostics/error_reporter.h"

#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "tests/app/core/diagnostics/reporter_fixture.h"
#include "tests/support/loop_turns.h"

#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>
#include <thread>

namespace ql::test {
namespace {

QString numbered(const QString& prefix, int n) {
  QStringList lines;
  for (int i = 1; i <= n; ++i) lines << prefix + QString::number(i);
  return lines.join(QLatin1Char('\n'));
}

TEST_F(ReporterTest, EntryLinesWithAndWithoutTheHostsVersion) {
  struct Case {
    const char* what;
    HostOutcome version;
    QString header;
  };
  const std::vector<Case> cases = {
      {"version name and code", HostOutcome::ok(QVariantMap{{"versionName", "2.4.1"}, {"versionCode", 57.9}}),
       "──────── 2026-03-05T14:07:09.123 · ASYNC · v2.4.1+57 · linux\n"},
      {"no version name: no version part", HostOutcome::ok(QVariantMap{{"versionName", ""}, {"versionCode", 3}}),
       "──────── 2026-03-05T14:07:09.123 · ASYNC · linux\n"},
      {"host without the method", HostOutcome::missing(), "──────── 2026-03-05T14:07:09.123 · ASYNC · linux\n"},
      {"host error", HostOutcome::error("X"), "──────── 2026-03-05T14:07:09.123 · ASYNC · linux\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(logPath());
    host.answer("appVersion", c.version);
    make().record(ErrorReporter::kAsync, "  bad state\nsecond line \n", numbered("#", 45), "  Home.build  ");
    const QString expected =
        c.header + "bad state\nsecond line\nгде: Home.build\n" + numbered("#", 40) + QLatin1Char('\n');
    EXPECT_EQ(logText(), expected);
  }
}

// Throws at the bottom of `depth` nested calls and records the failure
// where it is caught, as a detached task's wrapper does.
[[gnu::noinline]] int failDeep(int depth, ErrorLog& log) {
  if (depth > 0) {
    // A volatile read after the call: no tail call nor accumulator loop
    // (optimised builds) folds the frames away.
    volatile int below = failDeep(depth - 1, log);
    return below + 1;
  }
  try {
    throw std::runtime_error("disk went away");
  } catch (...) {
    log.record("syncing the folder", std::current_exception());
  }
  return 0;
}

// A caught C++ failure carries the stack of the code that caught it, cut to
// forty lines, and its time keeps the microseconds when there are any.
TEST_F(ReporterTest, CaughtFailureRecordsItsStackAndMicroseconds) {
  struct Case {
    const char* what;
    int depth;
    qint64 microsecond;
    const char* time;
  };
  const std::vector<Case> cases = {
      {"deep stack, microseconds", 60, 456, "2026-03-05T14:07:09.123456 · ASYNC"},
      {"shallow stack, whole millisecond", 2, 0, "2026-03-05T14:07:09.123 · ASYNC"},
      {"one microsecond past", 2, 1, "2026-03-05T14:07:09.123001 · ASYNC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(logPath());
    clock.setUs(startOfTests() * 1000 + c.microsecond);
    make();
    failDeep(c.depth, *log);
    ASSERT_TRUE(spinUntil([&] { return entries() == 1; }));
    const QStringList lines = logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.time))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "disk went away");
    EXPECT_EQ(lines[2], "где: syncing the folder");
    const QStringList stack = lines.mid(3);
    // The trace begins where the failure was caught, not in the log.
    EXPECT_TRUE(stack.front().contains("failDeep")) << logText().toStdString();
    for (const QString& line : stack) EXPECT_FALSE(line.contains("ErrorLog::")) << line.toStdString();
    if (c.depth > 40) {
      EXPECT_EQ(stack.size(), 40);
    } else {
      EXPECT_LE(stack.size(), 40);
      EXPECT_GE(stack.filter(QRegularExpression("failDeep")).size(), c.depth + 1);
    }
  }
}

TEST_F(ReporterTest, NoteWithoutPlaceOrStackHasTwoLines) {
  make().note("Папка недоступна при перечитывании: /x");
  EXPECT_EQ(logText(), "──────── 2026-03-05T14:07:09.123 · NOTE · linux\nПапка недоступна при перечитывании: /x\n");
}

TEST_F(ReporterTest, RepeatsWithinTenSecondsOfTheLastSightingAreWrittenOnce) {
  make();
  auto note = [&] { reporter->note("relay unreachable", "Relay.check"); };
  note();
  EXPECT_EQ(entries(), 1);
  clock.advance(9'999);
  note();
  EXPECT_EQ(entries(), 1);
  // Every 5 s: each sighting starts the 10 s again, so none is written.
  for (int i = 0; i < 4; ++i) {
    clock.advance(5'000);
    note();
  }
  EXPECT_EQ(entries(), 1);
  clock.advance(10'000);
  note();
  EXPECT_EQ(entries(), 2);
}

TEST_F(ReporterTest, DuplicateKeyIsKindFirstLineAndStackStart) {
  make();
  reporter->record(ErrorReporter::kAsync, "failed\nwith detail A", "a\nb\nc\nd", "One.place");
  struct Case {
    const char* what;
    QString kind, message, stack, where;
    bool written;
  };
  const std::vector<Case> cases = {
      {"other place, other detail lines, other fourth stack line", ErrorReporter::kAsync, "failed\nwith detail B",
       "a\nb\nc\nX", "Other.place", false},
      {"other stack start", ErrorReporter::kAsync, "failed", "a\nX\nc", "One.place", true},
      {"no stack", ErrorReporter::kAsync, "failed", "", "One.place", true},
      {"other kind", ErrorReporter::kUi, "failed", "a\nb\nc", "One.place", true},
      {"other first line", ErrorReporter::kAsync, "failed again", "a\nb\nc", "One.place", true},
  };
  int expected = 1;
  for (const auto& c : cases) {
    reporter->record(c.kind, c.message, c.stack, c.where);
    expected += c.written ? 1 : 0;
    EXPECT_EQ(entries(), expected) << c.what;
  }
}

TEST_F(ReporterTest, DeduplicationMemoryStaysBounded) {
  make();
  for (int i = 0; i < 3000; ++i) {
    reporter->note(QStringLiteral("distinct %1").arg(i));
    clock.advance(1);
  }
  EXPECT_LE(reporter->rememberedKeys(), ErrorReporter::kMaxRememberedKeys);
  // The newest are still remembered.
  const int before = entries();
  EXPECT_EQ(before, 3000);
  reporter->note(QStringLiteral("distinct 2999"));
  EXPECT_EQ(entries(), before);
  // Once time has moved on, the old keys make room for new ones.
  clock.advance(ErrorReporter::kDuplicateWindowMs);
  reporter->note(QStringLiteral("fresh"));
  EXPECT_LE(reporter->rememberedKeys(), 2u);
}

// The file's length after an append decides: above 524,288 bytes it is cut
// to its last 196,608 bytes, never inside a character.
TEST_F(ReporterTest, TrimsOnlyAboveTheLimitAndNeverSplitsACharacter) {
  make();
  struct Case {
    const char* what;
    QByteArray fill;     // repeated into the file before the append, after one "a"
    qint64 beforeLimit;  // the file's size before the append, against the limit minus the entry
    qint64 sizeAfter;
  };
  const std::vector<Case> cases = {
      {"exactly at the limit: kept", "x", 0, ErrorReporter::kTrimAbove},
      {"one byte over: cut", "x", 1, ErrorReporter::kKeepAfterTrim},
      // Two-byte letters at odd offsets: the cut (at an even offset) falls
      // inside one, and the letter's second byte is left out too.
      {"cut inside a letter", "ж", 2, ErrorReporter::kKeepAfterTrim - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock.advance(ErrorReporter::kDuplicateWindowMs);
    const QByteArray entry = formatErrorEntry({ErrorReporter::kNote, "n", {}, {}},
                                              QDateTime::fromMSecsSinceEpoch(clock.nowMs()), {}, "linux")
                                 .toUtf8();
    const qint64 size = ErrorReporter::kTrimAbove - entry.size() + c.beforeLimit;
    QByteArray before("a");
    while (before.size() + c.fill.size() <= size) before += c.fill;
    while (before.size() < size) before += 'x';
    {
      QFile f(logPath());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(before);
    }
    reporter->note("n");
    const QByteArray after = logBytes();
    EXPECT_EQ(after.size(), c.sizeAfter);
    EXPECT_TRUE(after.endsWith(entry));
    EXPECT_TRUE((before + entry).endsWith(after));
    EXPECT_EQ(QString::fromUtf8(after).toUtf8(), after) << "not whole UTF-8";
  }
}

TEST_F(ReporterTest, EntriesBeforeTheFolderIsKnownWaitAtMostFifty) {
  make(false);
  for (int i = 1; i <= 60; ++i) reporter->note(QStringLiteral("early %1").arg(i));
  EXPECT_FALSE(QFile::exists(logPath()));
  waitFor(reporter->install(&channel, log));
  reporter->note("after install");
  const QString text = logText();
  EXPECT_EQ(entries(), 51);
  EXPECT_LT(text.indexOf("early 1\n"), text.indexOf("early 50\n"));
  EXPECT_FALSE(text.contains("early 51\n"));
  EXPECT_TRUE(text.endsWith("after install\n"));
}

TEST_F(ReporterTest, CredentialsNeverReachTheFile) {
  make().record(ErrorReporter::kAsync, "GET https://anna:s3cret@dav.example/x failed",
                "at sync\nAuthorization: Basic YW5uYTpzM2NyZXQ=", "Sync headers {\"Authorization\": \"Bearer tok\"}");
  const QString text = logText();
  for (const char* secret : {"s3cret", "YW5uYTpzM2NyZXQ=", "tok\""}) EXPECT_FALSE(text.contains(secret)) << secret;
  EXPECT_TRUE(text.contains("https://***@dav.example/x"));
  EXPECT_TRUE(text.contains("Authorization: ***"));
}

TEST_F(ReporterTest, ErrorLogFailuresAndNotesBecomeEntries) {
  make();
  runDetached(
      []() -> QCoro::Task<void> {
        co_await nextTurn();
        throw std::runtime_error("store write failed");
      }(),
      "saving the server list", log);
  ASSERT_TRUE(spinUntil([&] { return entries() == 1; }));
  log->note("Обход папки оборвался", "FolderIndex.scan");
  EXPECT_TRUE(log->noteIfFdExhaustion(std::error_code(EMFILE, std::generic_category()), {}, "Relay.connect"));
  EXPECT_FALSE(log->noteIfFdExhaustion(std::error_code(ENOENT, std::generic_category()), "gone", "Relay.connect"));
  const QString text = logText();
  EXPECT_TRUE(text.contains("· ASYNC · linux\nstore write failed\nгде: saving the server list\n")) << text;
  EXPECT_TRUE(text.contains("· NOTE · linux\nОбход папки оборвался\nгде: FolderIndex.scan\n")) << text;
  EXPECT_TRUE(
      text.contains("· NOTE · linux\nКончились файловые дескрипторы (Too many open files). Изнутри процесса "
                    "это не лечится: ни новый сокет, ни чтение каталога уже не открыть — нужен перезапуск "
                    "приложения. Случай №1 за запуск.\nгде: Relay.connect\n"))
      << text;
  EXPECT_EQ(entries(), 3);
  EXPECT_EQ(log->fdExhaustion().count(), 1);
  EXPECT_EQ(log->fdExhaustion().lastWhere(), "Relay.connect");
}

TEST_F(ReporterTest, NotesFromOtherThreadsAreRecordedInOrder) {
  make();
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) reporter->note(QStringLiteral("from worker %1").arg(i));
  });
  worker.join();
  ASSERT_TRUE(spinUntil([&] { return entries() == 20; }));
  const QString text = logText();
  EXPECT_LT(text.indexOf("from worker 0\n"), text.indexOf("from worker 19\n"));
}

// A part that fails to build on every attempt is rebuilt three times, 200,
// 400 and 600 ms after its failures, then stays empty until ten minutes
// after the window began.
TEST_F(ReporterTest, SelfHealsThreeTimesPerTenMinuteWindow) {
  make();
  int generation = 0;
  QObject::connect(reporter.get(), &ErrorReporter::uiGenerationChanged, [&] { generation = reporter->uiGeneration(); });
  for (qint64 delay : {200, 400, 600}) {
    reporter->placeholderFor("build failed");
    const int before = generation;
    timers.advance(delay - 1);
    reporter->placeholderFor("failed again while the heal is pending");  // adds nothing
    EXPECT_EQ(generation, before) << delay;
    timers.advance(1);
    EXPECT_EQ(generation, before + 1) << delay;
  }
  reporter->placeholderFor("fourth failure");
  EXPECT_FALSE(reporter->healScheduled());
  timers.advance(60'000);
  EXPECT_EQ(generation, 3);
  // The window is fixed from its start (at the first failure, 1,200 ms ago
  // plus the minute above): just past ten minutes a new one begins.
  timers.advance(ErrorReporter::kHealWindowMs - 60'000 - 1'200);
  reporter->placeholderFor("still inside the window");
  EXPECT_FALSE(reporter->healScheduled());
  timers.advance(1);
  reporter->placeholderFor("new window");
  EXPECT_TRUE(reporter->healScheduled());
  timers.advance(200);
  EXPECT_EQ(generation, 4);
  EXPECT_EQ(reporter->healNow(), 4);
}

TEST_F(ReporterTest, SecondInstallDoesNothingAndTheNewestLivingReporterIsCurrent) {
  make();
  EXPECT_EQ(ErrorReporter::current(), reporter.get());
  host.answer("appVersion", HostOutcome::ok(QVariantMap{{"versionName", "9.9"}}));
  waitFor(reporter->install(&channel, log));
  EXPECT_EQ(reporter->versionText(), QString());
  EXPECT_EQ(host.count("appVersion"), 1);
  reporter.reset();
  EXPECT_EQ(ErrorReporter::current(), nullptr);
  // A sink left behind by a gone reporter records nothing and does not crash.
  log->note("after the reporter", "X.y");
}

}  // namespace
}  // namespace ql::test
