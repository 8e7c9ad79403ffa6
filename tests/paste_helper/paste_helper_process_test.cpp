// The built ql_paste_helper as its callers run it: the exit-code table, the
// settings file, the file-manager entries, and on a virtual X server the
// clipboard (filled by xclip) pasted into a folder and the hot-key watcher
// (pressed by xdotool) pasting onto the Desktop.
#include "paste_helper/paste_verb.h"
#include "tests/helper_service/helper_process.h"
#include "tests/paste_helper/paste_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/page_server.h"
#include "tests/support/virtual_display.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

namespace ql::paste {
namespace {

using ql::helper::test::HelperProcess;
using test::namesIn;
using test::readAll;
using test::writeAll;

class PasteHelperProcessTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env(bool withDisplay) const {
    std::map<std::string, std::string> e{{"HOME", home.dir.path().toStdString()},
                                         {"XDG_CONFIG_HOME", home.path("config").toStdString()},
                                         {"XDG_DATA_HOME", home.path("data").toStdString()},
                                         {"XDG_RUNTIME_DIR", home.path("runtime").toStdString()},
                                         {"QUILVPN_SYSTEM_DATA_DIR", home.path("system").toStdString()},
                                         {"XDG_CURRENT_DESKTOP", "KDE"},
                                         {"DISPLAY", withDisplay ? display().name() : ""},
                                         {"QT_QPA_PLATFORM", withDisplay ? "xcb" : ""},
                                         // The X keyboard library trips the sanitizer's strict string
                                         // checks; the helper's own code is checked by the in-process tests.
                                         {"ASAN_OPTIONS", "detect_leaks=0:strict_string_checks=0"}};
    for (const auto& [k, v] : extraEnv) e[k] = v;
    return e;
  }

  struct Run {
    int code;
    std::string output;
  };
  // Runs the helper to its end, letting this test's own servers answer
  // meanwhile.
  Run run(const std::vector<std::string>& args, bool withDisplay = false) {
    HelperProcess p;
    const std::string out = home.path("run.txt").toStdString();
    if (!p.start(args, env(withDisplay), out, "ql_paste_helper")) return {-2, "not started"};
    std::optional<int> code;
    EXPECT_TRUE(ql::test::Eventually([&] {
      QCoreApplication::processEvents();
      code = p.poll();
      return code.has_value();
    })) << readAll(QString::fromStdString(out)).toStdString();
    return {code.value_or(-1), readAll(QString::fromStdString(out)).toStdString()};
  }

  ql::test::VirtualDisplay& display() const {
    static ql::test::VirtualDisplay shared;
    return shared;
  }

  // Puts `bytes` on the clipboard as `type` (xclip keeps serving it), and
  // waits until the clipboard gives them back: xclip takes the selection
  // after its first process has left.
  void copy(const QByteArray& bytes, const char* type) {
    const QString file = home.path("clip.bin");
    ASSERT_TRUE(writeAll(file, bytes));
    HelperProcess x;
    ASSERT_TRUE(x.start({"-selection", "clipboard", "-t", type, "-i", file.toStdString()},
                        {{"DISPLAY", display().name()}}, home.path("xclip.txt").toStdString(), "/usr/bin/xclip"));
    ASSERT_EQ(x.waitForExit(), 0);
    const std::string pasted = home.path("clip-out.bin").toStdString();
    ASSERT_TRUE(ql::test::Eventually([&] {
      HelperProcess out;
      out.start({"-o", "-selection", "clipboard", "-t", type}, {{"DISPLAY", display().name()}}, pasted,
                "/usr/bin/xclip");
      return out.waitForExit() == 0 && readAll(QString::fromStdString(pasted)) == bytes;
    })) << type;
  }

  test::PrivateHome home;
  std::map<std::string, std::string> extraEnv;
};

TEST_F(PasteHelperProcessTest, ExitCodes) {
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 11},
      {{"--Register"}, 11},
      {{"--no-such-flag"}, 11},
      {{"paste"}, 11},
      {{"--config", "png"}, 11},
      {{"paste", ""}, 2},
      {{"paste", home.out().toStdString()}, 3},  // no display, so no clipboard
      {{"--watch"}, 12},                         // no display to watch on
      {{"--version"}, 0},
  };
  for (const auto& c : cases) {
    const Run r = run(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.code, c.code) << joined << "\n" << r.output;
    if (c.code == 11) {
      EXPECT_NE(r.output.find("usage"), std::string::npos) << joined;
    }
  }
  // "--config" with one format wrote nothing.
  EXPECT_FALSE(QFileInfo::exists(home.path("config/QuilVPN/paste.ini")));
}

