#pragma once

#include "app/core/capture/quick_capture.h"

#include <QDateTime>
#include <QImage>

#include <functional>

namespace ql {

// Screenshots of the desktop as the windowing system hands them out
// (QScreen::grabWindow of every screen, placed as the screens are): saved
// as a JPEG named by the local time ("2026-03-05_14-07-09.jpg", then
// " (2)" within the same second) in the root's "#notes", which is made when
// missing. Under X11 (Xvfb included) this is the whole desktop; a Wayland
// session hands out no picture, and the capture gives none.
class DesktopScreenShooter final : public ScreenShooter {
 public:
  using Grab = std::function<QImage()>;
  using Now = std::function<QDateTime()>;

  // `grab` and `now` replace the screens and the clock in tests.
  explicit DesktopScreenShooter(Grab grab = {}, Now now = {});

  QCoro::Task<std::optional<std::string>> capture(std::string rootFolder) override;

  // The picture of every screen at its place; a null image when there is
  // none (no screen, or nothing came back).
  static QImage grabDesktop();

 private:
  std::optional<std::string> captureNow(const std::string& rootFolder);

  Grab grab_;
  Now now_;
};

}  // namespace ql
