#pragma once

#include "app/core/vpn_control/vpn_handoff.h"

#include <QPointer>
#include <QWidget>

namespace ql {

// The hand-off question as a modal message box over `parent`: the texts as
// plain text (an account label never becomes markup), the confirm button
// the default one, Escape or closing the window answering cancel. When the
// parent window or the box is destroyed while the question is open, it ends
// with no answer.
class WindowHandoffDialog final : public HandoffDialog {
 public:
  explicit WindowHandoffDialog(QWidget* parent) : parent_(parent) {}
  QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts texts) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace ql
