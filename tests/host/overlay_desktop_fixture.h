#pragma once
// The host's floating buttons on a real X display: a private Xvfb, the
// overlay_probe harness as the host (its output parsed here), xdotool for
// the pointer.

#include "tests/helper_service/helper_process.h"
#include "tests/host/host_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/virtual_display.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ql::host::test {

using ql::helper::test::HelperProcess;
using ql::test::VirtualDisplay;

class OverlayDesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(display.name().empty()) << "Xvfb did not start"; }

  std::map<std::string, std::string> env() const {
    return {{"DISPLAY", display.name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.tmp.file("no-bus")},
            {"QUILVPN_LOG_DIR", home.tmp.file("log")},
            {"XDG_CONFIG_HOME", home.tmp.file("config")},
            {"XDG_RUNTIME_DIR", home.tmp.file("runtime")},
            {"XDG_STATE_HOME", home.tmp.file("state")},
            // As for the host program: the X libraries trip the sanitizer's
            // strict string checks and keep allocations to exit.
            {"ASAN_OPTIONS", "detect_leaks=0:strict_string_checks=0"}};
  }

  void startProbe(int accounts) {
    ASSERT_TRUE(
        probe.start({std::to_string(accounts), commands()}, env(), home.tmp.file("probe.txt"), "overlay_probe"));
    ASSERT_TRUE(ql::test::Eventually([&] { return said("ready"); })) << output();
  }
  std::string commands() const { return home.tmp.file("commands.txt"); }
  void command(const std::string& line) { std::ofstream(commands(), std::ios::app) << line << "\n"; }

  std::string output() const { return readFile(home.tmp.file("probe.txt")); }
  bool said(const std::string& line) const { return ("\n" + output()).find("\n" + line + "\n") != std::string::npos; }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(output());
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("call ")) out.push_back(line.substr(5));
    }
    return out;
  }
  // The last place reported for each button.
  std::map<std::string, QRect> buttons() const {
    std::map<std::string, QRect> out;
    std::istringstream in(output());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word, id;
      int x, y, w, h;
      if (words >> word >> id >> x >> y >> w >> h && word == "button") out[id] = QRect(x, y, w, h);
    }
    return out;
  }
  // The buttons on screen now: the last place reported for each, unless it
  // was reported hidden afterwards.
  std::map<std::string, QRect> visibleButtons() const {
    std::map<std::string, QRect> out;
    std::istringstream in(output());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word, id;
      int x, y, w, h;
      if (!(words >> word >> id)) continue;
      if (word == "hidden") out.erase(id);
      if (word == "button" && words >> x >> y >> w >> h) out[id] = QRect(x, y, w, h);
    }
    return out;
  }
  // Clicks the left button in the middle of the box, `times` times in a row
  // (two make a double click).
  void click(const QRect& box, int times = 1) {
    std::vector<std::string> args = moveTo(box.center());
    args.insert(args.end(), {"click", "--repeat", std::to_string(times), "--delay", "80", "1"});
    xdotool(args);
  }
  // The items of the menu shown last.
  std::map<int, QRect> items() const {
    std::string text = "\n" + output();
    const auto last = text.rfind("\nmenu\n");
    if (last == std::string::npos) return {};
    std::map<int, QRect> out;
    std::istringstream in(text.substr(last));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word;
      int id, x, y, w, h;
      if (words >> word >> id >> x >> y >> w >> h && word == "item") out[id] = QRect(x, y, w, h);
    }
    return out;
  }
  int menusShown() const {
    const std::string text = "\n" + output();
    int n = 0;
    for (auto at = text.find("\nmenu\n"); at != std::string::npos; at = text.find("\nmenu\n", at + 1)) ++n;
    return n;
  }

  void xdotool(std::vector<std::string> args) {
    HelperProcess p;
    ASSERT_TRUE(p.start(args, {{"DISPLAY", display.name()}}, home.tmp.file("xdotool.txt"), "/usr/bin/xdotool"));
    ASSERT_EQ(p.waitForExit(), 0) << readFile(home.tmp.file("xdotool.txt"));
  }
  // xdotool's words for moving the pointer to p and waiting until it is
  // there (--sync waits for a move, so no move is asked for when the
  // pointer is there already).
  std::vector<std::string> moveTo(QPoint p) {
    if (pointer_ == p) return {};
    pointer_ = p;
    return {"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())};
  }
  // Presses the left button in the middle of the box, moves the pointer by
  // (dx, dy) and lets go.
  void pressMoveRelease(const QRect& box, int dx, int dy) {
    std::vector<std::string> args = moveTo(box.center());
    args.insert(args.end(), {"mousedown", "1"});
    const auto move = moveTo(box.center() + QPoint(dx, dy));
    args.insert(args.end(), move.begin(), move.end());
    args.insert(args.end(), {"mouseup", "1"});
    xdotool(args);
  }

  // The screen under the buttons, as the probe grabbed it.
  QImage grab(const std::string& name) {
    const std::string path = home.tmp.file(name);
    command("grab " + path);
    EXPECT_TRUE(ql::test::Eventually([&] { return said("grabbed " + path); })) << output();
    QImage img(QString::fromStdString(path));
    // Three times larger without smoothing, for a person to look at.
    img.scaled(img.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString::fromStdString(artifactPath(name)));
    return img;
  }

  PrivateHome home;
  VirtualDisplay display;
  HelperProcess probe;
  std::optional<QPoint> pointer_;
};

}  // namespace ql::host::test
