#pragma once

// The built-in web page that a browser gets for a folder URL: one HTML
// document with inline style and script, compiled into the program, filled
// in with the language row of the server and the facts of the request.

#include <QByteArray>

#include <optional>
#include <string>

namespace ql {

struct ExplorerPageInput {
  std::string lang;         // the server's language: "en", anything else is Russian
  std::string credentials;  // the request's own Authorization value; empty for shared-folder visitors
  std::string devicesLink;  // see explorerDevicesLink; empty hides the link
  std::string prefix;       // X-Forwarded-Prefix or empty
  bool readOnly = false;
};

// The header values of the answer. The page holds the visitor's credentials,
// so neither browsers nor proxies may keep it.
inline constexpr const char* kExplorerContentType = "text/html; charset=utf-8";
inline constexpr const char* kExplorerCacheControl = "no-store, no-cache, must-revalidate";
inline constexpr const char* kExplorerPragma = "no-cache";

// The assembled page (UTF-8). Every value is escaped for the place it lands
// in: HTML text and attributes for the language texts, script string
// literals for the credentials, the prefix and the devices link, and
// script-safe JSON for the language row.
QByteArray getExplorer(const ExplorerPageInput& input);

// The link back to the relay's list of the account's devices: with more than
// one device (`devicesHeader`, X-Fs-Devices) and a prefix of at least two
// parts, "/" + all parts of the prefix but the last + "/"; otherwise empty.
std::string explorerDevicesLink(const std::optional<std::string>& devicesHeader, const std::string& prefix);

}  // namespace ql
