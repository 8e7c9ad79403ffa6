#pragma once

#include "app/core/vpn_control/vpn_handoff.h"

#include <QPointer>
#include <QQuickWidget>

namespace ql {

// The hand-off question as the kit's modal dialog over a view: the texts as
// plain text (an account label never becomes markup), the confirming button
// with the initial focus, awaited without a nested event loop. Cancel
// answers false, confirm true; Escape, a press outside or the view going
// answer nothing.
class WindowHandoffDialog final : public HandoffDialog {
 public:
  explicit WindowHandoffDialog(QQuickWidget* view) : view_(view) {}
  QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts texts) override;

 private:
  QPointer<QQuickWidget> view_;
};

}  // namespace ql
