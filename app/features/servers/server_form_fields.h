#pragma once

// The server form's texts and the rules that turn them into a Server: the
// fields a stored server fills in, the port and list readers, and the build.
// Pure, so the rules are tested without a view.

#include "app/core/models/server.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ql {

// The form's layouts: WireGuard and VLESS have fields of their own; a server
// of any other protocol is edited in its name, address and port only, and
// keeps everything else it was imported with.
enum class FormLayout { wireGuard, vless, other };

// The DNS resolver a new WireGuard server starts with.
inline constexpr char kFormDefaultDns[] = "1.1.1.1";

struct ServerFormFields {
  FormLayout layout = FormLayout::wireGuard;
  QString name;
  QString host;
  QString port;
  QString wgPrivate;
  QString wgPeerPub;
  QString wgAddress = QStringLiteral("10.0.0.2/32");
  QString wgDns = QString::fromLatin1(kFormDefaultDns);
  QString wgPsk;
  QString vUuid;
  QString vFlow = QStringLiteral("xtls-rprx-vision");
  QString vSni;
  QString vPbk;
  QString vSid;
  QString vSecurity = QStringLiteral("reality");
  QString vNetwork = QStringLiteral("tcp");

  bool operator==(const ServerFormFields&) const = default;
};

// The fields of a new server (none) or of a stored one.
ServerFormFields formFieldsFor(const std::optional<Server>& server);

// Splits at ",", trims each piece and drops empty ones; `fallback` when
// nothing is left.
std::vector<std::string> formList(const QString& text, std::vector<std::string> fallback);

// The port typed: decimal digits with blanks around them, 1..65535; none
// otherwise (a port outside that range cannot reach a server).
std::optional<std::int64_t> formPort(const QString& text);

// The server the form describes, or none when the name or the address is
// empty or the port is not usable. `original` is the server being edited:
// its id and kind stay, and so does every field the form does not show (a
// VLESS server's path, host, service name and fingerprint; a WireGuard
// server's allowed addresses, MTU and keep-alive; all protocol fields of
// the other kinds). A new server gets `newId`.
std::optional<Server> buildServerFromForm(const ServerFormFields& fields, const std::optional<Server>& original,
                                          const std::string& newId);

}  // namespace ql
