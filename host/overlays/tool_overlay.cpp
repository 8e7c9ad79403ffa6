/*
 * Keeps one family's buttons in step with its state and passes window gestures on to the family. A
 * sync either keeps the present buttons and refreshes them or drops them all and builds new ones.
 * Window events find their button by window pointer in the shared list, so a window that has left
 * the list reaches no tap, hold or click handler. One timer and one hint window serve the whole
 * family.
 */
#include "host/overlays/tool_overlay.h"

#include "host/bridge/desktop_bridge.h"
#include "host/overlays/overlay_placement.h"

#include <algorithm>

namespace ql::host {
namespace {

// How long the pointer rests on a button before its hint shows.
constexpr qint64 kHintDelayMs = 1000;

}  // namespace

ToolButtonWindow::ToolButtonWindow(ToolOverlay& family, const OverlayMetrics& metrics, TimerSource& timers)
    : OverlayButtonWindow(family.kind().windowClass, family.kind().title, metrics, family.kind().rules, timers),
      family_(family) {}

QImage ToolButtonWindow::paintLook() { return DrawToolButton(metrics(), family_.windowLook(*this)); }
void ToolButtonWindow::onPressed() { family_.pressed(*this); }
// A window that is no longer in the list answers false, so no hold is wanted for it.
bool ToolButtonWindow::wantsLongPress() const {
  const ToolButton* b = family_.find(this);
  return b != nullptr && family_.wantsLongPress(*b);
}
void ToolButtonWindow::onHoverEnter() { family_.hoverEnter(*this); }
void ToolButtonWindow::onHoverLeave() { family_.hoverLeave(*this); }
void ToolButtonWindow::onTap() {
  if (ToolButton* b = family_.find(this)) family_.tap(*b);
}
void ToolButtonWindow::onLongPress() {
  if (ToolButton* b = family_.find(this)) family_.longPress(*b);
}
void ToolButtonWindow::onDoubleClick() {
  if (ToolButton* b = family_.find(this)) family_.doubleClick(*b);
}
void ToolButtonWindow::onDragged() { family_.dragged(*this); }
void ToolButtonWindow::onRightClick() {
  if (ToolButton* b = family_.find(this)) family_.rightClick(*b);
}

ToolOverlay::ToolOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics,
                         const ToolKind& kind)
    : bridge_(bridge),
      timers_(timers),
      metrics_(metrics),
      kind_(kind),
      hoverTimer_(timers.makeTimer()),
      self_(std::make_shared<ToolOverlay*>(this)) {}

// Dropping self_ first makes every lifetime() handle expire, so a late reply does not touch a
// family that is going away. beforeHide is not called: the subclass part is already destroyed
// here.
ToolOverlay::~ToolOverlay() {
  // Teardown sends nothing: the windows and the hint just go.
  self_.reset();
  hoverTimer_->stop();
  hint_.reset();
  // The list is emptied before the windows die at the end of this scope, so an event raised by a
  // dying window finds no button.
  std::vector<ToolButton> gone = std::move(buttons_);
  buttons_.clear();
}

void ToolOverlay::sync() {
  // kind_.state is a pointer to member: it picks this family's own field out of the shared state.
  const OverlayState& state = bridge_.ui().*kind_.state;
  if (state.shown) {
    // Read when a hint is next shown; one already on screen keeps its old text.
    hintText_ = state.hint;
    showOverlayButtons(state.targets, state.accounts);
  } else {
    // Runs on every sync while the state is off, so beforeHide must bear repeated calls with no
    // buttons.
    hideOverlayButtons();
  }
}

bool ToolOverlay::sameAccount(const ToolButton& b, const OverlayTarget& t) const {
  return b.n == t.n && b.clientId == t.clientId;
}

