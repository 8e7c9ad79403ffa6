// sync_device CONFIG.json
//
// One device of an account, headless: the application's preferences, secure
// store, file-server controller and sync passes, without the desktop host.
// Everything lives where the application keeps it for the user running it,
// so each device runs with its own HOME and XDG folders and in a D-Bus session
// of its own (run_device.sh sets that up): one instance per user runtime
// folder, one keyring per session.
//
// CONFIG (JSON):
//   "login", "password"  the account (its login gives the relay token; the
//                        password is every device's file-server password)
//   "device"             this device's key ("d1")
//   "name"               its name (optional)
//   "host"               its loopback address ("127.0.0.2"): its only
//                        network interface, where it listens, what it
//                        advertises to its peers
//   "direct"             false: the address is not a LAN address (nothing
//                        advertised, no LAN search), so peers reach this
//                        device through the relay or a peer-to-peer bridge
//                        only (optional, true)
//   "port"               the file servers' base port (this slot's port)
//   "root"               the shared folder (optional: the application's
//                        default folder in HOME)
//   "peers"              the account's device keys
//   "endpoints"          {"d2": ["127.0.0.2:8080"], ...}: peers' addresses
//                        known before the first pass (optional)
//   "relay"              the relay endpoint "host:port" (optional; without
//                        one a loopback port that refuses, never a real relay)
//   "relay_ca"           PEM file of the only authorities trusted at the relay,
//                        by the relay agent and the sync passes (optional)
//   "lang"               language of the status texts ("en")
//   "channel_wait_ms"    how long a peer-to-peer data channel may take to
//                        open (optional, the product's 10 s)
//
// Standard input, one command a line, run one after another:
//   sync [force]               a pass with "peers" once a pass under way (a
//                              background one) has ended; answers
//                              "pass <kind> <text>" and "hits <direct>
//                              <tunnel> <bridge> <relay>" (exchanges by route
//                              since the program started)
//   bridge <dev>               the local address of the peer-to-peer bridge
//                              to a peer; answers "bridge <dev> <host:port>"
//                              or "bridge <dev> none"
//   endpoints <dev> <a>[,<b>]  addresses of a peer learnt meanwhile; "ok <dev>"
//   remote off                 the user switches remote access off; answers
//                              "remote off"
//   quit                       (or the end of input) stops the server and exits
// Standard output: "slot <id>", "root <folder>" and "listening <host>:<port>"
// once started, "status <kind> <text>" whenever the slot's sync status changes,
// and the answers above. Failures go to standard error; exit code 1.

