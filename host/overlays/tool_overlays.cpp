/*
 * Defines five of the tool families and the holder that drives all seven. A change notice makes
 * the holder sync each family, which builds or refreshes its buttons; gestures then come back to
 * tap, doubleClick, longPress or rightClick and leave as bridge actions carrying the account's
 * client identifier. Handlers that finish later copy that identifier instead of keeping the
 * button, because a sync may replace the list meanwhile. Voice also keeps state across replies and
 * counts generations to drop late ones.
 */
#include "host/overlays/tool_overlays.h"

#include "host/bridge/desktop_bridge.h"
#include "host/bridge/tray_calls.h"
#include "host/tray/popup_menu.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStyleHints>

namespace ql::host {
namespace {

using Drag = OverlayGestureRules::Drag;

// ToolOverlay keeps a reference to its kind, so these constants must live as long as the program.
// The null hint class makes hoverEnter return before it starts the timer. The prefix is part of
// the key for saved positions: changing it would orphan the places users have chosen.
const ToolKind kRemoteKind{kRemoteOverlayClass,
                           "QuilRemote",
                           nullptr,
                           HintLayout::kLines,
                           "fs_",
                           &OverlayMetrics::remoteColumnBottom,
                           &HostUiState::remote,
                           {Drag::kEitherAxis, 0, false}};
// The one kind here with a hold time, matching PhotoOverlay, which alone in this group handles
// longPress and doubleClick.
const ToolKind kPhotoKind{kPhotoOverlayClass,
                          "QuilPhoto",
                          "QuilPhotoOverlayHint",
                          HintLayout::kLines,
                          "photo_",
                          &OverlayMetrics::photoColumnBottom,
                          &HostUiState::photo,
                          {Drag::kEitherAxis, kToolLongPressMs, true}};
const ToolKind kNotesKind{kNotesOverlayClass,
                          "QuilNotes",
                          "QuilNotesOverlayHint",
                          HintLayout::kLines,
                          "notes_",
                          &OverlayMetrics::notesColumnBottom,
                          &HostUiState::notes,
                          {Drag::kEitherAxis, 0, false}};
const ToolKind kVoiceKind{kVoiceOverlayClass,
                          "QuilVoice",
                          "QuilVoiceOverlayHint",
                          HintLayout::kLines,
                          "voice_",
                          &OverlayMetrics::voiceColumnBottom,
                          &HostUiState::voice,
                          {Drag::kEitherAxis, 0, false}};
const ToolKind kTextNoteKind{kTextNoteOverlayClass,
                             "QuilTextNote",
                             "QuilTextNoteOverlayHint",
                             HintLayout::kLines,
                             "textnote_",
                             &OverlayMetrics::textNoteColumnBottom,
                             &HostUiState::textNote,
                             {Drag::kEitherAxis, 0, false}};

ToolLook green(ToolGlyph glyph) { return ToolLook{kToolGreen, glyph}; }

}  // namespace

// ---- remote access ----

std::vector<TrayMenuItem> RemoteMenuItems(const ToolButton& b) {
  // The numbers 1 to 3 index kActions in showRemoteMenu, so both must change together. The last
  // field enables the item: with running false, item 3 is greyed whatever remote says.
  return {
      {TrayMenuItem::kCommand, 1, "Открыть программу", true},
      {TrayMenuItem::kCommand, 2, b.running ? "Отключить доступ по сети" : "Включить доступ по сети", true},
      {TrayMenuItem::kCommand, 3, b.remote ? "Отключить доступ по миру" : "Доступ по миру", b.running},
  };
}

RemoteOverlay::RemoteOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics)
    : ToolOverlay(bridge, timers, metrics, kRemoteKind) {}

// The menu's callback captures this family, so the menu must not outlive it. The QPointer is null
// if the menu has already gone, and deleting null does nothing.
RemoteOverlay::~RemoteOverlay() { delete menu_.data(); }

