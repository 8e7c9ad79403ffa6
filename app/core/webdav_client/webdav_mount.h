#pragma once

#include "app/core/webdav_client/webdav_connection.h"

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>

namespace ql {

struct WebDavMountResult {
  bool success = false;
  std::string message;  // empty on success
  bool operator==(const WebDavMountResult&) const = default;
};

// Mounts a saved connection as a drive of the desktop. Never fails: errors
// come back as an unsuccessful result.
class WebDavMount {
 public:
  virtual ~WebDavMount() = default;
  virtual QCoro::Task<WebDavMountResult> mount(WebDavConnection connection) = 0;
};

// A failed mount command's message: its standard output, trimmed, when it
// said anything; else its error output, trimmed; else "error".
std::string mountFailureMessage(const std::string& output, const std::string& errors);

// The Linux desktop's nearest to a network drive: `gio mount` of the
// connection's dav(s) address through gvfs on the session bus (the mount
// shows in the file manager's side bar). The login goes into the address;
// the password reaches gio on its standard input, answering its prompt, so
// it is never one of the command's arguments. Standard input closes after
// that one answer: a refused password ends the command with an error
// instead of a second prompt that would wait for ever.
class GioWebDavMount final : public WebDavMount {
 public:
  struct Options {
    QString program = QStringLiteral("gio");
    // The environment the command runs in (its session bus); the
    // application's own by default.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A command that neither mounts nor fails by then is ended.
    std::chrono::milliseconds limit = std::chrono::minutes(2);
  };

  GioWebDavMount();
  explicit GioWebDavMount(Options options);
  QCoro::Task<WebDavMountResult> mount(WebDavConnection connection) override;

  // The address gio mounts: dav:// for http, davs:// for https, with the
  // percent-encoded login and without any password; empty for an address
  // of another scheme.
  static QString gioAddress(const WebDavConnection& connection);
  // The command's arguments.
  static QStringList arguments(const WebDavConnection& connection);

 private:
  Options options_;
};

}  // namespace ql
