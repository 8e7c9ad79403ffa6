/*
 * Gives tests a tray bridge whose tools can be scripted and whose effects can be read back. A
 * tool's public fields either set its next answer or record what it was asked, and none of the
 * tools touches a real device or file. The fixture seeds the slots, builds the bridge on first use
 * and sends the window hooks into two lists, one for message texts and one for the order of window
 * actions. The bridge points to the tools and the hooks point to the fixture, so the bridge has to
 * be destroyed first.
 */
#pragma once

// The tray bridge over a session of the tests (temporary preferences,
// in-memory secure store, the fake host, recording file servers) with two
// account slots, recording capture tools and recorded window hooks.

#include "app/core/settings/settings_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/tray/tray_bridge.h"
#include "tests/app/core/session/session_fixture.h"

#include <QDir>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

// Each call takes one queued answer. An empty queue answers like an empty entry, as if the editor
// were closed without a note.
class RecordingComposer final : public TextNoteComposer {
 public:
  QCoro::Task<std::optional<TextNote>> composeTextNote() override {
    ++opened;
    std::optional<TextNote> next;
    if (!notes.empty()) {
      next = notes.front();
      notes.pop_front();
    }
    co_return next;
  }
  std::deque<std::optional<TextNote>> notes;
  int opened = 0;
};

// The slot is optional, so a recording started with an empty slot id still counts as running.
class RecordingVoice final : public VoiceNoteRecorder {
 public:
  bool isRecording() const override { return slot_.has_value(); }
  std::string recordingSlot() const override { return slot_.value_or(""); }
  std::string lastError() const override { return error; }
  // Refused attempts are recorded too, so starts counts the requests, not the recordings.
  QCoro::Task<bool> start(std::string slot) override {
    starts.push_back(slot);
    if (!refuseWith.empty()) {
      error = refuseWith;
      co_return false;
    }
    slot_ = slot;
    co_return true;
  }
  // The recording ends even when the root is empty; only the returned path is then missing. No
  // file is written.
  QCoro::Task<std::optional<std::string>> stopAndSave(std::string root) override {
    saves.push_back(root);
    slot_.reset();
    std::optional<std::string> path;
    if (!root.empty()) path = root + "/#notes/voice.m4a";
    co_return path;
  }
  std::vector<std::string> starts;
  std::vector<std::string> saves;
  std::string refuseWith;  // "mic" or another error: the next starts fail
  std::string error;

 private:
  std::optional<std::string> slot_;
};

// The recording flag is public, so a test can begin in the middle of a recording.
class RecordingScreen final : public ScreenRecorder {
 public:
  bool isRecording() const override { return recording; }
  bool lastErrorLooksLikePermission() const override { return permissionRefused; }
  QCoro::Task<std::optional<std::string>> start(std::string root) override {
    starts.push_back(root);
    std::optional<std::string> path;
    if (!failStart) {
      recording = true;
      path = root + "/#notes/screen.mp4";
    }
    co_return path;
  }
  QCoro::Task<std::optional<std::string>> stop() override {
    ++stops;
    recording = false;
    // A fixed path, whatever root the recording was started with.
    std::optional<std::string> path = std::string("/r/#notes/screen.mp4");
    co_return path;
  }
  bool recording = false;
  bool failStart = false;
  bool permissionRefused = false;
  std::vector<std::string> starts;
  int stops = 0;
};

class RecordingClipboard final : public ClipboardNotes {
 public:
  QCoro::Task<int> saveClipboardToNotes(std::string root, std::string image, std::string text) override {
    calls.push_back(root + "|" + image + "|" + text);
    // Thrown inside the coroutine, so it surfaces where the task is awaited, after the call has
    // been recorded.
    if (fail) throw std::runtime_error("clipboard busy");
    co_return items;
  }
  std::vector<std::string> calls;
  int items = 0;
  bool fail = false;
};

