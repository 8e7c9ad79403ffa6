#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ql {

// The stored configuration of one slot's file server. Immutable in use:
// `copyWith` gives a changed copy.
struct FileServerConfig {
  static constexpr const char* kDefaultUser = "quilvpn";

  std::string rootPath;                 // the shared folder; empty: none chosen
  std::string username = kDefaultUser;  // Basic authentication
  std::string password;                 // Basic authentication and the transfer key's secret
  int port = 8080;                      // the port tried first
  bool remoteEnabled = false;           // access through the relay is on
  int remoteAutoOffMinutes = 0;         // remote access goes off after this; 0: never
  bool readOnly = false;                // every write is refused

  // A root folder and a password are both set.
  bool isConfigured() const { return !rootPath.empty() && !password.empty(); }

  // The fields to change; an empty one keeps the old value.
  struct Changes {
    std::optional<std::string> rootPath;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<int> port;
    std::optional<bool> remoteEnabled;
    std::optional<int> remoteAutoOffMinutes;
    std::optional<bool> readOnly;
  };
  FileServerConfig copyWith(const Changes& changes) const;

  bool operator==(const FileServerConfig&) const = default;
};

}  // namespace ql
