// A process killed while it writes its preferences leaves a file that parses
// and holds one consistent moment of the store.
#include "app/core/storage/prefs_store.h"
#include "tests/app/core/storage/storage_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <nlohmann/json.hpp>

#include <csignal>

namespace ql {
namespace {

constexpr int kKeys = 40;

TEST(PrefsCrashTest, KilledWriterLeavesAWholeFile) {
  const QString childPath = qEnvironmentVariable("QL_PREFS_CRASH_CHILD");
  if (!childPath.isEmpty()) {
    // The writer: rounds of changes to every key, each value naming its round.
    PrefsStore store(childPath);
    const std::string padding(20'000, 'x');
    for (std::int64_t round = 1;; ++round) {
      PrefsWrite last(nullptr);
      for (int i = 0; i < kKeys; ++i) last = store.setString("k" + std::to_string(i), std::to_string(round) + padding);
      test::wait(last);
    }
  }

  QTemporaryDir dir;
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    // A file of its own: a writer that starts from the last attempt's file
    // keeps that writer's rounds in the keys it has not reached yet.
    const QString path = dir.filePath(QStringLiteral("prefs-%1.json").arg(attempt));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QL_PREFS_CRASH_CHILD", path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrefsCrashTest.KilledWriterLeavesAWholeFile")});
    ASSERT_TRUE(child.waitForStarted());
    // Let it write for a while (longer on each attempt), then kill it hard.
    // The first write of a child started under load can take seconds: wait
    // for it with a generous bound.
    for (int i = 0; i < 6000 && !QFile::exists(path); ++i) QThread::msleep(10);
    QThread::msleep(30 + 40 * attempt);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto doc = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << "torn preferences file";
    // A snapshot taken between two changes of one round: the first keys
    // already carry round r, the rest still r - 1.
    std::vector<long long> rounds;
    for (int i = 0; i < kKeys; ++i) {
      const auto it = doc.find("k" + std::to_string(i));
      rounds.push_back(it == doc.end() ? 0 : std::stoll(it->get<std::string>()));
    }
    for (int i = 1; i < kKeys; ++i) {
      EXPECT_LE(rounds[i], rounds[i - 1]) << i;
      EXPECT_GE(rounds[i], rounds[0] - 1) << i;
    }
    // The next start reads it as it is.
    PrefsStore reopened(path);
    EXPECT_EQ(reopened.keys().size(), doc.size());
  }
}

}  // namespace
}  // namespace ql
