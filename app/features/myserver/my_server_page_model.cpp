/*
 * Builds the page's four part models over the same services and holds the open flags of its three
 * groups. The constructor reads the flags from the settings store and joins each part's channel to
 * the page's own, and the setters then update, store and announce a flag. Loading the servers'
 * state is left to refresh(), apart from construction.
 */
#include "app/features/myserver/my_server_page_model.h"

#include "app/core/own_servers/own_servers.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/own_servers/self_server_wg_controller.h"
#include "app/core/providers/settings_services.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"

namespace ql {

MyServerPageModel::MyServerPageModel(VpnServices& vpn, VpnController& controller, OwnServers& servers,
                                     OwnServerRoutes& routes, QObject* parent)
    : QObject(parent),
      vpn_(vpn),
      store_(vpn.settings().settingsStore()),
      connect_(vpn, controller, routes),
      client_(vpn, controller, routes),
      vless_(vpn.settings().core(), servers.vless(), routes),
      wg_(vpn.settings().core(), servers.wireGuard()) {
  clientOpen_ = store_.get(settings::kMyServerOpenClient);
  vlessOpen_ = store_.get(settings::kMyServerOpenVless);
  // A running server opens its group for this visit only; the stored flag is not changed by it.
  wgOpen_ = store_.get(settings::kMyServerOpenWg) || wg_.running();
  // What the parts ask shows on the page's one outlet.
  screen_.adopt(*connect_.screen());
  screen_.adopt(*client_.screen());
  screen_.adopt(*vless_.screen());
  screen_.adopt(*wg_.screen());
}

MyServerPageModel::~MyServerPageModel() = default;

void MyServerPageModel::setClientOpen(bool open) {
  // An unchanged value neither writes the setting nor signals, so a binding that echoes the flag
  // back ends here.
  if (open == clientOpen_) return;
  clientOpen_ = open;
  // Not awaited: the flag is only the next opening's.
  (void)store_.set(settings::kMyServerOpenClient, open);
  emit openChanged();
}

void MyServerPageModel::setVlessOpen(bool open) {
  if (open == vlessOpen_) return;
  vlessOpen_ = open;
  (void)store_.set(settings::kMyServerOpenVless, open);
  emit openChanged();
}

void MyServerPageModel::setWgOpen(bool open) {
  if (open == wgOpen_) return;
  wgOpen_ = open;
  (void)store_.set(settings::kMyServerOpenWg, open);
  emit openChanged();
}

void MyServerPageModel::refresh() {
  vless_.refresh();
  // The load is a coroutine and the QML caller cannot await it, so it runs detached.
  vpn_.settings().core().runDetached(wg_.load(), "MyServerPage.wg.load");
}

}  // namespace ql
