#pragma once

// The dialog that moves the tunnel from the account slot that owns it to the
// active one. The dialog itself sits behind HandoffDialog: the screens give a
// window-backed one, tests a scripted one.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <string>

namespace ql {

class AppLocalizations;
class SettingsStore;
class VpnController;

struct HandoffDialogTexts {
  QString title;
  QString message;
  QString cancel;   // a text button that answers false
  QString confirm;  // a filled button that answers true
  bool operator==(const HandoffDialogTexts&) const = default;
};

// A modal question with two answers. True for confirm, false for cancel,
// none when the dialog was dismissed without an answer.
class HandoffDialog {
 public:
  virtual ~HandoffDialog() = default;
  virtual QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts texts) = 0;
};

// The dialog's texts in the catalogue's language; the owner is named by its
// account slot's display name, or by its raw client identifier when no slot
// of this computer has it.
HandoffDialogTexts handoffDialogTexts(const AppLocalizations& texts, SettingsStore& settings,
                                      const std::string& ownerClientId);

// Asks; on confirmation disconnects, connects again with a fresh
// configuration for the active slot (a failure of that connect reaches the
// caller) and returns true. Any other answer returns false.
QCoro::Task<bool> confirmAndHandoffVpn(HandoffDialog& dialog, const AppLocalizations& texts, SettingsStore& settings,
                                       VpnController& controller, std::string ownerClientId);

}  // namespace ql
