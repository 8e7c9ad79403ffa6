#include "app/features/servers/server_form_fields.h"

#include <QStringList>

namespace ql {

namespace {

QString joined(const std::vector<std::string>& items) {
  QStringList out;
  for (const std::string& item : items) out << QString::fromStdString(item);
  return out.join(QStringLiteral(", "));
}

QString text(const std::optional<std::string>& value) { return value ? QString::fromStdString(*value) : QString(); }

std::string str(const QString& value) { return value.toStdString(); }

std::optional<std::string> nonEmpty(const QString& value) {
  if (value.isEmpty()) return std::nullopt;
  return value.toStdString();
}

}  // namespace

ServerFormFields formFieldsFor(const std::optional<Server>& server) {
  ServerFormFields f;
  if (!server) return f;
  f.name = QString::fromStdString(server->name());
  f.host = QString::fromStdString(server->address());
  f.port = QString::number(server->port());
  if (const auto* wg = server->as<WireGuardServer>()) {
    f.layout = FormLayout::wireGuard;
    f.wgPrivate = QString::fromStdString(wg->privateKey);
    f.wgPeerPub = QString::fromStdString(wg->peerPublicKey);
    f.wgAddress = joined(wg->localAddresses);
    f.wgDns = joined(wg->dns);
    f.wgPsk = text(wg->preSharedKey);
  } else if (const auto* v = server->as<VlessServer>()) {
    f.layout = FormLayout::vless;
    f.vUuid = QString::fromStdString(v->uuid);
    f.vFlow = QString::fromStdString(v->flow);
    f.vSni = text(v->sni);
    f.vPbk = text(v->publicKey);
    f.vSid = text(v->shortId);
    f.vSecurity = v->security.empty() ? QStringLiteral("reality") : QString::fromStdString(v->security);
    f.vNetwork = v->network.empty() ? QStringLiteral("tcp") : QString::fromStdString(v->network);
  } else {
    f.layout = FormLayout::other;
  }
  return f;
}

std::vector<std::string> formList(const QString& text, std::vector<std::string> fallback) {
  std::vector<std::string> items;
  for (const QString& piece : text.split(QLatin1Char(','))) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) items.push_back(trimmed.toStdString());
  }
  return items.empty() ? fallback : items;
}

std::optional<std::int64_t> formPort(const QString& text) {
  const QString digits = text.trimmed();
  if (digits.isEmpty() || digits.size() > 5) return std::nullopt;
  for (const QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  const int port = digits.toInt();
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<Server> buildServerFromForm(const ServerFormFields& f, const std::optional<Server>& original,
                                          const std::string& newId) {
  const std::optional<std::int64_t> port = formPort(f.port);
  // Name and address are checked as typed: a name of blanks is a name.
  if (f.name.isEmpty() || f.host.isEmpty() || !port) return std::nullopt;
  const std::string id = original ? original->id() : newId;

  switch (f.layout) {
    case FormLayout::vless: {
      VlessServer v;
      if (original && original->is<VlessServer>()) v = *original->as<VlessServer>();
      v.id = id;
      v.name = str(f.name);
      v.address = str(f.host);
      v.port = *port;
      v.uuid = str(f.vUuid);
      v.flow = str(f.vFlow);
      v.network = str(f.vNetwork);
      v.security = str(f.vSecurity);
      v.sni = nonEmpty(f.vSni);
      v.publicKey = nonEmpty(f.vPbk);
      v.shortId = nonEmpty(f.vSid);
      return Server::vless(std::move(v));
    }
    case FormLayout::wireGuard: {
      WireGuardServer w;
      if (original && original->is<WireGuardServer>()) w = *original->as<WireGuardServer>();
      w.id = id;
      w.name = str(f.name);
      w.address = str(f.host);
      w.port = *port;
      w.privateKey = str(f.wgPrivate);
      w.peerPublicKey = str(f.wgPeerPub);
      const QString psk = f.wgPsk.trimmed();
      w.preSharedKey = psk.isEmpty() ? std::nullopt : std::optional<std::string>(str(psk));
      w.localAddresses = formList(f.wgAddress, {"10.0.0.2/32"});
      w.dns = formList(f.wgDns, {});
      return Server::wireGuard(std::move(w));
    }
    case FormLayout::other:
      break;
  }
  // Another protocol: only the common fields change, on the stored server.
  if (!original) return std::nullopt;
  auto common = [&](auto value) {
    value.name = str(f.name);
    value.address = str(f.host);
    value.port = *port;
    return Server(Server::Variant(std::move(value)));
  };
  return std::visit(common, original->variant());
}

}  // namespace ql
