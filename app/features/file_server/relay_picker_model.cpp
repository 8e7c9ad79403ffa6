#include "app/features/file_server/relay_picker_model.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/network/relay_hosts.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <vector>

namespace ql {

RelayPickerModel::RelayPickerModel(FileServerControllers& fileServers, BillingApiService& billing, ClientId clientId,
                                   QObject* parent)
    : QObject(parent), fileServers_(fileServers), billing_(billing), clientId_(std::move(clientId)) {}

QStringList RelayPickerModel::hosts() const {
  QStringList out;
  for (const std::string& h : fileServers_.active().relayHosts()) out << QString::fromStdString(h);
  return out;
}

QString RelayPickerModel::selected() const {
  FileServerControl& c = fileServers_.active();
  std::string host = c.preferredRelayHost();
  if (host.empty()) host = c.state().remoteRelayHost;
  return QString::fromStdString(host);
}

void RelayPickerModel::show() {
  open_ = true;
  emit changed();
  QCoro::connect(refreshRelays(), this, [this] { emit changed(); });
}

void RelayPickerModel::dismiss() {
  if (!open_) return;
  open_ = false;
  emit changed();
}

QCoro::Task<void> RelayPickerModel::refreshRelays() {
  // Both outlive the sheet; the stored list stays when the service does
  // not answer.
  FileServerControllers& fileServers = fileServers_;
  BillingApiService& billing = billing_;
  try {
    const QList<FsRelay> relays = co_await billing.getFsRelays();
    if (!relays.isEmpty()) {
      std::vector<FsRelay> list(relays.begin(), relays.end());
      co_await fileServers.active().setFsRelays(std::move(list));
    }
  } catch (const std::exception&) {
  }
}

void RelayPickerModel::detectAutomatically() {
  if (detecting_ || choosing_) return;
  detecting_ = true;
  choosing_ = true;
  emit changed();
  QCoro::connect(autoFlow(), this, [this] {
    detecting_ = false;
    choosing_ = false;
    emit changed();
    emit choiceFinished();
  });
}

void RelayPickerModel::choose(const QString& host) {
  if (detecting_ || choosing_) return;
  choosing_ = true;
  QCoro::connect(manualFlow(host.trimmed().toStdString()), this, [this] {
    choosing_ = false;
    emit changed();
    emit choiceFinished();
  });
}

QCoro::Task<void> RelayPickerModel::autoFlow() {
  QPointer<RelayPickerModel> self(this);
  std::string host;
  // A failed measurement ends the detection without a choice.
  try {
    host = co_await fileServers_.active().detectFastestRelay();
  } catch (const std::exception&) {
    co_return;
  }
  if (!self || host.empty()) co_return;
  co_await pushToServer(host);
  if (self) chosen(host);
}

QCoro::Task<void> RelayPickerModel::manualFlow(std::string host) {
  QPointer<RelayPickerModel> self(this);
  FileServerControl& control = fileServers_.active();
  co_await control.selectRelay(host);
  if (!self) co_return;
  // The slot ignores a host it does not know (the list changed meanwhile):
  // then nothing was chosen, so nothing is sent or reported.
  if (control.preferredRelayHost() != host) co_return;
  co_await pushToServer(host);
  if (self) chosen(host);
}

QCoro::Task<void> RelayPickerModel::pushToServer(std::string host) {
  // The account follows the choice when the service answers; the slot has
  // stored it either way.
  try {
    const QString clientId = QString::fromStdString(clientId_());
    const QString relay = QString::fromStdString(host);
    co_await billing_.updateFsSettings(clientId, std::nullopt, relay);
  } catch (const std::exception&) {
  }
}

void RelayPickerModel::chosen(const std::string& host) {
  // Dismissed meanwhile: the choice stands, but nobody is looking.
  if (!open_) return;
  open_ = false;
  emit changed();
  screen_.say(screen_.texts().fsServerSaved(migrateRelayHost(QString::fromStdString(host))));
}

}  // namespace ql