#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/p2p/p2p_session_manager.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "app/core/state/operation_queue.h"
#include "app/core/storage/fallback_secure_store.h"
#include "app/core/storage/keychain_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/secret_service_probe.h"
#include "app/core/storage/secrets_file.h"
#include "app/core/sync/sync_info_text.h"
#include "app/l10n/app_localizations.h"
#include "platform/network_interfaces.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace ql {
namespace {

const char* kindName(SyncInfoKind kind) {
  switch (kind) {
    case SyncInfoKind::none:
      return "none";
    case SyncInfoKind::folderSharedWithOtherAccount:
      return "folderSharedWithOtherAccount";
    case SyncInfoKind::folderContentsVanished:
      return "folderContentsVanished";
    case SyncInfoKind::deviceNotRecognized:
      return "deviceNotRecognized";
    case SyncInfoKind::deviceRemovedFromAccount:
      return "deviceRemovedFromAccount";
    case SyncInfoKind::needRemoteAccess:
      return "needRemoteAccess";
    case SyncInfoKind::preparing:
      return "preparing";
    case SyncInfoKind::noOtherDevices:
      return "noOtherDevices";
    case SyncInfoKind::done:
      return "done";
    case SyncInfoKind::allRefused:
      return "allRefused";
    case SyncInfoKind::offlineAndRefused:
      return "offlineAndRefused";
    case SyncInfoKind::allOffline:
      return "allOffline";
    case SyncInfoKind::stalled:
      return "stalled";
  }
  return "?";
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Config {
  std::string login;
  std::string password;
  std::string device;
  std::string name;
  std::string host;
  bool direct = true;
  std::int64_t port = 0;
  std::string root;
  std::vector<std::string> peers;
  std::map<std::string, std::vector<std::string>> endpoints;
  std::string relay;
  QString relayCa;
  std::string lang = "en";
  std::int64_t channelWaitMs = P2pChannelWaitMs;
};

Config readConfig(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  const nlohmann::json j = nlohmann::json::parse(file.readAll().toStdString());
  Config c;
  c.login = j.at("login").get<std::string>();
  c.password = j.at("password").get<std::string>();
  c.device = j.at("device").get<std::string>();
  c.name = j.value("name", c.device);
  c.host = j.at("host").get<std::string>();
  c.direct = j.value("direct", true);
  c.port = j.at("port").get<std::int64_t>();
  c.root = j.value("root", std::string());
  c.peers = j.at("peers").get<std::vector<std::string>>();
  if (j.contains("endpoints")) c.endpoints = j.at("endpoints").get<std::map<std::string, std::vector<std::string>>>();
  // Port 1 on the loopback address refuses at once: nothing leaves the
  // machine when the test gives no relay.
  c.relay = j.value("relay", std::string("127.0.0.1:1"));
  c.relayCa = QString::fromStdString(j.value("relay_ca", std::string()));
  c.lang = j.value("lang", c.lang);
  c.channelWaitMs = j.value("channel_wait_ms", c.channelWaitMs);
  return c;
}

// The device: the stores the application would open for this user, one
// slot, its controller.
class Device {
 public:
  explicit Device(Config config)
      : config_(std::move(config)),
        prefs_(PrefsStore::defaultFilePath()),
        secure_(keyring_, SecretsFile(SecretsFile::defaultFolder()), probe_, *log_),
        repo_(prefs_, secure_),
        texts_(createAppLocalizations(config_.lang)) {
    interfaces_.Set({NetworkInterfaceInfo{"lo", true, true, false, {InterfaceIpv4{config_.host, 8}}}});
  }

  QCoro::Task<void> start() {
    const std::string slot = AccountSlots(repo_).getOrCreateClientId();
    co_await AccountSlots(repo_).updateSlotMeta(slot, config_.login);
    co_await repo_.set(settings::kFsBasePort, config_.port);
    co_await repo_.set(settings::kFsListenAddress, config_.host);
    co_await repo_.set(settings::kFsDefaultRelay, config_.relay);
    // The account's devices, as the account refresh leaves them: passes
    // nobody asked for (a wake, a change in the folder) go to them.
    co_await repo_.setFor(settings::kFsPeerDevices, slot, StringList(config_.peers.begin(), config_.peers.end()));

    FileServerControllerOptions o;
    o.repo = &repo_;
    o.notes = log_.get();
    o.errorLog = log_;
    o.interfaces = &interfaces_;
    o.findFfmpeg = [] { return std::optional<QString>(); };
    o.hostName = [name = config_.name] { return QString::fromStdString(name); };
    // Devices of one machine tell each other their loopback addresses,
    // unless the test wants them to meet only through the relay.
    o.loopbackAsLan = config_.direct;
    if (!config_.relayCa.isEmpty()) {
      o.testCaCertificates = QSslCertificate::fromPath(config_.relayCa);
      o.remote.agents.settings.testCaCertificates = o.testCaCertificates;
    }
    // Peer-to-peer sessions gather on 127.0.0.1 only, without UPnP.
    o.remote.p2pNetwork.localAddresses = {QStringLiteral("127.0.0.1")};
    o.remote.p2pNetwork.upnp = false;
    o.remote.p2pNetwork.iceTcp = false;
    o.remote.p2pChannelWaitMs = config_.channelWaitMs;
    controller_ = std::make_unique<FileServerController>(slot, std::move(o));
    watch_ = controller_->watch([this](const FileServerState& before, const FileServerState& after) {
      if (before.syncInfo != after.syncInfo) say("status " + describe(after.syncInfo));
    });

    co_await controller_->loadSecrets();
    // A named binding: GCC 12 frees a braced temporary in a co_await twice.
    const AccountBinding binding{config_.login, config_.password, config_.device, config_.name, ""};
    co_await controller_->setAccount(binding);
    co_await controller_->setRemoteEnabled(true, true);
    co_await controller_->setSyncEnabled(true);
    if (config_.root.empty()) {
      co_await controller_->ensureDefaultRoot();
    } else {
      co_await controller_->setRoot(config_.root);
    }
    co_await controller_->start();
    const FileServerState& s = controller_->state();
    if (!s.running) throw std::runtime_error("not running: " + s.error.value_or("no error given"));
    for (const auto& [peer, endpoints] : config_.endpoints)
      controller_->peerCandidates().noteDirectEndpoints(peer, endpoints);
    say("slot " + slot);
    say("root " + s.config.rootPath);
    say("listening " + config_.host + ":" + std::to_string(s.boundPort));
    started_ = true;
  }

  // One command line; false when the program is to end.
  QCoro::Task<bool> command(QString line) {
    const QStringList words = line.trimmed().split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || !started_) co_return true;
    if (words[0] == "sync") {
      const bool force = words.size() > 1 && words[1] == "force";
      // A pass that is under way (started by the relay agent's connection)
      // would make this one return at once with the old outcome.
      while (controller_->state().syncing) co_await sleep();
      co_await controller_->syncWithDevices(config_.peers, force);
      say("pass " + describe(controller_->state().syncInfo));
      std::map<PeerRoute, int> hits = controller_->peerCandidates().hitCounts();
      say("hits " + std::to_string(hits[PeerRoute::direct]) + " " + std::to_string(hits[PeerRoute::tunnel]) + " " +
          std::to_string(hits[PeerRoute::bridge]) + " " + std::to_string(hits[PeerRoute::relay]));
    } else if (words[0] == "bridge" && words.size() == 2) {
      const std::string peer = words[1].toStdString();
      say("bridge " + peer + " " + controller_->peerCandidates().bridgeOf(peer).value_or("none"));
    } else if (words[0] == "endpoints" && words.size() == 3) {
      std::vector<std::string> list;
      for (const QString& e : words[2].split(',', Qt::SkipEmptyParts)) list.push_back(e.toStdString());
      controller_->peerCandidates().noteDirectEndpoints(words[1].toStdString(), list);
      say("ok " + words[1].toStdString());
    } else if (words[0] == "remote" && words.size() == 2 && words[1] == "off") {
      co_await controller_->setRemoteEnabled(false, true);
      say("remote off");
    } else if (words[0] == "quit") {
      co_return false;
    } else {
      say("unknown " + line.toStdString());
    }
    co_return true;
  }

  QCoro::Task<void> stop() {
    if (controller_) {
      co_await controller_->stop();
      while (controller_->detachedInFlight() > 0) co_await sleep();
    }
    co_await prefs_.flush();
  }

 private:
  static QCoro::Task<void> sleep() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20);
    co_await qCoro(timer).waitForTimeout();
  }

  std::string describe(const SyncInfo& info) const {
    return std::string(kindName(info.kind)) + " " + syncInfoText(*texts_, info).toStdString();
  }

  Config config_;
  std::shared_ptr<ErrorLog> log_ = std::make_shared<ErrorLog>();
  PrefsStore prefs_;
  KeychainSecureStore keyring_;
  DBusSecretServiceProbe probe_;
  FallbackSecureStore secure_;
  SettingsStore repo_;
  FixedNetworkInterfaceList interfaces_;
  std::unique_ptr<AppLocalizations> texts_;
  std::unique_ptr<FileServerController> controller_;
  Subscription watch_;
  bool started_ = false;
};

