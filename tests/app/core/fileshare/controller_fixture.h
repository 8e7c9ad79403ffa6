#pragma once

// A slot's file-server controller over a real preferences file, the
// in-memory secure store, the fake host and a fixed interface list, serving
// on 127.0.0.1 from a free base port; curl reaches it while the test runs
// the event loop.

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/error_log.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/util/random_source.h"
#include "platform/network_interfaces.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"
#include "tests/support/free_port.h"
#include "tests/support/loop_turns.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ql::test {

inline std::string readFileText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

inline void writeFile(const std::string& path, const QByteArray& bytes = "x") {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
  f.write(bytes);
}

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() {
    QDir().mkpath(dir_.filePath("prefs"));
    QDir().mkpath(dir_.filePath("support"));
    QDir().mkpath(dir_.filePath("home"));
    prefs_ = std::make_unique<PrefsStore>(dir_.filePath("prefs/prefs.json"));
    repo_ = std::make_unique<SettingsStore>(*prefs_, secure_);
    basePort_ = freeLoopbackPort();
    (void)repo_->set(settings::kFsBasePort, std::int64_t{basePort_});
    (void)repo_->set(settings::kFsListenAddress, std::string("127.0.0.1"));
    // A relay agent started by a test reaches nothing but a loopback port
    // that refuses.
    (void)repo_->set(settings::kFsDefaultRelay, "127.0.0.1:" + std::to_string(freeLoopbackPort()));
    FileHashCache::Options o;
    o.supportDir = dir_.filePath("support");
    hashes_ = std::make_unique<FileHashCache>(o);
  }
  ~ControllerTest() override {
    // Work still under way (writes, pushes to the host) ends before the
    // controllers go.
    test::spinUntil([this] {
      for (const auto& c : controllers_) {
        if (c->detachedInFlight() > 0) return false;
      }
      return true;
    });
    if (QDir(dir_.filePath("prefs")).exists()) test::waitFor(flush());
    test::spinTurns(5);
    controllers_.clear();
    test::spinTurns(5);
  }

  QCoro::Task<void> flush() { co_await prefs_->flush(); }

  // An installation with these slots (the first is the legacy slot), the
  // active one given; before any controller is made.
  void seedSlots(const std::vector<std::string>& ids, const std::string& active) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : ids) list.push_back({{"client_id", id}, {"email", ""}, {"label", ""}});
    (void)prefs_->setString("quilvpn.accounts.legacy_client_id.v1", ids.front());
    (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
    (void)prefs_->setString("quilvpn.accounts.active.v1", active);
    // Their first start is behind them: remote access stays as each test
    // sets it (the one-time switch-on has a test of its own).
    for (const auto& id : ids) (void)repo_->setFor(settings::kFsRemoteAutoOnce, id, true);
  }

  FileServerControllerOptions options() {
    FileServerControllerOptions o;
    o.repo = repo_.get();
    o.host = &host_;
    o.notes = log_.get();
    o.errorLog = log_;
    o.interfaces = &interfaces_;
    o.supportDir = dir_.filePath("support");
    o.hashes = hashes_.get();
    o.random = &random_;
    o.findFfmpeg = [] { return std::nullopt; };
    o.homeDir = [this] { return dir_.filePath("home"); };
    o.documentsDir = [] { return QString(); };
    o.sharedTempDir = dir_.filePath("shared-temp");
    // Peer-to-peer sessions gather on 127.0.0.1 only, without UPnP.
    o.remote.p2pNetwork.localAddresses = {QStringLiteral("127.0.0.1")};
    o.remote.p2pNetwork.upnp = false;
    o.remote.p2pNetwork.iceTcp = false;
    return o;
  }

  // A controller whose password has been read.
  FileServerController& make(const std::string& slotId) { return make(slotId, options()); }
  FileServerController& make(const std::string& slotId, FileServerControllerOptions o) {
    controllers_.push_back(std::make_unique<FileServerController>(slotId, std::move(o)));
    test::waitFor(controllers_.back()->loadSecrets());
    return *controllers_.back();
  }

  // A folder below the test's folder, made.
  std::string folder(const QString& name) {
    QDir().mkpath(dir_.filePath(name));
    return dir_.filePath(name).toStdString();
  }
  static void writeFile(const std::string& path, const QByteArray& bytes = "x") { test::writeFile(path, bytes); }

  // The HTTP status of a request to 127.0.0.1:port; 0 when nothing answers.
  // The event loop runs meanwhile, so an in-process server answers.
  static int httpStatus(int port, const std::string& auth, const QString& path = "/", const QString& method = "GET",
                        QStringList extra = {}) {
    QProcess p;
    QStringList args{"-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", method, "--max-time", "20"};
    if (!auth.empty()) args << "-u" << QString::fromStdString(auth);
    args += extra;
    args << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    p.start("curl", args);
    spinUntil([&] { return p.state() == QProcess::NotRunning; }, 30000);
    return p.readAllStandardOutput().toInt();
  }
  static std::string credentials(const FileServerState& s) { return s.config.username + ":" + s.config.password; }

  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& e : log_->entries()) out.push_back(e.message);
    return out;
  }

  QTemporaryDir dir_;
  std::unique_ptr<PrefsStore> prefs_;
  MemorySecureStore secure_;
  std::unique_ptr<SettingsStore> repo_;
  FakeHost host_;
  FixedNetworkInterfaceList interfaces_;
  std::shared_ptr<ErrorLog> log_ = std::make_shared<ErrorLog>();
  SeededRandom random_{7};
  std::unique_ptr<FileHashCache> hashes_;
  int basePort_ = 0;
  std::vector<std::unique_ptr<FileServerController>> controllers_;
};

}  // namespace ql::test
