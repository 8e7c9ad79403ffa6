// litmus, the WebDAV compliance suite, against the harness: every test of
// the basic and props suites passes except those listed, with reasons, in
// litmus_expected_failures.txt.

#include "tests/app/core/fileserver/webdav_fixture.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ql {
namespace {

struct LitmusRun {
  std::set<std::string> passed;
  std::set<std::string> failed;  // "suite number name"
};

// litmus prints "N. name....." when a test starts and "pass", "FAIL" or
// "SKIPPED" when it ends, with warnings in between; suites start with
// "-> running `name':".
LitmusRun parseLitmus(const QString& text) {
  LitmusRun run;
  static const QRegularExpression token(R"(-> running `(\w+)'|(\d+)\.\s+(\w+)\.{2,}|\b(pass|FAIL|SKIPPED)\b)");
  QString suite;
  QString current;
  auto it = token.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    if (!m.captured(1).isEmpty()) {
      suite = m.captured(1);
    } else if (!m.captured(2).isEmpty()) {
      current = suite + " " + m.captured(2) + " " + m.captured(3);
    } else if (!current.isEmpty()) {
      if (m.captured(4) == "pass")
        run.passed.insert(current.toStdString());
      else if (m.captured(4) == "FAIL")
        run.failed.insert(current.toStdString());
      current.clear();
    }
  }
  return run;
}

std::set<std::string> expectedFailures() {
  QFile f(QString(QL_SOURCE_DIR) + "/tests/app/core/fileserver/litmus_expected_failures.txt");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  std::set<std::string> out;
  for (QByteArray line : f.readAll().split('\n')) {
    if (const auto hash = line.indexOf('#'); hash >= 0) line.truncate(hash);
    line = line.simplified();
    if (!line.isEmpty()) out.insert(line.toStdString());
  }
  return out;
}

TEST(WebDavLitmus, BasicAndPropsPassExceptTheListedOnes) {
  test::WebDavServe s;
  QProcess litmus;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TESTS", "basic props");
  litmus.setProcessEnvironment(env);
  litmus.setProcessChannelMode(QProcess::MergedChannels);
  litmus.setWorkingDirectory(s.scratch(""));
  litmus.start("litmus", {"-k", s.url("/"), "u", "pw:1"});
  ASSERT_TRUE(litmus.waitForFinished(240000));
  const QString output = QString::fromUtf8(litmus.readAll());
  const LitmusRun run = parseLitmus(output);
  ASSERT_GE(run.passed.size(), 20u) << output.toStdString();
  const auto expected = expectedFailures();
  for (const auto& f : run.failed) EXPECT_TRUE(expected.count(f)) << "unexpected failure: " << f;
  for (const auto& e : expected) EXPECT_TRUE(run.failed.count(e)) << "listed failure now passes or did not run: " << e;
  EXPECT_TRUE(s.running());
}

}  // namespace
}  // namespace ql
