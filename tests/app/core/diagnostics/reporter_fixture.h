#pragma once
// A reporter over a temporary folder, a hand-moved clock (local time
// 2026-03-05 14:07:09.123 at the start) and hand-fired timers; the host
// double answers "appVersion" as each test scripts it.

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/state/error_log.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qt_print.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ql::test {

inline qint64 startOfTests() {
  return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 123), Qt::LocalTime).toMSecsSinceEpoch();
}

class ReporterTest : public ::testing::Test {
 protected:
  // Makes and installs the reporter (with the host's version when it has one).
  ErrorReporter& make(bool install = true) {
    ErrorReporter::Options options;
    options.folder = dir.path();
    options.clock = &clock;
    options.elapsed = &clock;
    options.timers = &timers;
    reporter = std::make_unique<ErrorReporter>(options);
    if (install) ql::test::waitFor(reporter->install(&channel, log));
    return *reporter;
  }
  QString logPath() const { return dir.filePath(QString::fromLatin1(ErrorReporter::kLogFileName)); }
  QByteArray logBytes() {
    ql::test::waitFor(reporter->flushed());
    QFile f(logPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString logText() { return QString::fromUtf8(logBytes()); }
  int entries() { return static_cast<int>(logText().count(QStringLiteral("──────── "))); }

  QTemporaryDir dir;
  ManualClock clock{startOfTests()};
  ManualTimerSource timers{clock};
  FakeHost host;
  VpnPlatformChannel channel{host, host};
  std::shared_ptr<ErrorLog> log = std::make_shared<ErrorLog>(200, clock);
  std::unique_ptr<ErrorReporter> reporter;
};

}  // namespace ql::test
