#pragma once

#include <optional>
#include <string>
#include <vector>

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

// The stored share list: a JSON array of objects with "id", "name",
// "subpath", "token", "enabled", "readOnly" in that order.
std::string encodeFolderShares(const std::vector<FolderShare>& shares);
// Text fields take the text of whatever is stored; "enabled" is true only
// for a JSON true, "readOnly" false only for a JSON false. Entries without an
// id or a token are dropped; text that is no JSON array gives none.
std::vector<FolderShare> decodeFolderShares(const std::string& text);

// The folder below the root as "/"-separated parts: both paths split at runs
// of "/" and "\", "." parts dropped and ".." parts applied, then compared
// exactly (letter case included). Empty for the root itself; none for a
// folder outside it.
std::optional<std::string> subpathUnder(const std::string& root, const std::string& path);
// The last non-blank part of a path; "Папка" when there is none.
std::string folderBaseName(const std::string& path);

}  // namespace ql
