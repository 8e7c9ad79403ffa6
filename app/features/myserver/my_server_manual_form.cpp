/*
 * Checks the typed fields of an own server and builds its share link from them. The form's
 * submit() hands the fields to manualServerLink(), which answers with either a link or a single
 * problem, and turns that problem into the flags the dialog shows. showMyServerManualDialog()
 * opens the dialog and passes its answer on as the link.
 */
#include "app/features/myserver/my_server_manual_form.h"

#include "app/core/myserver/self_server_config.h"
#include "app/core/myserver/self_server_params.h"
#include "app/ui/kit/awaited_dialog.h"
#include "common/ip_address.h"

#include <QUrl>
#include <QVariant>
#include <QVariantMap>

namespace ql {

ManualServerResult manualServerLink(const ManualServerFields& fields) {
  ManualServerResult out;
  const std::string host = fields.host.trimmed().toStdString();
  const std::string uuid = fields.uuid.trimmed().toStdString();
  const std::string publicKey = fields.publicKey.trimmed().toStdString();
  bool isNumber = false;
  // Text that is not a decimal integer, or overflows one, ends as 0 and fails the range check
  // below. "70000" does parse but is refused as above 65535.
  int port = fields.port.trimmed().toInt(&isNumber, 10);
  if (!isNumber) port = 0;
  if (host.empty() || port < 1 || port > 65535 || uuid.empty() || publicKey.empty()) {
    out.problem = ManualServerProblem::required;
    return out;
  }
  const std::string lan = fields.lanSubnet.trimmed().toStdString();
  // Reached only once the required fields pass, so a result names one problem at a time. An empty
  // subnet is accepted.
  if (!lan.empty() && !isPrivateNetwork(lan)) {
    out.problem = ManualServerProblem::lanNotPrivate;
    return out;
  }
  std::string sni = fields.sni.trimmed().toStdString();
  if (sni.empty()) sni = std::string(defaultDecoyHost());

  SelfServerParams params;
  params.uuid = uuid;
  // The form has no field for a private key, so the parameters carry none.
  params.privateKey.clear();
  params.publicKey = publicKey;
  params.shortId = fields.shortId.trimmed().toStdString();
  params.port = port;
  params.decoy = sni;
  params.name.clear();
  params.allowLan = true;
  params.lanSubnet = lan;
  out.link = buildSelfServerVlessLink(params, host);
  return out;
}

MyServerManualForm::MyServerManualForm(QObject* parent) : QObject(parent) {}

QString MyServerManualForm::defaultDecoy() const {
  const std::string_view decoy = defaultDecoyHost();
  return QString::fromUtf8(decoy.data(), qsizetype(decoy.size()));
}

QString MyServerManualForm::submit(const QString& host, const QString& port, const QString& uuid,
                                   const QString& publicKey, const QString& shortId, const QString& sni,
                                   const QString& lanSubnet) {
  const ManualServerResult result = manualServerLink({host, port, uuid, publicKey, shortId, sni, lanSubnet});
  const bool required = showRequired_ || result.problem == ManualServerProblem::required;
  const bool lan = result.problem == ManualServerProblem::lanNotPrivate;
  // The signal goes out only when a flag changes, so a second refusal of the same kind does not
  // refresh the bindings.
  if (required != showRequired_ || lan != showLanNotPrivate_) {
    showRequired_ = required;
    showLanNotPrivate_ = lan;
    emit changed();
  }
  return QString::fromStdString(result.link);
}

QCoro::Task<std::optional<std::string>> showMyServerManualDialog(QQuickItem* page) {
  const QUrl url(QStringLiteral("qrc:/Quillon/MyServer/MyServerManualDialog.qml"));
  const std::optional<QVariant> answer = co_await askDialog(page, url, QVariantMap{});
  // A dismissed dialog and an empty answer both become none, so the caller never receives an empty
  // link.
  if (!answer || answer->toString().isEmpty()) co_return std::nullopt;
  std::optional<std::string> link = answer->toString().toStdString();
  co_return link;
}

}  // namespace ql
