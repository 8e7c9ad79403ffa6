#include "app/features/routing/ru_sites_model.h"

#include "app/core/providers/settings_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/features/routing/route_picks.h"

#include <QCoro/QCoroTask>

namespace ql {

RuSitesModel::RuSitesModel(SettingsServices& settings, VpnController& vpn, QObject* parent)
    : QObject(parent), settings_(settings), vpn_(vpn) {
  subs_.push_back(settings_.ruDomains().watch([this](const auto&, const auto&) { refresh(); }));
  subs_.push_back(settings_.ruWideDomains().watch([this](const auto&, const auto&) { emit wideZonesChanged(); }));
  refresh();
}

bool RuSitesModel::wideZones() const { return settings_.ruWideDomains().value(); }

void RuSitesModel::setWideZones(bool on) {
  if (on == wideZones()) return;
  settings_.core().runDetached(settings_.ruWideDomains().set(on), "RuSitesSheet.allZones");
}

void RuSitesModel::refresh() {
  const std::vector<std::string>& effective = settings_.ruDomains().value();
  const ShownText summary = ruSitesSummary(effective);
  if (!(summary == summary_)) {
    summary_ = summary;
    emit summaryChanged();
  }
  const DomainRows shown = ruSitesSheetRows(effective, query_);
  rows_.clear();
  for (const std::string& d : shown.domains) rows_.push_back(QString::fromStdString(d));
  emptyKey_ = shown.emptyKey;
  emit rowsChanged();
}

void RuSitesModel::setQuery(const QString& text) {
  const QString lowered = text.toLower();
  if (lowered == query_) return;
  query_ = lowered;
  refresh();
}

void RuSitesModel::openSheet() {
  ++sheet_;
  query_.clear();
  sheetOpen_ = true;
  emit sheetOpenChanged();
  refresh();
}

void RuSitesModel::sheetClosed() {
  if (!sheetOpen_) return;
  ++sheet_;
  sheetOpen_ = false;
  query_.clear();
  emit sheetOpenChanged();
  refresh();
  QCoro::connect(recordFailure(vpn_.reapplyIfActive(), settings_.core().errorLog(), "RuSitesSection._open"), this,
                 [this](const TaskFailure& failure) {
                   if (failure) screen_.sayKey(reconnectFailureKey(failure.error));
                 });
}

bool RuSitesModel::add(const QString& text) {
  const std::string domain = normDomain(text.toStdString());
  if (domain.empty()) return false;
  if (!isAcceptableRuDomain(domain)) {
    screen_.sayKey(QStringLiteral("routingInvalidDomain"));
    return false;
  }
  const std::uint64_t sheet = sheet_;
  QCoro::connect(
      recordFailure(settings_.ruDomains().addDomain(domain), settings_.core().errorLog(), "RuSitesSheet._add"), this,
      [this, sheet](const TaskFailure& failure) {
        if (failure) {
          screen_.sayKey(QStringLiteral("fbOpFailed"));
        } else if (sheet == sheet_) {
          emit domainAdded();
        }
      });
  return true;
}

void RuSitesModel::remove(const QString& domain) {
  settings_.core().runDetached(settings_.ruDomains().removeDomain(domain.toStdString()), "RuSitesSheet.remove");
}

}  // namespace ql
