#pragma once

// Devices of one account in one test process, each with its own preferences,
// secure store, support folder, root folder and file server on its own
// loopback address (127.0.0.x), sharing a hand-moved clock and timers. The
// relay every device knows is a loopback port that is held but never
// listens, so relay routes fail at once and nothing leaves the machine,
// unless a subclass points the devices at a stand-in relay.

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/error_log.h"
#include "app/core/state/timer_source.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/util/random_source.h"
#include "platform/folder_watcher.h"
#include "platform/network_interfaces.h"
#include "tests/support/coro_wait.h"
#include "tests/support/free_port.h"
#include "tests/support/loop_turns.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ql::test {

inline constexpr const char* kAccountLogin = "team@example.com";  // remote token "team"
inline constexpr const char* kAccountPassword = "shared-secret";

struct SyncDevice {
  std::string key;   // "d1"
  std::string host;  // "127.0.0.1"
  QString dir;
  std::unique_ptr<PrefsStore> prefs;
  MemorySecureStore secure;
  std::unique_ptr<SettingsStore> repo;
  FixedNetworkInterfaceList interfaces;
  std::shared_ptr<ErrorLog> log = std::make_shared<ErrorLog>();
  SeededRandom random{11};
  std::unique_ptr<FileHashCache> hashes;
  std::unique_ptr<FileServerController> controller;

  std::string root() const { return (dir + "/root").toStdString(); }
  std::string file(const std::string& rel) const { return root() + "/" + rel; }
  std::string endpoint() const { return host + ":" + std::to_string(controller->state().boundPort); }
  const FileServerState& state() const { return controller->state(); }
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& e : log->entries()) out.push_back(e.message);
    return out;
  }
};

class SyncDevicesTest : public ::testing::Test {
 protected:
  static constexpr const char* kSlot = "slot-a";

  SyncDevicesTest() {
    // The relay: a port held but not listening.
    relayHold_.bind(QHostAddress::LocalHost, 0);
    relayEndpoint_ = "127.0.0.1:" + std::to_string(relayHold_.localPort());
  }
  ~SyncDevicesTest() override {
    for (auto& d : devices_) {
      spinUntil([&] { return d->controller->detachedInFlight() == 0; }, 60000);
    }
    for (auto& d : devices_) waitFor(d->controller->stop());
    for (auto& d : devices_) waitFor(flush(*d->prefs));
    spinTurns(5);
    devices_.clear();
    spinTurns(5);
  }
  static QCoro::Task<void> flush(PrefsStore& prefs) { co_await prefs.flush(); }

  // A device with its key, loopback address and files, started.
  // `lanHosts`: its own addresses count as the local network (advertised to
  // peers, searched by LAN discovery).
  SyncDevice& device(const std::string& key, const std::string& host, bool lanHosts = true,
                     const std::vector<std::string>& files = {}) {
    auto d = std::make_unique<SyncDevice>();
    d->key = key;
    d->host = host;
    d->dir = dir_.filePath(QString::fromStdString(key));
    QDir().mkpath(d->dir + "/prefs");
    QDir().mkpath(d->dir + "/support");
    QDir().mkpath(d->dir + "/root");
    for (const auto& f : files) {
      QFile out(QString::fromStdString(d->file(f)));
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(QByteArray::fromStdString("content of " + f + " from " + key));
    }
    d->prefs = std::make_unique<PrefsStore>(d->dir + "/prefs/prefs.json");
    PrefsStore& p = *d->prefs;
    (void)p.setString("quilvpn.accounts.legacy_client_id.v1", kSlot);
    (void)p.setString("quilvpn.accounts.list.v1",
                      nlohmann::json::array({{{"client_id", kSlot}, {"email", ""}, {"label", ""}}}).dump());
    (void)p.setString("quilvpn.accounts.active.v1", kSlot);
    d->repo = std::make_unique<SettingsStore>(p, d->secure);
    SettingsStore& r = *d->repo;
    (void)r.set(settings::kFsBasePort, std::int64_t{freeLoopbackPort()});
    (void)r.set(settings::kFsListenAddress, host);
    (void)r.set(settings::kFsDefaultRelay, relayEndpoint_);
    (void)r.setFor(settings::kFsRoot, kSlot, d->root());
    (void)r.setFor(settings::kFsAccountLogin, kSlot, std::string(kAccountLogin));
    (void)r.setFor(settings::kFsDeviceKey, kSlot, key);
    (void)r.setFor(settings::kFsRemoteEnabled, kSlot, true);
    waitFor(r.writeSecretFor(settings::kFsPass, kSlot, std::string(kAccountPassword)));
    d->interfaces.Set({NetworkInterfaceInfo{"lo", true, true, false, {InterfaceIpv4{host, 8}}}});
    FileHashCache::Options ho;
    ho.supportDir = d->dir + "/support";
    d->hashes = std::make_unique<FileHashCache>(ho);

    FileServerControllerOptions o;
    o.repo = d->repo.get();
    o.notes = d->log.get();
    o.errorLog = d->log;
    o.interfaces = &d->interfaces;
    o.clock = &clock_;
    o.timers = &timers_;
    o.supportDir = d->dir + "/support";
    o.hashes = d->hashes.get();
    o.random = &d->random;
    o.findFfmpeg = [] { return std::nullopt; };
    o.homeDir = [dir = d->dir] { return dir; };
    o.documentsDir = [] { return QString(); };
    o.loopbackAsLan = lanHosts;
    o.lanProbeLimit = std::chrono::milliseconds(2000);
    o.testCaCertificates = relayCa_;
    // Peer-to-peer sessions gather on 127.0.0.1 only, without UPnP.
    o.remote.p2pNetwork.localAddresses = {QStringLiteral("127.0.0.1")};
    o.remote.p2pNetwork.upnp = false;
    o.remote.p2pNetwork.iceTcp = false;
    o.folderWatcher = folderWatcher_;
    d->controller = std::make_unique<FileServerController>(kSlot, std::move(o));
    waitFor(d->controller->loadSecrets());
    waitFor(d->controller->start());
    EXPECT_TRUE(d->controller->state().running) << d->controller->state().error.value_or("");
    devices_.push_back(std::move(d));
    return *devices_.back();
  }

  // One pass, awaited; the clock moves past the spacing of unforced passes
  // first.
  SyncInfo pass(SyncDevice& d, std::vector<std::string> peers, bool force) {
    clock_.advance(FileServerController::kMinUnforcedGapMs + 1000);
    waitFor(d.controller->syncWithDevices(std::move(peers), force));
    return d.controller->state().syncInfo;
  }

  static std::string readText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
  }

  QTemporaryDir dir_;
  ManualClock clock_;
  ManualTimerSource timers_{clock_};
  QTcpSocket relayHold_;
  // The relay every device made from now on knows, and the authorities its
  // sync trusts there (a subclass may point them at a stand-in relay).
  std::string relayEndpoint_;
  QList<QSslCertificate> relayCa_;
  // The folder watcher of devices made from now on; empty: the system's.
  std::function<std::unique_ptr<FolderWatcher>()> folderWatcher_;
  std::vector<std::unique_ptr<SyncDevice>> devices_;
};

}  // namespace ql::test
