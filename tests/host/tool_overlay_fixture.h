#pragma once
// The tool overlays as the application drives them through "quilvpn/vpn",
// on the offscreen platform with hand-moved timers and a screen of the
// test's own. The "quilvpn/tray" side records every call and plays the
// application's recordings: "voiceToggle" and "recordToggle" start one for
// their account when none runs, stop it when it is that account's, leave
// another account's running, and answer whether one runs afterwards.

#include "app/core/state/timer_source.h"
#include "host/overlays/overlay_placement.h"
#include "host/overlays/screen_capture.h"
#include "host/overlays/tool_overlays.h"
#include "tests/host/overlay_test_support.h"
#include "tests/host/recording_icon_host.h"
#include "tests/host/vpn_channel_fixture.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ql::host::test {

// A screen showing part of a tall page; the wheel moves the part shown.
class FakeScreen : public ScreenCapture {
 public:
  QImage page;
  int viewHeight = 0;
  int top = 0;
  int rowsPerNotch = 60;
  bool broken = false;
  std::vector<QPoint> scrolledAt;
  // The host's floating windows visible at each capture.
  std::vector<int> visibleAtCapture;

  QImage captureScreen() override {
    int visible = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->objectName().startsWith("Quil")) ++visible;
    }
    visibleAtCapture.push_back(visible);
    if (broken || page.isNull()) return {};
    return page.copy(0, top, page.width(), viewHeight);
  }
  void scrollDown(QPoint at, int notches) override {
    scrolledAt.push_back(at);
    top = std::min(top + notches * rowsPerNotch, page.height() - viewHeight);
  }
};

inline channel::ChannelValue toolTarget(int n, const std::string& id, const std::string& path = {},
                                        bool running = false, bool remote = false) {
  return channel::channelMap({{"n", n}, {"clientId", id}, {"path", path}, {"running", running}, {"remote", remote}});
}

class ToolOverlayFixture : public ::testing::Test {
 protected:
  ToolOverlayFixture() : timers(clock) {
    settings = MakeIniHostSettings(home.tmp.file("config/host.ini"));
    BridgeServices s;
    s.helper.socketPath = home.tmp.file("runtime/none.sock");
    s.trayHost = [st = std::make_shared<RecordingIconHost::State>()] {
      return std::make_unique<RecordingIconHost>(st);
    };
    s.timers = &timers;
    s.settings = settings.get();
    s.overlayMetrics = &metrics;
    s.screenshots.capture = &screen;
    s.screenshots.warn = [this](const QString& text) { warnings.push_back(text.toStdString()); };
    s.screenshots.now = [this] { return now; };
    f = std::make_unique<VpnChannelFixture>(std::move(s));
    f->tray->setMethodCallHandler([this](const channel::MethodCall& c, std::unique_ptr<channel::MethodResult> r) {
      calls.push_back(c.method + " " + channel::describe(c.arguments));
      if (c.method != "voiceToggle" && c.method != "recordToggle") {
        r->success();
        return;
      }
      const channel::ChannelValue* id = c.arguments.find("clientId");
      const std::string account = id != nullptr && id->is<std::string>() ? *id->get<std::string>() : std::string();
      auto it = recording.find(c.method);
      if (it == recording.end()) {
        recording[c.method] = account;
      } else if (it->second == account) {
        recording.erase(it);
      }
      r->success(recording.contains(c.method));
    });
  }
  ~ToolOverlayFixture() override { f.reset(); }

  void set(const std::string& method, channel::ChannelList targets, int accounts = 1, bool enabled = true,
           const std::string& hint = {}) {
    ASSERT_EQ(
        f->call(method,
                channel::channelMap(
                    {{"enabled", enabled}, {"accounts", accounts}, {"hint", hint}, {"targets", std::move(targets)}}))
            .describe(),
        "ok null");
  }
  ToolOverlays& overlays() { return f->bridge->overlays(); }
  // Lets posted channel calls and their replies arrive.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  std::vector<QPoint> places(const ToolOverlay& o) {
    std::vector<QPoint> out;
    for (const auto& b : o.buttons()) out.push_back(b.window->pos());
    return out;
  }
  // The column's first place of a family with that bottom offset.
  QPoint columnStart(int bottom) {
    const QRect work = ScreenLayout::current().primaryWorkArea;
    return QPoint(work.x() + work.width() - 24 - 52, work.y() + work.height() - bottom - 52);
  }
  static QColor fill(const QWidget* w) { return static_cast<const OverlayButtonWindow*>(w)->look().pixelColor(8, 26); }
  void tap(QWidget* w) {
    pressAndMove(w, 0, 0);
    settle();
  }
  void doubleClick(QWidget* w) {
    const QPoint c = w->geometry().center();
    sendMouse(w, QEvent::MouseButtonPress, c);
    sendMouse(w, QEvent::MouseButtonRelease, c);
    sendMouse(w, QEvent::MouseButtonDblClick, c);
    sendMouse(w, QEvent::MouseButtonRelease, c);
    settle();
  }
  void hold(QWidget* w, qint64 ms) {
    pressAndMove(w, 0, 0, false);
    timers.advance(ms);
    settle();
  }
  void release(QWidget* w) {
    sendMouse(w, QEvent::MouseButtonRelease, w->geometry().center());
    settle();
  }

  PrivateHome home;
  const OverlayMetrics metrics = OverlayMetrics::forDpi(96);
  ManualClock clock;
  ManualTimerSource timers;
  FakeScreen screen;
  std::vector<std::string> warnings;
  QDateTime now{QDate(2026, 3, 5), QTime(14, 7, 9)};
  std::unique_ptr<HostSettings> settings;
  std::unique_ptr<VpnChannelFixture> f;
  std::vector<std::string> calls;
  std::map<std::string, std::string> recording;
  const QColor green{32, 120, 64}, blue{30, 136, 229}, red{229, 57, 53};
};

}  // namespace ql::host::test
