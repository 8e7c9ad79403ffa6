// An exception that escapes a slot or an event handler is caught where the
// host dispatches the event, recorded in the application's error log as a
// "UI" entry naming the receiver, and the event loop goes on.
#include "host/application/host_application.h"

#include "app/core/diagnostics/error_reporter.h"
#include "tests/host/host_test_support.h"
#include "tests/support/coro_wait.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace ql::host {
namespace {

TEST(HostApplication, ExceptionsFromSlotsReachTheErrorLogAndTheLoopGoesOn) {
  test::qtApp();
  test::TempDir tmp;
  ErrorReporter::Options options;
  options.folder = QString::fromStdString(tmp.path());
  ErrorReporter reporter(options);
  ql::test::waitFor(reporter.install(nullptr, nullptr));

  QObject probe;
  probe.setObjectName("probe");
  QTimer timer;
  timer.setObjectName("tick");
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [] { throw std::runtime_error("slot of a timer failed"); });
  bool after = false;
  QMetaObject::invokeMethod(
      &probe, [] { throw std::logic_error("queued call failed"); }, Qt::QueuedConnection);
  timer.start(0);
  QTimer::singleShot(5, &probe, [&] { after = true; });
  ASSERT_TRUE(test::pumpUntil([&] { return after; }));

  ql::test::waitFor(reporter.flushed());
  QFile log(reporter.logPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains(" · UI · linux\nqueued call failed\nгде: QObject probe\n")) << text.toStdString();
  EXPECT_TRUE(text.contains(" · UI · linux\nslot of a timer failed\nгде: QTimer tick\n")) << text.toStdString();
}

}  // namespace
}  // namespace ql::host