TEST_F(PasteHelperProcessTest, ConfigIsStoredAsGiven) {
  for (const auto& [image, text] :
       std::vector<std::pair<std::string, std::string>>{{"PNG", "md"}, {"png", "txt"}, {"a,b", "@x"}, {"", "txt"}}) {
    ASSERT_EQ(run({"--config", image, text, "ignored"}).code, 0);
    QSettings ini(home.path("config/QuilVPN/paste.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("Paste/ImageFormat").toString().toStdString(), image);
    EXPECT_EQ(ini.value("Paste/TextFormat").toString().toStdString(), text);
  }
  // A settings folder that cannot be written is reported.
  ASSERT_TRUE(writeAll(home.path("blocked"), "a file, not a folder"));
  extraEnv["XDG_CONFIG_HOME"] = home.path("blocked").toStdString();
  const Run r = run({"--config", "png", "md"});
  EXPECT_EQ(r.code, 13) << r.output;
}

TEST_F(PasteHelperProcessTest, RegistersAndRemovesFileManagerEntries) {
  const QString script = home.path("data/nautilus/scripts/") + QString::fromUtf8(kPasteVerbText);
  const QString action = home.path("data/file-manager/actions/quillonlink-paste-into-file.desktop");
  const QString kde = home.path("data/kio/servicemenus/quillonlink-paste-into-file.desktop");
  const QString program = QString::fromStdString(ql::test::binDir() + "/ql_paste_helper");

  ASSERT_EQ(run({"--config", "png", "md"}).code, 0);
  ASSERT_EQ(run({"--register-user"}).code, 0);
  EXPECT_EQ(readAll(script).toStdString(), nautilusScriptText(program.toStdString()));
  EXPECT_EQ(readAll(action).toStdString(), fileManagerActionText(program.toStdString()).value_or("?"));
  EXPECT_EQ(readAll(kde).toStdString(), kdeServiceMenuText(program.toStdString()).value_or("?"));
  EXPECT_TRUE(QFileInfo(script).isExecutable());
  EXPECT_TRUE(QFileInfo(kde).isExecutable());
  EXPECT_TRUE(readAll(action).contains("Exec=\"" + program.toUtf8() + "\" \"paste\" %f\n"));
  ASSERT_EQ(run({"--register-user"}).code, 0);  // again: the same files

  ASSERT_EQ(run({"--unregister-user"}).code, 0);
  EXPECT_FALSE(QFileInfo::exists(script));
  EXPECT_FALSE(QFileInfo::exists(action));
  EXPECT_FALSE(QFileInfo::exists(kde));
  EXPECT_TRUE(QFileInfo::exists(home.path("config/QuilVPN/paste.ini")));  // the settings stay
  EXPECT_EQ(run({"--unregister-user"}).code, 0);                          // nothing left to remove

  // For every user: the system data folder, no Nautilus script (Nautilus
  // has none for all users); a folder that cannot be written fails.
  ASSERT_EQ(run({"--register"}).code, 0);
  EXPECT_EQ(namesIn(home.path("system")), (QStringList{"file-manager", "kio"}));
  ASSERT_EQ(run({"--unregister"}).code, 0);
  EXPECT_FALSE(QFileInfo::exists(home.path("system/file-manager/actions/quillonlink-paste-into-file.desktop")));
  ASSERT_TRUE(writeAll(home.path("not-a-folder"), "x"));
  extraEnv["QUILVPN_SYSTEM_DATA_DIR"] = home.path("not-a-folder").toStdString();
  const Run refused = run({"--register"});
  EXPECT_EQ(refused.code, 13) << refused.output;
  EXPECT_NE(refused.output.find("cannot write"), std::string::npos) << refused.output;
}

// The script Nautilus runs hands the selected folder, else the folder shown,
// to the program, whatever characters the program's path holds.
TEST_F(PasteHelperProcessTest, NautilusScriptPassesTheFolder) {
  const QString dir = home.path("it's $odd \"dir\"");
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString fake = dir + "/helper";
  ASSERT_TRUE(writeAll(fake, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$OUT\"\n"));
  QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString script = home.path("script.sh");
  ASSERT_TRUE(writeAll(script, QByteArray::fromStdString(nautilusScriptText(fake.toStdString()))));
  QDir().mkpath(home.path("shown"));
  QDir().mkpath(home.path("selected folder"));
  const struct {
    QString selected;
    QString expected;
  } cases[] = {
      {home.path("selected folder") + "\n", home.path("selected folder")},
      {home.path("selected folder") + "\n" + home.path("shown") + "\n", home.path("selected folder")},
      {home.path("run.txt") + "\n", home.path("shown")},  // a file: the folder shown
      {"", home.path("shown")},                           // the background
  };
  for (const auto& c : cases) {
    HelperProcess sh;
    ASSERT_TRUE(sh.start({"-c", "cd \"$SHOWN\" && exec sh \"$SCRIPT\""},
                         {{"OUT", home.path("args.txt").toStdString()},
                          {"SHOWN", home.path("shown").toStdString()},
                          {"SCRIPT", script.toStdString()},
                          {"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", c.selected.toStdString()}},
                         home.path("sh.txt").toStdString(), "/bin/sh"));
    ASSERT_EQ(sh.waitForExit(), 0) << readAll(home.path("sh.txt")).toStdString();
    EXPECT_EQ(readAll(home.path("args.txt")), "paste|" + c.expected.toUtf8() + "|");
  }
}

class PasteOnDisplayTest : public PasteHelperProcessTest {
 protected:
  void SetUp() override { ASSERT_FALSE(display().name().empty()) << "Xvfb did not start"; }
};

TEST_F(PasteOnDisplayTest, ClipboardFormatsBecomeFiles) {
  const std::string out = home.out().toStdString();
  copy("<html><body><b>Жирный</b></body></html>", "text/html");
  ASSERT_EQ(run({"paste", out}, true).code, 0);
  QStringList names = namesIn(home.out());
  ASSERT_EQ(names.size(), 1);
  EXPECT_TRUE(names[0].endsWith(".mht")) << names[0].toStdString();
  EXPECT_TRUE(readAll(home.out() + "/" + names[0]).contains("\r\n\r\n<html><body><b>Жирный</b></body></html>\r\n"));

  QImage image(5, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(home.path("red.png")));
  for (const auto& [setting, suffix] : std::vector<std::pair<std::string, QString>>{{"jpg", ".jpg"}, {"png", ".png"}}) {
    QDir(home.out()).removeRecursively();
    QDir().mkpath(home.out());
    ASSERT_EQ(run({"--config", setting, "txt"}).code, 0);
    copy(readAll(home.path("red.png")), "image/png");
    ASSERT_EQ(run({"paste", out + "/"}, true).code, 0);
    names = namesIn(home.out());
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].endsWith(suffix)) << names[0].toStdString();
    EXPECT_EQ(QImageReader(home.out() + "/" + names[0]).size(), QSize(5, 4));
  }
}

