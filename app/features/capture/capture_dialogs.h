#pragma once

#include "app/core/capture/quick_capture.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QQuickWidget>
#include <QString>

#include <functional>
#include <optional>

namespace ql {

// The capture tools that open over the window: the text-note editor and
// the web-link prompt. They need the view the shell shows in; until it is
// set (and once it is gone) they answer nothing at once.
class CaptureDialogs final : public TextNoteComposer {
 public:
  using Now = std::function<QDateTime()>;

  explicit CaptureDialogs(Now now = {});

  void setView(QQuickWidget* view) { view_ = view; }

  // The editor over the whole window: the note, or none when the user left.
  QCoro::Task<std::optional<TextNote>> composeTextNote() override;

  // Asks for a web address: the address as a shortcut stores it (https://
  // put in front when no scheme was typed), or none when the user
  // cancelled, typed nothing, or typed something other than an http(s)
  // address.
  QCoro::Task<std::optional<QString>> promptWebUrl();

 private:
  QPointer<QQuickWidget> view_;
  Now now_;
};

}  // namespace ql