ToolLook RemoteOverlay::lookOf(const ToolButton& b, bool) const {
  return ToolLook{b.running ? kToolGreen : kToolBlue, ToolGlyph::kGlobe};
}

// The colour is not changed here; it follows when a later sync brings a new running value through
// refresh.
void RemoteOverlay::tap(ToolButton& b) {
  b.window->showPressedLook();
  RemoteOverlayAction(bridge(), "fsToggle", b.clientId);
}

void RemoteOverlay::rightClick(ToolButton& b) { showRemoteMenu(b); }

// The old flags are compared before they are overwritten. The stored values feed lookOf and the
// next menu.
bool RemoteOverlay::refresh(ToolButton& b, const OverlayTarget& t) {
  const bool changed = b.running != t.running || b.remote != t.remote;
  b.running = t.running;
  b.remote = t.remote;
  return changed;
}

// An earlier menu is deleted first, so the family has at most one. The identifier is captured by
// value because the button may be rebuilt while the menu is open.
void RemoteOverlay::showRemoteMenu(const ToolButton& b) {
  delete menu_.data();
  menu_ = PopupMenu(
      RemoteMenuItems(b),
      [this, clientId = b.clientId](int item) {
        // Index 0 is a filler, so item numbers index directly: item 2 sends "fsToggle".
        static constexpr const char* kActions[] = {"", "open", "fsToggle", "remoteToggle"};
        if (item >= 1 && item <= 3) RemoteOverlayAction(bridge(), kActions[item], clientId);
      },
      QCursor::pos());
}

// ---- photo ----

PhotoOverlay::PhotoOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics)
    : ToolOverlay(bridge, timers, metrics, kPhotoKind) {}

ToolLook PhotoOverlay::lookOf(const ToolButton&, bool) const { return green(ToolGlyph::kCamera); }

// With an interval of 400 ms, a lone click at 0 shoots at 400. If a second click comes at 250,
// doubleClick stops the timer and shoots at once, so either way one shot is sent.
void PhotoOverlay::tap(ToolButton& b) {
  b.window->showPressedLook();
  // A second click may still come: it would make this a double click.
  b.clickTimer->start(QGuiApplication::styleHints()->mouseDoubleClickInterval(),
                      [this, clientId = b.clientId] { PhotoOverlayAction(bridge(), "shoot", clientId); });
}

void PhotoOverlay::doubleClick(ToolButton& b) {
  // Must come before the timer runs out, or the first click's pending shot would be sent as well.
  b.clickTimer->stop();
  b.window->showPressedLook();
  PhotoOverlayAction(bridge(), "shoot", b.clientId);
}

// Sends its command at once: no second click has to be ruled out.
void PhotoOverlay::longPress(ToolButton& b) {
  b.window->showPressedLook();
  PhotoOverlayAction(bridge(), "scan", b.clientId);
}

// ---- notes and text note ----

NotesOverlay::NotesOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics)
    : ToolOverlay(bridge, timers, metrics, kNotesKind) {}

ToolLook NotesOverlay::lookOf(const ToolButton&, bool) const { return green(ToolGlyph::kClipboard); }

void NotesOverlay::tap(ToolButton& b) {
  b.window->showPressedLook();
  NotesOverlayAction(bridge(), b.clientId);
}

TextNoteOverlay::TextNoteOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics)
    : ToolOverlay(bridge, timers, metrics, kTextNoteKind) {}

ToolLook TextNoteOverlay::lookOf(const ToolButton&, bool) const { return green(ToolGlyph::kPage); }

void TextNoteOverlay::tap(ToolButton& b) {
  b.window->showPressedLook();
  TextNoteOverlayAction(bridge(), b.clientId);
}

// ---- voice ----

VoiceOverlay::VoiceOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics)
    : ToolOverlay(bridge, timers, metrics, kVoiceKind) {}