// A pasted link to this computer is saved, but its title is never fetched:
// the loopback server sees no request, and the shortcut is named by time.
TEST_F(PasteOnDisplayTest, LinksToLocalHostsAreNotFetched) {
  ql::test::PageServer server;
  ql::test::Route page;
  page.type = "text/html";
  page.body = "<title>Local</title>";
  server.route("/", page);
  for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
    QDir(home.out()).removeRecursively();
    QDir().mkpath(home.out());
    const QString link = QStringLiteral("http://%1:%2/").arg(host).arg(server.port());
    copy(link.toUtf8() + "\n", "UTF8_STRING");
    ASSERT_EQ(run({"paste", home.out().toStdString()}, true).code, 0);
    const QStringList names = namesIn(home.out());
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.url$").match(names[0]).hasMatch())
        << names[0].toStdString();
    EXPECT_EQ(readAll(home.out() + "/" + names[0]), "[InternetShortcut]\r\nURL=" + link.toUtf8() + "\r\n");
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(server.requests().isEmpty());
}

// Nothing usable: the message box is shown, and closing it ends the paste
// with 1.
TEST_F(PasteOnDisplayTest, OnlyFoldersShowTheMessageBox) {
  QDir().mkpath(home.path("folder"));
  copy(QUrl::fromLocalFile(home.path("folder")).toEncoded() + "\r\n", "text/uri-list");
  HelperProcess helper;
  ASSERT_TRUE(helper.start({"paste", home.out().toStdString()}, env(true), home.path("run.txt").toStdString(),
                           "ql_paste_helper"));
  std::string window;
  ASSERT_TRUE(ql::test::Eventually([&] {
    HelperProcess x;
    x.start({"search", "--onlyvisible", "--name", "^Quillon Link$"}, {{"DISPLAY", display().name()}},
            home.path("xdotool.txt").toStdString(), "/usr/bin/xdotool");
    x.waitForExit();
    const std::vector<std::string> ids = ql::test::windowIdsIn(readAll(home.path("xdotool.txt")).toStdString());
    if (!ids.empty()) window = ids.front();
    return !window.empty();
  }));
  // What the user sees, for a look by eye.
  const QString artifacts = QStringLiteral(QL_BIN_DIR "/../test-artifacts/paste_helper");
  QDir().mkpath(artifacts);
  HelperProcess shot;
  ASSERT_TRUE(shot.start({"-window", window, (artifacts + "/nothing-to-paste.png").toStdString()},
                         {{"DISPLAY", display().name()}}, home.path("import.txt").toStdString(), "/usr/bin/import"));
  EXPECT_EQ(shot.waitForExit(), 0) << readAll(home.path("import.txt")).toStdString();
  HelperProcess key;
  key.start({"key", "--window", window, "Return"}, {{"DISPLAY", display().name()}},
            home.path("xdotool.txt").toStdString(), "/usr/bin/xdotool");
  key.waitForExit();
  EXPECT_EQ(helper.waitForExit(std::chrono::seconds(20)), 1) << readAll(home.path("run.txt")).toStdString();
  EXPECT_TRUE(namesIn(home.out()).isEmpty());
}

