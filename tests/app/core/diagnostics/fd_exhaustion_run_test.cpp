// Descriptor exhaustion for real: this program runs again as a child
// (test_main.cpp's "--fd-exhaustion-child") that lowers its descriptor limit
// to 32, uses up what is left and then tries what the file server does:
// read a folder, listen on a socket, open a file. Each failure must be
// recognised, remembered and noted in the error log, which stays writable
// because it is held open by a writer thread that needs no new descriptor.
#include "app/core/diagnostics/error_reporter.h"
#include "app/core/diagnostics/socket_error_code.h"
#include "app/core/state/error_log.h"
#include "tests/support/coro_wait.h"
#include "tests/support/run_program.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace ql {

// The child: prints "key value" lines, the parent checks them.
int fdExhaustionChild() {
  QTemporaryDir dir;
  ErrorReporter::Options options;
  options.folder = dir.path();
  ErrorReporter reporter(options);
  auto log = std::make_shared<ErrorLog>();
  test::waitFor(reporter.install(nullptr, log));
  // The undefined-behaviour sanitizer checks the type behind a virtual call
  // once per class and needs descriptors for that: every kind of call made
  // while none are left runs once here first.
  QTemporaryDir warmUpDir;
  options.folder = warmUpDir.path();
  ErrorReporter warmUpReporter(options);
  auto warmUp = std::make_shared<ErrorLog>();
  test::waitFor(warmUpReporter.install(nullptr, warmUp));
  warmUp->noteIfFdExhaustion(std::error_code(EMFILE, std::generic_category()), {}, "warm-up");
  warmUp->noteIfFdExhaustion(std::error_code(EMFILE, std::system_category()), {}, "warm-up");
  warmUpReporter.waitForWrites();
  reporter.waitForWrites();
  QTcpServer server;
  QFile file(dir.filePath("new.txt"));
  (void)server.isListening();
  (void)server.serverError();
  (void)server.errorString();
  (void)file.exists();
  (void)file.errorString();

  std::ostringstream out;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  limit.rlim_cur = 32;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  std::vector<int> held;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  const int fillError = errno;

  std::error_code listing;
  std::filesystem::directory_iterator entries(dir.path().toStdString(), listing);
  const bool listingNoted = log->noteIfFdExhaustion(listing, {}, "FolderIndex.scan");
  const bool listened = server.listen(QHostAddress::LocalHost, 0);
  // Qt says only "Out of resources" (in the language of its translations).
  const bool socketNoted = log->noteIfFdExhaustion(
      socketErrorCode(server.serverError()), server.errorString().toStdString(), "RemoteAccessAgent._connectOnce");
  const bool opened = file.open(QIODevice::WriteOnly);
  const bool fileNoted = log->noteIfFdExhaustion({}, file.errorString().toStdString(), "FolderBrowserScreen._reload");
  const bool pending = log->fdExhaustion().pendingRestart();
  const int count = log->fdExhaustion().count();
  const std::string where = log->fdExhaustion().lastWhere();
  reporter.waitForWrites();  // written while no descriptor is free
  for (int fd : held) ::close(fd);

  out << "fill_error " << (fillError == EMFILE ? "EMFILE" : std::to_string(fillError)) << "\n";
  out << "listing " << listingNoted << " " << listing.message() << "\n";
  out << "socket " << listened << " " << socketNoted << " " << server.errorString().toStdString() << "\n";
  out << "file " << opened << " " << fileNoted << " " << file.errorString().toStdString() << "\n";
  out << "pending " << pending << "\n";
  out << "count " << count << "\n";
  out << "where " << where << "\n";
  QFile written(reporter.logPath());
  const QString text = written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
  int noted = 0;
  for (const char* line :
       {"Случай №1 за запуск.\nгде: FolderIndex.scan\n", "Случай №2 за запуск.\nгде: RemoteAccessAgent._connectOnce\n",
        "Случай №3 за запуск.\nгде: FolderBrowserScreen._reload\n"}) {
    noted += text.contains(QString::fromUtf8(line)) ? 1 : 0;
  }
  out << "logged " << noted << "\n";
  std::cout << out.str() << std::flush;
  return 0;
}

namespace {

TEST(FdExhaustionRun, IsRecognisedAndNotedInAChildWithFewDescriptors) {
  const auto run = test::runBuiltProgram("test_app_core_diagnostics", {"--fd-exhaustion-child"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::map<std::string, std::string> got;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos) got[line.substr(0, space)] = line.substr(space + 1);
  }
  EXPECT_EQ(got["fill_error"], "EMFILE") << run.output;
  EXPECT_EQ(got["listing"].substr(0, 2), "1 ") << run.output;
  EXPECT_EQ(got["socket"].substr(0, 4), "0 1 ") << run.output;
  EXPECT_EQ(got["file"].substr(0, 4), "0 1 ") << run.output;
  EXPECT_EQ(got["pending"], "1");
  EXPECT_EQ(got["count"], "3");
  EXPECT_EQ(got["where"], "FolderBrowserScreen._reload");
  EXPECT_EQ(got["logged"], "3") << run.output;
}

}  // namespace
}  // namespace ql
