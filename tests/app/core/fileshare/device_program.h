#pragma once

// A device of an account as a program of its own: sync_device through
// run_device.sh, with its own HOME, XDG folders and D-Bus session with a
// keyring, driven by lines on its standard input.

#include "app/core/fileindex/file_trash.h"
#include "tests/support/free_port.h"
#include "tests/support/loop_turns.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

inline constexpr int kLimitMs = 120000;

// One device program: its home, its process and the lines it printed.
class DeviceProgram {
 public:
  DeviceProgram(std::string key, std::string host, QString home) : key_(std::move(key)), host_(std::move(host)) {
    home_ = std::move(home);
  }
  ~DeviceProgram() {
    // The end of its input stops the device and, with it, its D-Bus session
    // and keyring; killing the wrapper would leave those behind.
    if (process_.state() != QProcess::NotRunning) {
      process_.closeWriteChannel();
      spinUntil([&] { return process_.state() == QProcess::NotRunning; }, kLimitMs);
    }
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }

  const std::string& key() const { return key_; }
  QString home() const { return home_; }
  // The application's default shared folder in this device's home.
  QString root() const { return home_ + "/Quillon Link"; }

  void write(const QString& rel, const QByteArray& content) {
    const QString path = root() + "/" + rel;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
  }

  // `extra`: members added to (or replacing) the configuration's.
  void start(const std::vector<std::string>& peers, const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json config{{"login", "team@example.com"},
                          {"password", "shared-secret"},
                          {"device", key_},
                          {"name", "Device " + key_},
                          {"host", host_},
                          {"port", freeLoopbackPort()},
                          {"peers", peers},
                          {"lang", "en"},
                          // A busy machine opens a data channel slowly; a
                          // failed open holds the offer back for 15 minutes.
                          {"channel_wait_ms", 60000}};
    config.update(extra);
    const QString configPath = home_ + "/device.json";
    QFile f(configPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(config.dump()));
    f.close();
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    if (!asanOptions_.isEmpty()) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      const QString now = env.value(QStringLiteral("ASAN_OPTIONS"));
      env.insert(QStringLiteral("ASAN_OPTIONS"), now.isEmpty() ? asanOptions_ : now + QLatin1Char(':') + asanOptions_);
      process_.setProcessEnvironment(env);
    }
    process_.start(QStringLiteral(QL_SOURCE_DIR "/tests/tools/sync_device/run_device.sh"),
                   {home_, QStringLiteral(QL_BIN_DIR "/sync_device"), configPath});
    ASSERT_TRUE(process_.waitForStarted()) << process_.errorString().toStdString();
  }

  // The rest of the next line (after those already taken) that begins with
  // `prefix` and a blank, waited for at most `limitMs`; lines in between are
  // kept for `lines()`.
  std::string next(const std::string& prefix, int limitMs = kLimitMs) {
    const std::string head = prefix + " ";
    std::optional<std::string> found;
    const bool ok = spinUntil(
        [&] {
          if (found) return true;
          read();
          for (; taken_ < lines_.size(); ++taken_) {
            if (lines_[taken_].rfind(head, 0) == 0) {
              found = lines_[taken_++].substr(head.size());
              return true;
            }
          }
          return process_.state() == QProcess::NotRunning;
        },
        limitMs);
    EXPECT_TRUE(ok) << key_ << " printed no \"" << prefix << "\" line; error output:\n" << errors_.toStdString();
    return found.value_or("");
  }

  void send(const std::string& line) { process_.write(QByteArray::fromStdString(line + "\n")); }

  // Ends its input and waits for the program to exit; its exit code.
  int finish() {
    process_.closeWriteChannel();
    spinUntil([&] { return process_.state() == QProcess::NotRunning; }, kLimitMs);
    read();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  const std::vector<std::string>& lines() {
    read();
    return lines_;
  }
  std::string errors() const { return errors_.toStdString(); }

 private:
  void read() {
    out_ += process_.readAllStandardOutput();
    errors_ += process_.readAllStandardError();
    qsizetype newline;
    while ((newline = out_.indexOf('\n')) >= 0) {
      lines_.push_back(out_.left(newline).toStdString());
      out_.remove(0, newline + 1);
    }
  }

  std::string key_;
  std::string host_;
  QString home_;
  // Full stacks, so that the one exit-time leak of OpenSSL's per-thread
  // state that tests/lsan.supp names (a peer-to-peer session's DTLS thread
  // ending around exit) is told from any other; the leak check stays on.
  QString asanOptions_ = QStringLiteral("fast_unwind_on_malloc=0");
  QProcess process_;
  QByteArray out_;
  QByteArray errors_;
  std::vector<std::string> lines_;
  std::size_t taken_ = 0;
};

// Relative path → content of every file the user sees in a shared folder:
// the trash and dot files (the index's and transfers' own) left out.
inline std::map<std::string, std::string> contentsOf(const QString& root) {
  std::map<std::string, std::string> out;
  QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = QDir(root).relativeFilePath(path);
    if (rel.startsWith(QString::fromUtf8(FileTrash::kFolderName) + "/") || rel.startsWith('.') || rel.contains("/."))
      continue;
    QFile f(path);
    out[rel.toStdString()] = f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<unreadable>";
  }
  return out;
}

}  // namespace ql::test