TEST_F(PasteOnDisplayTest, HotKeyPastesOntoTheDesktopOnce) {
  // The Desktop as the user's folders file names it.
  ASSERT_TRUE(writeAll(home.path("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Стол\"\n"));
  const QString desktop = home.path("Стол");

  HelperProcess watcher;
  ASSERT_TRUE(watcher.start({"--watch"}, env(true), home.path("watch.txt").toStdString(), "ql_paste_helper"));
  const QString lock = home.path("runtime/ql_paste_helper-watch.lock");
  ASSERT_TRUE(ql::test::Eventually([&] { return readAll(lock).startsWith(QByteArray::number(watcher.pid()) + "\n"); }))
      << readAll(home.path("watch.txt")).toStdString();
  // The lock is taken before the key: another session's watcher started
  // in between would take the key itself.
  ASSERT_TRUE(ql::test::Eventually([&] { return readAll(home.path("watch.txt")).contains("watching Super+Alt+V"); }))
      << readAll(home.path("watch.txt")).toStdString();

  // A second watcher leaves at once.
  EXPECT_EQ(run({"--watch"}, true).code, 0);

  // A watcher of another session on the same display finds the key taken.
  extraEnv["XDG_RUNTIME_DIR"] = home.path("other-runtime").toStdString();
  QDir().mkpath(home.path("other-runtime"));
  QFile::setPermissions(home.path("other-runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  ASSERT_TRUE(ql::test::Eventually([&] {
    const Run other = run({"--watch"}, true);
    return other.code == 14 && other.output.find("Super+Alt+V") != std::string::npos;
  }));
  extraEnv.erase("XDG_RUNTIME_DIR");

  copy("pasted by the hot key", "UTF8_STRING");
  const auto press = [&](const std::vector<std::string>& args) {
    HelperProcess key;
    key.start(args, {{"DISPLAY", display().name()}}, home.path("xdotool.txt").toStdString(), "/usr/bin/xdotool");
    key.waitForExit();
  };
  // Held down: one paste. The key is let go only once that paste is on the
  // desktop, and held past the server's repeat delay beyond that, so the
  // repeats come while it is held however slowly the paste ran.
  press({"keydown", "super+alt+v"});
  ASSERT_TRUE(ql::test::Eventually([&] { return namesIn(desktop).size() == 1; }))
      << readAll(home.path("watch.txt")).toStdString();
  press({"sleep", "0.8", "keyup", "super+alt+v"});
  press({"key", "super+alt+v"});
  ASSERT_TRUE(ql::test::Eventually([&] { return namesIn(desktop).size() == 2; }));
  // A last press with other text: the watcher takes the server's key events
  // in order, one paste after the other, so once its file is written every
  // earlier press and repeat has been handled (and each file written whole).
  copy("the last press", "UTF8_STRING");
  press({"key", "super+alt+v"});
  const QByteArray last = "\xEF\xBB\xBFthe last press";
  ASSERT_TRUE(ql::test::Eventually([&] {
    const QStringList names = namesIn(desktop);
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& n) { return readAll(desktop + "/" + n) == last; });
  })) << namesIn(desktop).join('|').toStdString();
  EXPECT_EQ(namesIn(desktop).size(), 3) << "a late repeat pasted again";
  int early = 0;
  for (const QString& name : namesIn(desktop)) {
    EXPECT_TRUE(name.endsWith(".txt")) << name.toStdString();
    const QByteArray text = readAll(desktop + "/" + name);
    if (text != last) {
      EXPECT_EQ(text, "\xEF\xBB\xBFpasted by the hot key");
      ++early;
    }
  }
  EXPECT_EQ(early, 2);

  // Stopped as the settings screen stops it: the lock goes with it.
  watcher.signal(SIGTERM);
  EXPECT_EQ(watcher.waitForExit(), 0) << readAll(home.path("watch.txt")).toStdString();
  EXPECT_FALSE(QFileInfo::exists(lock));
}

}  // namespace
}  // namespace ql::paste
