#pragma once

#include "app/core/network/relay_hosts.h"
#include "app/core/slot/file_server_config.h"
#include "app/core/slot/folder_share.h"
#include "app/core/slot/sync_info.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// What one slot's file server is doing, as the screens and the tray see it.
// Immutable in use: the controller publishes a changed copy (`copyWith`).
struct FileServerState {
  FileServerConfig config;
  std::int64_t trashBytes = 0;       // size of the trash folder
  bool running = false;              // the server is listening
  int boundPort = 0;                 // the port it bound
  std::vector<std::string> lanUrls;  // "http://<IPv4>:<port>", best first
  std::string remoteCode;            // makes the token unique without an account; never changed by copyWith
  std::string accountLogin;          // the account bound to the slot
  std::string deviceKey;             // "d" + this device's number in the account
  std::string deviceName;            // this device's name in the account
  bool accountSynced = false;        // an account was applied in this run
  bool remoteConnected = false;      // the main relay agent runs
  std::string remoteRelayHost;       // "host:port" of the main agent's relay
  std::optional<std::string> relayUnreachableHost;  // a relay found not to reach this device
  std::vector<FolderShare> shares;
  std::map<std::string, FolderShareStatus> shareStatus;  // by share id
  bool syncEnabled = true;                               // sync with the account's other devices is on
  bool directPaused = false;                             // direct routes to peers are paused
  bool syncing = false;                                  // a sync pass is transferring
  std::int64_t syncDoneBytes = 0;
  std::vector<std::string> syncErrors;  // "<path>: <error>", at most 50
  std::int64_t syncTotalBytes = 0;
  SyncInfo syncInfo;
  std::optional<std::string> error;  // the last error shown to the user

  // The fields to change; an empty one keeps the old value. `clearError`
  // drops the error whatever `error` says; `clearRelayUnreachable` drops
  // the unreachable relay.
  struct Changes {
    std::optional<FileServerConfig> config;
    std::optional<std::int64_t> trashBytes;
    std::optional<bool> running;
    std::optional<int> boundPort;
    std::optional<std::vector<std::string>> lanUrls;
    std::optional<std::string> accountLogin;
    std::optional<std::string> deviceKey;
    std::optional<std::string> deviceName;
    std::optional<bool> accountSynced;
    std::optional<bool> remoteConnected;
    std::optional<std::string> remoteRelayHost;
    std::optional<std::string> relayUnreachableHost;
    std::optional<std::vector<FolderShare>> shares;
    std::optional<std::map<std::string, FolderShareStatus>> shareStatus;
    std::optional<bool> syncEnabled;
    std::optional<bool> directPaused;
    std::optional<bool> syncing;
    std::optional<std::int64_t> syncDoneBytes;
    std::optional<std::vector<std::string>> syncErrors;
    std::optional<std::int64_t> syncTotalBytes;
    std::optional<SyncInfo> syncInfo;
    std::optional<std::string> error;
    bool clearError = false;
    bool clearRelayUnreachable = false;
  };
  FileServerState copyWith(const Changes& changes) const;

  // ---- Names on the relay and the local network ----
  // A login lower-cased, cut at its first "@", keeping only a-z, 0-9, ".",
  // "_" and "-".
  static std::string accountSlugOf(std::string_view login);
  // The slot's name on the relay ("/fs/<token>/"): the account slug when it
  // has 2 characters or more, else the user name's slug, "-" and the remote
  // code; empty without either.
  std::string remoteToken() const;
  // "<remoteToken>/<deviceKey>" when both are known, else empty: the
  // device's address on the relay and its passport on the local network.
  std::string slotIdentity() const;
  // "https://<relay>/fs/<token>/", empty without a token.
  std::string remoteUrl(const RelayHostSettings& relays = RelayHostSettings::defaults()) const;
  // A share's public link, empty without its token.
  std::string shareUrl(const FolderShare& share, const RelayHostSettings& relays = RelayHostSettings::defaults()) const;
  // Done over planned bytes, clamped to 0..1; none below 1 planned byte.
  std::optional<double> syncProgress() const;

  bool operator==(const FileServerState&) const = default;
};

}  // namespace ql
