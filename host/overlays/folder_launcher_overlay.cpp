/*
 * Unfolds a column of capture buttons next to a launcher button and turns a tap on one of them
 * into a call for the launcher's account. A tap on the launcher alternates between `unfold`, which
 * creates the child windows and stores them in the button, and `fold`, which gives them up. A
 * child's tap comes back through `childTapped`, which finds the launcher by its window, sends the
 * call and folds the column last.
 */
#include "host/overlays/folder_launcher_overlay.h"

#include "host/bridge/desktop_bridge.h"
#include "host/bridge/tray_calls.h"

#include <QGuiApplication>
#include <QScreen>

#include <iterator>

namespace ql::host {
namespace {

const ToolKind kLauncherKind{kFolderLauncherOverlayClass,
                             "QuilFolderLauncher",
                             nullptr,
                             HintLayout::kLines,
                             "launcher_",
                             &OverlayMetrics::launcherColumnBottom,
                             &HostUiState::folderLauncher,
                             {OverlayGestureRules::Drag::kEitherAxis, 0, false}};

constexpr int kChildCount = static_cast<int>(std::size(kFolderLauncherChildren));

// The top of the work area of the screen the button is on.
int workAreaTop(const QRect& button) {
  // The centre decides for a button that straddles two screens; one that lies on none is measured
  // against the primary screen.
  const QScreen* screen = QGuiApplication::screenAt(button.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry().top() : 0;
}

}  // namespace

std::vector<QPoint> PlaceLauncherChildren(QPoint buttonTopLeft, int step, int workAreaTop, int count) {
  // With a step of 60, five children and a work area from 0, a button at y = 400 puts its last
  // child at 100 and goes up; at y = 200 the last would be at -100, so they run down from 260 to
  // 500. A last child exactly at the work area's top still goes up.
  const bool down = buttonTopLeft.y() - count * step < workAreaTop;
  std::vector<QPoint> out;
  for (int k = 1; k <= count; ++k) {
    out.emplace_back(buttonTopLeft.x(), buttonTopLeft.y() + (down ? k * step : -k * step));
  }
  return out;
}

ToolGlyph LauncherChildGlyph(int index) {
  // The order must follow `kFolderLauncherChildren`, and a child added there needs a glyph here,
  // because the index is not checked.
  static constexpr ToolGlyph kGlyphs[] = {ToolGlyph::kClipboard, ToolGlyph::kScreenFrame, ToolGlyph::kMicrophone,
                                          ToolGlyph::kCamera, ToolGlyph::kRecordRing};
  return kGlyphs[index];
}

LauncherChildWindow::LauncherChildWindow(FolderLauncherOverlay& family, const ToolButtonWindow* parent, int index,
                                         const OverlayMetrics& metrics, TimerSource& timers)
    : OverlayButtonWindow(kFolderLauncherChildClass, QStringLiteral("QuilFolderChild"), metrics,
                          {OverlayGestureRules::Drag::kEitherAxis, 0, false}, timers),
      family_(family),
      parent_(parent),
      index_(index) {}

QImage LauncherChildWindow::paintLook() {
  return DrawToolButton(metrics(), ToolLook{kToolGreen, LauncherChildGlyph(index_)});
}

void LauncherChildWindow::onTap() { family_.childTapped(*this); }

FolderLauncherOverlay::FolderLauncherOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics)
    : ToolOverlay(bridge, timers, metrics, kLauncherKind) {}

ToolLook FolderLauncherOverlay::lookOf(const ToolButton&, bool) const {
  return ToolLook{kToolGreen, ToolGlyph::kFolderPerson};
}

// A changed path makes it a different account here, even when the base class sees the same one.
bool FolderLauncherOverlay::sameAccount(const ToolButton& b, const OverlayTarget& t) const {
  return ToolOverlay::sameAccount(b, t) && b.path == t.path;
}

void FolderLauncherOverlay::tap(ToolButton& b) {
  if (b.expanded) {
    fold(b);
  } else {
    unfold(b);
  }
}

void FolderLauncherOverlay::unfold(ToolButton& b) {
  b.children.clear();
  const QRect button = b.window->geometry();
  const int step = metrics().toScreen(metrics().buttonSize + metrics().buttonGap);
  const std::vector<QPoint> places = PlaceLauncherChildren(button.topLeft(), step, workAreaTop(button), kChildCount);
  for (int i = 0; i < kChildCount; ++i) {
    b.children.emplace_back(new LauncherChildWindow(*this, b.window.get(), i, metrics(), timers()));
    b.children.back()->showAt(places[static_cast<std::size_t>(i)]);
  }
  b.expanded = true;
}

void FolderLauncherOverlay::fold(ToolButton& b) {
  // A child folded by its own tap goes once its event is over.
  std::vector<OverlayWindowPtr<OverlayButtonWindow>> gone = std::move(b.children);
  // The button already counts as folded, with no children, when `gone` destroys the windows on
  // return.
  b.children.clear();
  b.expanded = false;
}

void FolderLauncherOverlay::childTapped(LauncherChildWindow& child) {
  ToolButton* parent = find(child.parentButton());
  if (parent == nullptr) return;
  const LauncherChild& what = kFolderLauncherChildren[child.index()];
  // Only the call matters here: the voice and recording buttons keep their
  // own state.
  FolderLauncherAction(bridge(), what.method, what.action, parent->clientId, [](bool) {});
  // This comes last because it gives up `child`, which is still inside its own release event.
  fold(*parent);
}

}  // namespace ql::host
