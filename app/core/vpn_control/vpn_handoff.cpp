/*
 * Words the hand-off question from the stored account slots and, once it is confirmed, runs a stop
 * and then a fresh start through the controller.
 */
#include "app/core/vpn_control/vpn_handoff.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/settings/settings_store.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/l10n/app_localizations.h"

namespace ql {

HandoffDialogTexts handoffDialogTexts(const AppLocalizations& texts, SettingsStore& settings,
                                      const std::string& ownerClientId) {
  std::string name = ownerClientId;
  for (const AccountSlot& slot : AccountSlots(settings).listAccountSlots()) {
    if (slot.clientId == ownerClientId) {
      name = slot.display();
      break;
    }
  }
  return {texts.homeVpnHandoffTitle(), texts.homeVpnHandoffMessage(QString::fromStdString(name)), texts.commonCancel(),
          texts.homeVpnHandoffConfirm()};
}

QCoro::Task<bool> confirmAndHandoffVpn(HandoffDialog& dialog, const AppLocalizations& texts, SettingsStore& settings,
                                       VpnController& controller, std::string ownerClientId) {
  const std::optional<bool> answer = co_await dialog.ask(handoffDialogTexts(texts, settings, ownerClientId));
  // An empty answer also differs from true, so a dismissed dialog ends here as a cancel does, with
  // the tunnel untouched.
  if (answer != true) co_return false;
  // A failure thrown here skips the connect, so the new start is requested only after the
  // disconnect has completed.
  co_await controller.disconnect();
  ConnectOptions fresh;
  fresh.freshConfig = true;
  co_await controller.connect(fresh);
  co_return true;
}

}  // namespace ql