QCoro::Task<void> run(Device& device, int& exitCode) {
  bool started = false;
  try {
    co_await device.start();
    started = true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot start: %s\n", e.what());
  }
  if (!started) {
    exitCode = 1;
    co_await device.stop();
    QCoreApplication::exit(exitCode);
  }
}

}  // namespace
}  // namespace ql

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The application's name: its folders are the product's, under this
  // process's HOME and XDG folders.
  QCoreApplication::setApplicationName(QStringLiteral("quilvpn"));
  if (app.arguments().size() != 2) {
    std::fprintf(stderr, "usage: sync_device CONFIG.json\n");
    return 2;
  }
  ql::Config config;
  try {
    config = ql::readConfig(app.arguments()[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bad configuration: %s\n", e.what());
    return 2;
  }
  ql::Device device(std::move(config));
  ql::OperationQueue commands;
  int exitCode = 0;
  bool ending = false;
  const auto end = [&] {
    if (ending) return;
    ending = true;
    ql::runDetached(commands.run([&]() -> QCoro::Task<void> {
      co_await device.stop();
      QCoreApplication::exit(exitCode);
    }),
                    "sync_device.stop");
  };
  // The start is the first operation; every command waits for it.
  ql::runDetached(commands.run([&] { return ql::run(device, exitCode); }), "sync_device.start");

  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      end();
      return;
    }
    pending.append(buffer, n);
    qsizetype newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.left(newline));
      pending.remove(0, newline + 1);
      if (ending) continue;
      if (line.trimmed() == QLatin1String("quit")) {
        end();
        continue;
      }
      ql::runDetached(commands.run([&device, &exitCode, line]() -> QCoro::Task<void> {
        try {
          co_await device.command(line);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s: %s\n", qPrintable(line), e.what());
          exitCode = 1;
        }
      }),
                      "sync_device.command");
    }
  });
  return app.exec();
}