void ToolOverlay::showOverlayButtons(const std::vector<OverlayTarget>& targets, int accounts) {
  // The sizes are compared first because std::equal would otherwise read past the end of buttons_.
  // Order counts: targets A, B against buttons B, A means a rebuild. The account count matters
  // because the badge depends on it.
  const bool same = targets.size() == buttons_.size() && accounts == accounts_ &&
                    std::equal(targets.begin(), targets.end(), buttons_.begin(),
                               [this](const OverlayTarget& t, const ToolButton& b) { return sameAccount(b, t); });
  if (same) {
    // The same accounts: a button the user dragged stays where it is.
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // Repainted only when the subclass reports a change.
      if (refresh(buttons_[i], targets[i])) paintOverlayButton(buttons_[i]);
    }
    return;
  }
  // A rebuild takes the full hide path, so beforeHide also runs when only the account list or
  // count changed.
  hideOverlayButtons();
  accounts_ = accounts;
  if (targets.empty()) return;

  // saved, places and targets share one index.
  std::vector<std::optional<QPoint>> saved;
  for (const OverlayTarget& t : targets) {
    saved.push_back(LoadOverlayPosition(bridge_.settings(), kind_.positionPrefix, t.clientId));
  }
  const std::vector<QPoint> places =
      PlaceOverlayColumn(saved, ScreenLayout::current(), OverlayColumn::of(metrics_, metrics_.*kind_.columnBottom));
  buttons_.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    ToolButton b;
    b.n = targets[i].n;
    b.clientId = targets[i].clientId;
    b.path = targets[i].path;
    b.running = targets[i].running;
    b.remote = targets[i].remote;
    b.window.reset(new ToolButtonWindow(*this, metrics_, timers_));
    b.clickTimer = timers_.makeTimer();
    buttons_.push_back(std::move(b));
    // Painted once it is in the list, so it knows its account.
    buttons_.back().window->showAt(places[i]);
  }
}

void ToolOverlay::hideOverlayButtons() {
  dropHint();
  // Runs while the buttons are still listed, so a subclass can still reach them.
  beforeHide();
  // Each window is retired first: a window deleted later (it is inside one
  // of its own events) reports nothing more.
  std::vector<ToolButton> gone = std::move(buttons_);
  buttons_.clear();
  gone.clear();
}

void ToolOverlay::paintOverlayButton(ToolButton& button) {
  if (button.window) button.window->repaintLook();
}

// lookOf may ignore the pressed flag, since it is written into the look afterwards. With accounts_
// at 1 the badge is 0; with accounts_ at 3 the button of account 2 gets badge 2.
ToolLook ToolOverlay::windowLook(const ToolButtonWindow& window) {
  const ToolButton* b = find(&window);
  if (b == nullptr) return ToolLook{};
  ToolLook look = lookOf(*b, window.pressedLook());
  look.pressed = window.pressedLook();
  look.badge = accounts_ >= 2 ? b->n : 0;
  return look;
}

// The pointer leads into buttons_ and dangles once the list is rebuilt or hidden, so it must not
// be kept across calls.
ToolButton* ToolOverlay::find(const OverlayButtonWindow* window) {
  auto it = std::find_if(buttons_.begin(), buttons_.end(),
                         [window](const ToolButton& b) { return b.window.get() == window; });
  return it == buttons_.end() ? nullptr : &*it;
}

void ToolOverlay::pressed(ToolButtonWindow&) { dropHint(); }

void ToolOverlay::hoverEnter(ToolButtonWindow& window) {
  if (kind_.hintClass == nullptr) return;
  // The window may be deleted during the delay; the QPointer then reads null.
  QPointer<ToolButtonWindow> w = &window;
  hoverTimer_->start(kHintDelayMs, [this, w] {
    if (w != nullptr && !w->retired()) showOverlayHint(*w);
  });
}

void ToolOverlay::hoverLeave(ToolButtonWindow&) { dropHint(); }

// The place is keyed by client identifier, not by account number, so it still fits after accounts
// are renumbered. The next rebuild loads it.
void ToolOverlay::dragged(ToolButtonWindow& window) {
  if (const ToolButton* b = find(&window)) {
    SaveOverlayPosition(bridge_.settings(), kind_.positionPrefix, b->clientId, window.pos());
  }
}

void ToolOverlay::showOverlayHint(ToolButtonWindow& window) {
  if (kind_.hintClass == nullptr || hintText_.empty()) return;
  hint_.reset();
  hint_ = std::make_unique<OverlayHintWindow>(QString::fromLatin1(kind_.hintClass), QString::fromStdString(hintText_),
                                              kind_.hintLayout, metrics_);
  hint_->showBeside(window.geometry());
}

// Stopping the timer cancels a hint still to come; the reset removes one already shown.
void ToolOverlay::dropHint() {
  hoverTimer_->stop();
  hint_.reset();
}

}  // namespace ql::host