// Red follows the button's recording flag, which is set from the reply in recorded and not by the
// tap itself.
ToolLook VoiceOverlay::lookOf(const ToolButton& b, bool) const {
  return ToolLook{b.recording ? kToolRed : kToolGreen, ToolGlyph::kMicrophone};
}

// The same action starts and stops a note, and its reply says which state now holds. A tap on the
// recording account's own button passes the check, which is how a note is stopped.
void VoiceOverlay::tap(ToolButton& b) {
  // One account records at a time: the others' buttons wait for it.
  if (recordingAccount_ != 0 && recordingAccount_ != b.n) return;
  b.window->showPressedLook();
  VoiceOverlayAction(bridge(), b.clientId,
                     [this, alive = lifetime(), generation = generation_, n = b.n, clientId = b.clientId](bool on) {
                       // The lifetime must be tested first, since generation_ is a member of the
                       // family that may be gone. A tap sent at generation 3 whose buttons were
                       // then hidden finds 4 here, and its reply is dropped.
                       if (alive.expired() || generation != generation_) return;
                       recorded(n, clientId, on);
                     });
}

// Brings all buttons in line with one reply and repaints those whose flag changes. When account 2
// starts, its button turns true and is painted; the others already hold false and are skipped.
void VoiceOverlay::recorded(int n, const std::string& clientId, bool recording) {
  recordingAccount_ = recording ? n : 0;
  // Kept so that beforeHide can stop the note without looking for the button.
  recordingClientId_ = recording ? clientId : std::string();
  for (ToolButton& b : buttonsForUpdate()) {
    const bool mine = recording && b.n == recordingAccount_;
    if (b.recording == mine) continue;
    b.recording = mine;
    paintOverlayButton(b);
  }
}

void VoiceOverlay::beforeHide() {
  // Raised even when nothing is recording, so a reply still on its way cannot mark a button made
  // later.
  ++generation_;
  // The action is a toggle: sent with no note running, it would start one.
  if (recordingAccount_ == 0) return;
  // The buttons go: the note they started must not run on unseen.
  VoiceOverlayAction(bridge(), recordingClientId_, [](bool) {});
  // Cleared here because the empty callback ignores the reply.
  recordingAccount_ = 0;
  recordingClientId_.clear();
}

// ---- all of them ----

ToolOverlays::ToolOverlays(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics,
                           ScreenshotServices screenshots)
    : remote_(std::make_unique<RemoteOverlay>(bridge, timers, metrics)),
      photo_(std::make_unique<PhotoOverlay>(bridge, timers, metrics)),
      notes_(std::make_unique<NotesOverlay>(bridge, timers, metrics)),
      voice_(std::make_unique<VoiceOverlay>(bridge, timers, metrics)),
      textNote_(std::make_unique<TextNoteOverlay>(bridge, timers, metrics)),
      folderLauncher_(std::make_unique<FolderLauncherOverlay>(bridge, timers, metrics)),
      screenshot_(std::make_unique<ScreenshotOverlay>(bridge, timers, metrics, std::move(screenshots))) {
  // Subscribed after the families exist, because the callback walks all of them.
  changes_ = bridge.uiChanges().subscribe([this](UiChange what) {
    if (what == UiChange::kOverlays) sync();
  });
  // Picks up whatever state was set before the subscription.
  sync();
}

// The subscription is dropped before the families are destroyed, so no notice runs sync over dead
// ones.
ToolOverlays::~ToolOverlays() { changes_.reset(); }

// The pointers are borrowed; the holder keeps ownership, so they are good only while it lives.
std::vector<ToolOverlay*> ToolOverlays::all() {
  return {remote_.get(),   photo_.get(),          notes_.get(),     voice_.get(),
          textNote_.get(), folderLauncher_.get(), screenshot_.get()};
}

// Every family is synced on any overlay change; one whose accounts are unchanged keeps its buttons
// in place.
void ToolOverlays::sync() {
  for (ToolOverlay* o : all()) o->sync();
}

}  // namespace ql::host
