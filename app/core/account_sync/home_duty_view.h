#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <string>

namespace ql {

class HandoffDialog;

// What the home screen's duties need of the screen itself. The home
// screen implements it; it outlives the duties' objects made over it.
class HomeDutyView {
 public:
  virtual ~HomeDutyView() = default;

  // Whether the home screen is still shown. Work that waited checks it
  // again before it touches the screen, and otherwise stops quietly.
  virtual bool shown() const = 0;
  // Replaces the shown snack bar with one holding the text.
  virtual void showSnackBar(const QString& text) = 0;
  virtual void hideSnackBar() = 0;
  // Goes to a page of the shell ("/quick-settings").
  virtual void goTo(const QString& route) = 0;
  // The full-page folder picker over the shared root folder, told how many
  // items arrive and whether hidden folders show: the chosen folder (the
  // root or a folder inside it), none when it was closed without a choice.
  virtual QCoro::Task<std::optional<std::string>> pickShareFolder(std::string root, int itemCount, bool showHidden) = 0;
  // The window's question before the tunnel moves from another account.
  virtual HandoffDialog& handoffDialog() = 0;
};

}  // namespace ql