class RecordingCamera final : public PhotoCapture {
 public:
  QCoro::Task<int> shoot(std::string root) override {
    roots.push_back(root);
    co_return photos;
  }
  std::vector<std::string> roots;
  int photos = 0;
};

class TrayTest : public SessionTest {
 public:
  TrayTest() {
    seedSlots({"slot-a", "slot-b"}, "slot-a");
    // Messages in English, whatever the machine's language.
    (void)prefs_->setString("quilvpn.app.locale.v1", "en");
  }
  ~TrayTest() override {
    // Pending callbacks run while the bridge still exists. It is then released by hand, before the
    // tools it points to and the base class's session go.
    spinTurns(10);
    bridge_.reset();
  }

  // The bridge, made on first use with the recording tools and hooks.
  TrayBridge& bridge() {
    if (!bridge_) {
      TrayBridgeOptions o;
      // The tools are given by position, so their order must match the fields of the options. The
      // null entry leaves that tool out.
      o.tools = {&composer, &voice, &screen, &clipboard, nullptr, &camera};
      o.lockApp = [this] { events.push_back("lock"); };
      bridge_ = std::make_unique<TrayBridge>(session(), std::move(o));
      bridge_->setView(viewHooks());
      // Lets the bridge's first pushes go out, so they are not mixed with the effects of a later
      // call.
      spinTurns(10);
    }
    return *bridge_;
  }

  // The hooks capture the fixture and read its fields when they are called, so a bridge given them
  // must not outlive it.
  TrayViewHooks viewHooks() {
    TrayViewHooks v;
    v.hasPages = [this] { return pagesShown; };
    v.showSnackBar = [this](const QString& text) { snacks.push_back(text.toStdString()); };
    v.goToFolderBrowser = [this] { events.push_back("folder"); };
    v.forceRedraw = [this] { events.push_back("redraw"); };
    return v;
  }

  // Gives a slot's recording file server a root folder.
  void setRoot(const std::string& slot, const std::string& root) {
    // Asked for first because server(slot) is used below without a null check and gives null for a
    // slot that has no file server. The state is copied and only its root changed, which keeps the
    // rest.
    FileServerControl& c = session().fileServers().controller(slot);
    FileServerState s = c.state();
    s.config.rootPath = root;
    server(slot)->setState(s);
  }

  HostOutcome call(const QString& method, QVariantMap args = {}) {
    // Called for its effect: the bridge must exist to answer the host's call.
    bridge();
    return ql::test::waitFor(host_.callApp(method, std::move(args)));
  }

  void pushStatus(const QString& word) {
    // Reading the status makes the session subscribe to the host. The push waits for that
    // listener, since a word sent earlier would reach nobody.
    session().vpn().vpnStatus();
    ASSERT_TRUE(spinUntil([&] { return host_.statusListeners() > 0; }));
    host_.pushStatus(word);
    // Returns once the session holds the state for this word, so the next step does not act on the
    // old one.
    ASSERT_TRUE(spinUntil([&] {
      const auto& v = session().vpn().vpnStatus().get().value;
      return v && *v == vpnStateFromWord(word);
    }));
  }

  FakeHost& host() { return host_; }
  // A server list as the secure store holds it (before anything loaded it).
  void storeServerList(const std::string& text) { secure_.put(std::string(ServerRepository::kStorageKey), text); }
  SettingsStore& repo() { return session().settings().settingsStore(); }
  using SessionTest::server;
  using SessionTest::session;
  // Only builds the path; the folder itself is left for the test to make.
  QString folder(const QString& name) { return QDir(dir_.path()).filePath(name); }

  RecordingComposer composer;
  RecordingVoice voice;
  RecordingScreen screen;
  RecordingClipboard clipboard;
  RecordingCamera camera;
  bool pagesShown = true;
  std::vector<std::string> snacks;
  std::vector<std::string> events;
  std::unique_ptr<TrayBridge> bridge_;
};

}  // namespace ql::test
