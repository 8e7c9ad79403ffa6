#include "app/ui/shell/shell_model.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/providers/app_container.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/settings/settings_store.h"
#include "app/ui/shell/app_router.h"
#include "app/ui/shell/routes.h"

#include <QVariantMap>

namespace ql {

ShellModel::ShellModel(AppRouter& router, AppBackHandlerSlot& backHandler, VpnServices& vpn,
                       Observable<int>& folderResetTick, ShellHooks hooks, QObject* parent)
    : QObject(parent),
      router_(router),
      backHandler_(backHandler),
      vpn_(vpn),
      folderResetTick_(folderResetTick),
      hooks_(std::move(hooks)) {
  connect(&router_, &AppRouter::locationChanged, this, &ShellModel::selectedIndexChanged);
}

ShellModel::~ShellModel() = default;

int ShellModel::selectedIndex() const { return selectedDestination(router_.location()); }

QVariantList ShellModel::destinations() const {
  QVariantList out;
  for (const ShellDestination& d : shellDestinations()) {
    QVariantMap m;
    m.insert(QStringLiteral("icon"), QString::fromLatin1(d.icon));
    m.insert(QStringLiteral("labelKey"), QString::fromLatin1(d.labelKey));
    m.insert(QStringLiteral("location"), QString::fromLatin1(d.location));
    out.push_back(m);
  }
  return out;
}

QString ShellModel::layoutFor(qreal width) const { return QString::fromLatin1(shellLayoutName(shellLayoutFor(width))); }

void ShellModel::goTo(const QString& location) {
  if (hooks_.closeOverlays) hooks_.closeOverlays();
  showFirstPageOf(location);
}

void ShellModel::goToFolderBrowser() { showFirstPageOf(QString::fromLatin1(route::kFolderBrowser)); }

void ShellModel::showFirstPageOf(const QString& location) {
  router_.popToFirst();
  if (location == QLatin1String(route::kFolderBrowser)) folderResetTick_.set(folderResetTick_.get() + 1);
  router_.go(location);
}

void ShellModel::select(int index) {
  const auto& tabs = shellDestinations();
  if (index < 0 || index >= static_cast<int>(tabs.size())) return;
  goTo(QString::fromLatin1(tabs[index].location));
}

void ShellModel::swipe(qreal velocity) {
  if (std::optional<int> target = swipeTarget(selectedIndex(), velocity)) select(*target);
}

void ShellModel::back() {
  if (backHandler_.handler) {
    // A copy: the handler may replace itself.
    const std::function<bool()> handler = backHandler_.handler;
    try {
      if (handler()) return;
    } catch (...) {
      // Recorded like any failure of an event handler; this Back does
      // nothing more.
      vpn_.core().errorLog().record("the Back handler", std::current_exception());
      return;
    }
  }
  if (router_.location() != QLatin1String(route::kHome)) {
    goTo(QString::fromLatin1(route::kHome));
    return;
  }
  // The home screen guards Back while the tunnel is up for this account: a
  // tunnel that another account slot runs is shown as down there, and Back
  // leaves as usual.
  const AsyncValue<VpnState>& status = vpn_.vpnStatus().get();
  const bool up = status.value && (*status.value == VpnState::connected || *status.value == VpnState::connecting);
  const std::optional<std::string> owner = AccountSlots(vpn_.settings().settingsStore()).getVpnOwnerSlot();
  const bool otherSlots = owner.has_value() && *owner != vpn_.settings().activeSlotId().get();
  if (up && !otherSlots) {
    vpn_.core().runDetached(vpn_.core().vpnPlatformChannel().moveToBackground(),
                            "sending the window to the background");
  } else if (hooks_.leaveApplication) {
    hooks_.leaveApplication();
  }
}

}  // namespace ql
