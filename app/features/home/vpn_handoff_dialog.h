#pragma once

#include "app/core/vpn_control/vpn_handoff.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>

namespace ql {

// The hand-off question as the kit's modal dialog over a view, or over a
// page (made in the page's context and owned by it): the texts as plain
// text (an account label never becomes markup), the confirming button with
// the initial focus, awaited without a nested event loop. Cancel answers
// false, confirm true; Escape, a press outside or the view (the page)
// going answer nothing.
class WindowHandoffDialog final : public HandoffDialog {
 public:
  explicit WindowHandoffDialog(QQuickWidget* view) : view_(view) {}
  explicit WindowHandoffDialog(QQuickItem* page) : page_(page), overPage_(true) {}
  QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts texts) override;

 private:
  QPointer<QQuickWidget> view_;
  QPointer<QQuickItem> page_;
  bool overPage_ = false;
};

}  // namespace ql
