#pragma once
// The folder launcher ("launcher_"): one green folder button per account; a
// tap unfolds five capture buttons above it (below it when the fifth would
// start above the work area): notes from the clipboard, screenshot, voice
// note, photo, screen recording. A tap on one sends its call for the
// account and folds them again; a second tap on the launcher folds them.
// The children can be dragged (their places are not kept); dragging the
// launcher leaves them where they are.

#include "host/overlays/tool_overlay.h"

#include <QPoint>

#include <string>
#include <vector>

namespace ql::host {

class FolderLauncherOverlay;

// The places of the launcher's children: upward from the button by `step`
// each (k = 1 to count), or downward when the last would start above
// `workAreaTop`.
std::vector<QPoint> PlaceLauncherChildren(QPoint buttonTopLeft, int step, int workAreaTop, int count);

// One unfolded child (index 0 to 4 in `kFolderLauncherChildren`).
class LauncherChildWindow : public OverlayButtonWindow {
 public:
  LauncherChildWindow(FolderLauncherOverlay& family, const ToolButtonWindow* parent, int index,
                      const OverlayMetrics& metrics, TimerSource& timers);
  int index() const { return index_; }
  const ToolButtonWindow* parentButton() const { return parent_; }

 protected:
  QImage paintLook() override;
  void onTap() override;

 private:
  FolderLauncherOverlay& family_;
  const ToolButtonWindow* parent_;
  const int index_;
};

class FolderLauncherOverlay : public ToolOverlay {
 public:
  FolderLauncherOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics);
  void unfold(ToolButton& button);
  void fold(ToolButton& button);

 protected:
  ToolLook lookOf(const ToolButton& button, bool pressed) const override;
  void tap(ToolButton& button) override;
  bool sameAccount(const ToolButton& button, const OverlayTarget& target) const override;

 private:
  friend class LauncherChildWindow;
  void childTapped(LauncherChildWindow& child);
};

// The glyph of each child, in the order of `kFolderLauncherChildren`.
ToolGlyph LauncherChildGlyph(int index);

}  // namespace ql::host
