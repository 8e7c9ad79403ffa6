#pragma once

#include <string>

namespace ql {

// A sub-folder of a slot's root published as a public link through the
// relay, opened without the server's password.
struct FolderShare {
  std::string id;       // 10 random characters
  std::string name;     // display name
  std::string subpath;  // below the root, "/"-separated; empty: the root itself
  std::string token;    // 16 random characters: the link's last part
  bool enabled = false;
  bool readOnly = true;
  bool operator==(const FolderShare&) const = default;
};

// The agent status of one share; a share without one counts as not
// connected with no relay host.
struct FolderShareStatus {
  bool connected = false;
  std::string relayHost;
  bool operator==(const FolderShareStatus&) const = default;
};

}  // namespace ql
