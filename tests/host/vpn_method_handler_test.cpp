/*
 * Sends method calls through the application's channel to HandleVpnMethodCall and checks both the
 * reply text and what the call left behind. Effects land in three places: the recorded desktop
 * calls, the settings kept in memory, and the host's UI state, reached through the bridge. Calls
 * made within one test share that state, so later expectations depend on earlier calls. The last
 * tests leave the channel out and run the Linux desktop code against real files and processes in a
 * private home.
 */
#include "host/bridge/vpn_method_handler.h"

#include "app/core/host/messenger_host.h"
#include "app/core/host/vpn_platform_channel.h"
#include "tests/helper_service/helper_process.h"
#include "tests/host/vpn_channel_fixture.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

namespace ql::host {
namespace {

using channel::ChannelList;
using channel::channelMap;
using channel::ChannelValue;
using test::Reply;

// The desktop as the handler sees it, recorded.
class RecordingPlatform : public HostPlatform {
 public:
  // Holds the setAutostart and openUrl calls in the order they came, so a test can check that
  // nothing extra happened.
  std::vector<std::string> calls;
  std::optional<std::string> picked;
  // A test can reset this to act as a machine without an id.
  std::optional<std::string> id = std::string("0123456789abcdef0123456789abcdef");
  // The two spellings of the ending show that only lower-case ".exe" is cut from the shown name:
  // "Idle.exe" becomes "Idle", while "setup.EXE" stays whole.
  std::vector<std::string> apps{"Idle.exe", "firefox", "setup.EXE", "telegram.exe"};

  void setAutostart(bool on) override { calls.push_back(on ? "autostart on" : "autostart off"); }
  std::optional<std::string> machineId() override { return id; }
  std::vector<std::string> runningApps() override { return apps; }
  std::string systemUserName() override { return "alice"; }
  std::optional<std::string> pickProgram() override { return picked; }
  void openUrl(const std::string& url) override { calls.push_back("open " + url); }
};

// Keeps number settings in a map that tests read directly. Byte settings are not kept: reading
// finds nothing and writing reports failure.
class MemorySettings : public HostSettings {
 public:
  std::map<std::string, std::uint32_t> values;
  std::optional<std::uint32_t> readDword(const std::string& n) override {
    auto it = values.find(n);
    // A name that was never written gives nullopt, which is different from a stored 0.
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  bool writeDword(const std::string& n, std::uint32_t v) override {
    values[n] = v;
    return true;
  }
  std::optional<QByteArray> readBytes(const std::string&, const std::string&) override { return std::nullopt; }
  bool writeBytes(const std::string&, const std::string&, const QByteArray&) override { return false; }
};

// Gives each test a fresh host object on a fake desktop, with no state carried over from another
// test.
class HandlerTest : public ::testing::Test {
 protected:
  HandlerTest() {
    BridgeServices s;
    // The services hold plain pointers to these members, so the members must live longer than the
    // host object.
    s.platform = &platform;
    s.settings = &settings;
    // The fixture starts no service behind this socket, so the tests that use it need no helper
    // process.
    s.helper.socketPath = home.tmp.file("runtime/none.sock");
    f = std::make_unique<test::VpnChannelFixture>(std::move(s));
  }
  // Members are destroyed in reverse order. The channel fixture is last, so it goes first, while
  // the platform, the settings and the home still exist.
  test::PrivateHome home;
  RecordingPlatform platform;
  MemorySettings settings;
  std::unique_ptr<test::VpnChannelFixture> f;
};

// The cases run in order on one host object, and the checks after the loop look at what they left
// together. Moving or adding a case that has an effect changes those checks too.
TEST_F(HandlerTest, MethodsAnsweredAtOnce) {
  struct Case {
    const char* method;
    ChannelValue args;
    std::string expected;
  } cases[] = {
      {"getInstalledApps", channelMap({{"includeSystem", true}}),
       "ok [{\"appName\": \"Idle\", \"isSystem\": false, \"packageName\": \"Idle.exe\", \"uid\": i32:0}, "
       "{\"appName\": \"firefox\", \"isSystem\": false, \"packageName\": \"firefox\", \"uid\": i32:0}, "
       "{\"appName\": \"setup.EXE\", \"isSystem\": false, \"packageName\": \"setup.EXE\", \"uid\": i32:0}, "
       "{\"appName\": \"telegram\", \"isSystem\": false, \"packageName\": \"telegram.exe\", \"uid\": i32:0}]"},
      {"getAppIcon", {}, "ok null"},
      {"pickAppFromDisk", {}, "ok null"},
      {"moveToBackground", {}, "ok null"},
      {"setTrayIconsVisible", {}, "ok null"},
      {"setShowNotification", channelMap({{"value", false}}), "ok null"},
      {"setVpnOwnedByOther", channelMap({{"value", true}}), "ok null"},
      {"setLaunchOnBoot", channelMap({{"value", true}}), "ok null"},
      {"setLaunchOnBoot", channelMap({{"value", "yes"}}), "ok null"},
      {"setLaunchMinimized", channelMap({{"value", true}}), "ok null"},
      {"appVersion", {}, "ok {\"versionCode\": i32:0, \"versionName\": \"0.1.0\"}"},
      {"getGoogleAccount", {}, "ok null"},
      {"getSystemUserName", {}, "ok \"alice\""},
      {"deviceFingerprint", {}, "ok \"0123456789abcdef0123456789abcdef\""},
      {"isIgnoringBatteryOptimizations", {}, "ok true"},
      {"requestIgnoreBatteryOptimizations", {}, "ok null"},
      {"isMockLocationAvailable", {}, "ok false"},
      {"isMockRunning", {}, "ok false"},
      {"startMockLocation", channelMap({{"lat", 1.5}, {"lng", 2.5}}), "ok false"},
      {"stopMockLocation", {}, "ok null"},
      {"getUpdateState", {}, "ok {\"pct\": i32:0, \"status\": \"idle\"}"},
      {"notifyUpdateAvailable", {}, "ok null"},
      {"downloadAndInstall", {}, "ok \"unsupported\""},
      {"openDevSettings", {}, "ok null"},
      {"openUrl", channelMap({{"url", "https://example.org/a?b=c"}}), "ok null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f->call(c.method, c.args).describe(), c.expected) << c.method;
  // setLaunchOnBoot was called twice: true gives "autostart on", and the text "yes" is not a
  // boolean, so it counts as false and gives "autostart off".
  EXPECT_EQ(platform.calls,
            (std::vector<std::string>{"autostart on", "autostart off", "open https://example.org/a?b=c"}));
  EXPECT_EQ(settings.values.at("StartMinimized"), 1u);
  // Comes from setShowNotification with false; that method steers the tray icon here.
  EXPECT_FALSE(f->bridge->ui().trayVisible);
  EXPECT_TRUE(f->bridge->ui().vpnOwnedByOther);

  platform.id.reset();
  // The id is asked for again on this call, so the earlier answer is not reused.
  EXPECT_EQ(f->call("deviceFingerprint").describe(), "ok null");
  // The package name is the last part of the path with its ending, and the app name drops ".exe".
  platform.picked = "/usr/bin/firefox.exe";
  EXPECT_EQ(f->call("pickAppFromDisk").describe(),
            "ok {\"appName\": \"firefox\", \"isSystem\": false, \"packageName\": \"firefox.exe\", \"uid\": i32:0}");
  // Backslashes separate folders as well, even on a host whose own paths use slashes.
  platform.picked = "C:\\Apps\\tool";
  EXPECT_EQ(*f->call("pickAppFromDisk").value.find("packageName"), ChannelValue("tool"));
}

TEST_F(HandlerTest, NamesTheHostDoesNotImplementAnswerNotImplemented) {
  // The list comes from the shared channel header, so a name added there is covered here without a
  // change to the test.
  std::vector<std::string> names(channel::vpn::kNotImplementedByHost.begin(),
                                 channel::vpn::kNotImplementedByHost.end());
  names.push_back("StartVpn");  // names are case-sensitive
  names.push_back("");
  // At the default level routine calls leave ui.log alone.
  for (const auto& n : names) EXPECT_EQ(f->call(n).describe(), "notimpl") << n;
  EXPECT_EQ(home.logText(), "");
  // At debug every call, known or not, is one "method=" line.
  ::setenv("QUILVPN_UI_LOG_LEVEL", "debug", 1);
  for (const auto& n : names) EXPECT_EQ(f->call(n).describe(), "notimpl") << n;
  auto lines = ql::helper::test::splitLines(home.logText());
  // The first round wrote nothing, so the log holds the second round alone, one line per name. The
  // empty name also counts, as a bare "method=".
  ASSERT_EQ(lines.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(lines[i], "method=" + names[i]);
}

TEST_F(HandlerTest, ArgumentsOfTheWrongKindTakeTheirDefaults) {
  // Not a map at all: every key is missing.
  EXPECT_EQ(f->call("setShowNotification", ChannelList{false}).describe(), "ok null");
  // A missing "value" means true for this method, so a malformed call cannot hide the tray icon.
  EXPECT_TRUE(f->bridge->ui().trayVisible);
  // The argument is the bare text "value", not a map with that key. Here the default is false, and
  // it is still written: at() would throw if the setting were absent.
  EXPECT_EQ(f->call("setLaunchMinimized", "value").describe(), "ok null");
  EXPECT_EQ(settings.values.at("StartMinimized"), 0u);

  // One map with a value of each kind, so every reader below can be pointed at a key that does not
  // suit it.
  const ChannelValue a = channelMap({{"list", ChannelList{"", "a", 1, "", "b"}},
                                     {"notList", "a,b"},
                                     {"i32", 7},
                                     {"i64", std::int64_t{0x1'0000'01BBLL}},
                                     {"neg", std::int64_t{-1}},
                                     {"text", "x"},
                                     {"maps", ChannelList{channelMap({{"n", 1}}), "skip", channelMap({{"n", 2}})}}});
  // The number is skipped and the leading empty text leaves no comma, but the empty text between
  // "a" and "b" does: "a", then "a,", then "a,,b".
  EXPECT_EQ(args::joined(a, "list"), "a,,b");
  EXPECT_EQ(args::joined(a, "notList"), "");
  EXPECT_EQ(args::integer(a, "i32", 1), 7);
  EXPECT_EQ(args::integer(a, "i64", 1), 1);  // a 64-bit value is not an integer argument
  // The low 32 bits of 0x1'0000'01BB are 0x1BB, which is 443, the same number as the fallback
  // given here.
  EXPECT_EQ(args::port(a, "i64", 443), 443);
  // A negative number is returned as it came: port() applies no range check and does not turn to
  // the fallback.
  EXPECT_EQ(args::port(a, "neg", 443), -1);
  EXPECT_EQ(args::port(a, "text", 443), 443);
  EXPECT_EQ(args::flag(a, "text", true), true);
  EXPECT_EQ(args::text(a, "i32"), "");
  // The text between the two maps is dropped and the maps around it are kept.
  EXPECT_EQ(args::maps(a, "maps").size(), 2u);
  EXPECT_TRUE(args::maps(a, "text").empty());
}

TEST_F(HandlerTest, OnlyWebAndMailLinksAreOpened) {
  const char* urls[] = {"http://example.org",
                        "https://example.org/x",
                        "mailto:support@example.org",
                        "HTTPS://example.org",
                        "",
                        "file:///etc/passwd",
                        "javascript:alert(1)",
                        "/usr/bin/xterm",
                        "smb://host/share",
                        "http://",
                        "mailto:"};
  // Each call waits for its reply, so all the links have been handled before the list is compared.
  for (const char* u : urls) f->call("openUrl", channelMap({{"url", u}}));
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"open http://example.org", "open https://example.org/x",
                                                      "open mailto:support@example.org", "open HTTPS://example.org"}));
}

// Awaits a call of the application's channel by pumping events: the tray
// and the buttons the call makes may end a nested event loop.
QCoro::Task<void> markDone(QCoro::Task<void> call, bool& done) {
  // The flag is a reference into the caller's frame and is set only after the awaited call has
  // finished.
  co_await std::move(call);
  done = true;
}

// Runs a call to its end and tells whether it finished before pumpUntil gave up. The task is held
// in a local because the coroutine must stay alive while events are pumped.
bool completes(QCoro::Task<void> call) {
  bool done = false;
  auto waiting = markDone(std::move(call), done);
  return test::pumpUntil([&] { return done; });
}

// The application's counts are 64-bit in process; sent through its own
// faces they reach the host's state (the plain integer rule took every one
// of them as 1, so no badge ever showed).
TEST_F(HandlerTest, TheApplicationsAccountCountsReachTheTrayAndTheOverlays) {
  // Uses the application's own channel classes on the fixture's messenger, so the values are
  // encoded as the application sends them and not as this test's channelMap would.
  MessengerHost host(f->messenger_);
  VpnPlatformChannel app(host, host);
  const QVariantMap slot{{"n", 1}, {"clientId", "c1"}, {"label", "One"}};
  // One slot is sent with a count of 2: the number of accounts is a value of its own and is not
  // taken from the length of the list.
  ASSERT_TRUE(completes(app.setTraySlots({slot}, 2)));
  EXPECT_EQ(f->bridge->ui().trayAccounts, 2);
  const QVariantList targets{QVariantMap{{"n", 2}, {"clientId", "c2"}}};
  ASSERT_TRUE(completes(app.setOverlay(OverlayKind::photo, {true, targets, 2, "Hint"})));
  EXPECT_TRUE(f->bridge->ui().photo.shown);
  EXPECT_EQ(f->bridge->ui().photo.accounts, 2);
  EXPECT_EQ(f->bridge->ui().photo.hint, "Hint");
  // The count of 3 differs from the photo buttons' 2, so a value stored in the wrong overlay would
  // show.
  ASSERT_TRUE(completes(app.setOverlay(OverlayKind::floating, {true, targets, 3, {}})));
  EXPECT_EQ(f->bridge->ui().floating.accounts, 3);
}

TEST_F(HandlerTest, TraySlotsKeepAccountsAndTexts) {
  // Leaves out "syncEnabled" on purpose, so that its default can be checked below.
  auto slot = [](int n, const char* id) {
    return channelMap({{"n", n}, {"clientId", id}, {"label", std::string("Аккаунт ") + id}, {"fsRunning", true}});
  };
  f->call("setTraySlots", channelMap({{"accounts", 3},
                                      {"slots", ChannelList{slot(1, "a"), slot(2, ""), slot(3, "c")}},
                                      {"strings", channelMap({{"trayConnect", "Connect"}, {"bad", 1}})}}));
  // A reference to the live state, so the checks after later calls see their changes without
  // fetching it again.
  HostUiState& ui = f->bridge->ui();
  // The slot with the empty client id is dropped and "c" moves up to index 1, while the account
  // count stays at the 3 that was sent.
  ASSERT_EQ(ui.traySlots.size(), 2u);
  EXPECT_EQ(ui.traySlots[1].clientId, "c");
  EXPECT_EQ(ui.traySlots[1].label, "Аккаунт c");
  EXPECT_TRUE(ui.traySlots[1].fsRunning);
  EXPECT_TRUE(ui.traySlots[1].syncEnabled);  // default true
  EXPECT_EQ(ui.trayAccounts, 3);
  EXPECT_TRUE(ui.slotsFromApp);
  // "bad" holds a number, not text, so it is left out.
  EXPECT_EQ(ui.trayTexts, (std::map<std::string, std::string>{{"trayConnect", "Connect"}}));
  // Without "strings" the texts stay; an empty map empties them.
  f->call("setTraySlots", channelMap({{"slots", ChannelList{slot(1, "a")}}}));
  // This call had no "strings" key, so "trayConnect" from the first call is still there.
  EXPECT_EQ(ui.trayTexts.size(), 1u);
  f->call("setTraySlots", channelMap({{"slots", ChannelList{slot(1, "a")}}, {"strings", channel::ChannelMap{}}}));
  EXPECT_TRUE(ui.trayTexts.empty());
  // The folder state reaches the first slot only while the application has
  // sent no slots of its own.
  f->call("setFolderTray", channelMap({{"online", true}, {"syncing", true}}));
  // The general folder state is updated even now; just the slot is left alone.
  EXPECT_TRUE(ui.folderOnline);
  EXPECT_FALSE(ui.traySlots[0].syncing);
}

// No setTraySlots call comes first, so the slot at index 0 is the host's own default one and takes
// the folder's state.
TEST_F(HandlerTest, FolderTrayFillsTheDefaultSlot) {
  f->call("setFolderTray", channelMap({{"online", true}, {"syncEnabled", true}, {"syncing", true}}));
  const TraySlot& s = f->bridge->ui().traySlots.at(0);
  EXPECT_TRUE(s.fsRunning && s.fsRemote && s.syncEnabled && s.syncing);
}

TEST_F(HandlerTest, OverlaysShowOnlyWithAKeptTarget) {
  HostUiState& ui = f->bridge->ui();
  // Floating buttons without targets: one button for account 1, owner unless
  // the VPN belongs to another device.
  f->call("setVpnOwnedByOther", channelMap({{"value", true}}));
  f->call("setFloatingOverlay", channelMap({{"enabled", true}}));
  ASSERT_TRUE(ui.floating.shown);
  ASSERT_EQ(ui.floating.targets.size(), 1u);
  EXPECT_EQ(ui.floating.targets[0].n, 1);
  // The VPN was marked as another device's just before, so the button made for account 1 is not
  // the owner's.
  EXPECT_FALSE(ui.floating.targets[0].owner);
  f->call("setFloatingOverlay", channelMap({{"enabled", false}}));
  EXPECT_FALSE(ui.floating.shown);
  // A floating target is kept only with an integer "n" above 0: one without
  // "n", or with "n" of another kind, is dropped like one with "n" 0.
  f->call("setVpnOwnedByOther", channelMap({{"value", false}}));
  f->call("setFloatingOverlay",
          channelMap({{"enabled", true},
                      {"targets", ChannelList{channelMap({{"clientId", "no-n"}, {"owner", false}}),
                                              channelMap({{"n", "2"}, {"clientId", "text-n"}}),
                                              channelMap({{"n", 0}, {"clientId", "zero"}}),
                                              channelMap({{"n", 3}, {"clientId", "kept"}, {"owner", true}})}}}));
  // Of the four targets sent, only the last passes; the others fail on a missing, a text and a
  // zero "n".
  ASSERT_EQ(ui.floating.targets.size(), 1u);
  EXPECT_EQ(ui.floating.targets[0].clientId, "kept");
  EXPECT_EQ(ui.floating.targets[0].n, 3);
  EXPECT_TRUE(ui.floating.targets[0].owner);
  f->call("setFloatingOverlay",
          channelMap({{"enabled", true}, {"targets", ChannelList{channelMap({{"clientId", "no-n"}})}}}));
  ASSERT_EQ(ui.floating.targets.size(), 1u);
  EXPECT_EQ(ui.floating.targets[0].clientId, "");  // the stand-in target for account 1
  EXPECT_TRUE(ui.floating.targets[0].owner);

  // The path is empty unless given, which matters to the overlays that depend on a folder.
  auto target = [](int n, const char* id, const char* path = "") {
    return channelMap({{"n", n}, {"clientId", id}, {"path", path}});
  };
  // Each case names the state it changes through a member pointer, so one loop serves all the
  // overlays. The rules differ by method: photo needs a client id and an "n" above 0, while the
  // remote overlay keeps a target with an empty client id. Screenshot keeps one of two targets,
  // where one lacks a client id and the other a path. The folder launcher does not keep the hint
  // it is sent.
  struct Case {
    const char* method;
    OverlayState HostUiState::*member;
    ChannelValue args;
    bool shown;
    std::size_t kept;
    std::string hint;
  } cases[] = {
      {"setPhotoOverlay", &HostUiState::photo,
       channelMap({{"enabled", true}, {"hint", "Фото"}, {"targets", ChannelList{target(1, "a"), target(0, "b")}}}),
       true, 1, "Фото"},
      {"setPhotoOverlay", &HostUiState::photo,
       channelMap({{"enabled", true}, {"targets", ChannelList{target(1, ""), target(2, "")}}}), false, 0, ""},
      {"setNotesOverlay", &HostUiState::notes,
       channelMap({{"enabled", true}, {"targets", ChannelList{target(2, "x")}}}), true, 1, ""},
      {"setVoiceOverlay", &HostUiState::voice,
       channelMap({{"enabled", false}, {"targets", ChannelList{target(1, "x")}}}), false, 0, ""},
      {"setTextNoteOverlay", &HostUiState::textNote, {}, false, 0, ""},
      {"setScreenshotOverlay", &HostUiState::screenshot,
       channelMap(
           {{"enabled", true}, {"hint", "h"}, {"targets", ChannelList{target(1, "", "/f"), target(2, "b", "")}}}),
       true, 1, "h"},
      {"setFolderLauncherOverlay", &HostUiState::folderLauncher,
       channelMap({{"enabled", true}, {"hint", "ignored"}, {"targets", ChannelList{target(1, "a", "/f")}}}), true, 1,
       ""},
      {"setRemoteFloatingOverlay", &HostUiState::remote,
       channelMap({{"enabled", true}, {"accounts", 2}, {"targets", ChannelList{target(2, "")}}}), true, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f->call(c.method, c.args).describe(), "ok null") << c.method;
    const OverlayState& o = ui.*(c.member);
    EXPECT_EQ(o.shown, c.shown) << c.method;
    EXPECT_EQ(o.targets.size(), c.kept) << c.method;
    // The hint is compared only for a visible overlay; the cases say nothing about a hidden one's
    // text.
    if (c.shown) EXPECT_EQ(o.hint, c.hint) << c.method;
  }
  // Set by the last case, which sends two accounts with a single target.
  EXPECT_EQ(ui.remote.accounts, 2);
}

TEST(LinuxHostPlatformTest, AutostartEntryIsAValidDesktopFileAndGoesAway) {
  test::PrivateHome home;
  const std::string dir = home.tmp.file("autostart");
  // The first path has a space and the second the characters with a meaning in an Exec line:
  // quote, dollar, backtick, backslash and percent. Both must survive quoting.
  for (const std::string program : {std::string("/opt/Quillon Link/quilvpn"), std::string("/opt/q\"$`\\%/quilvpn")}) {
    auto p = MakeLinuxHostPlatform({dir, program});
    p->setAutostart(true);
    const std::string file = dir + "/quilvpn.desktop";
    ASSERT_TRUE(std::filesystem::exists(file)) << program;
    // The process wrapper made for the helper runs the validator here; the last argument of
    // start() names the program.
    ql::helper::test::HelperProcess validate;
    ASSERT_TRUE(validate.start({file}, {}, home.tmp.file("validate.txt"), "/usr/bin/desktop-file-validate"));
    EXPECT_EQ(validate.waitForExit(), 0) << test::readFile(home.tmp.file("validate.txt"));
    // The validator prints nothing for a clean file (warnings included).
    EXPECT_EQ(test::readFile(home.tmp.file("validate.txt")), "");
    EXPECT_NE(test::readFile(file).find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);
    p->setAutostart(false);
    // Turning autostart off removes the file instead of writing a disabled entry.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  EXPECT_EQ(AutostartEntry("/opt/q/quilvpn").value(),
            "[Desktop Entry]\nType=Application\nName=Quillon "
            "Link\nExec=\"/opt/q/quilvpn\"\nX-GNOME-Autostart-enabled=true\n");
  // One backslash in the path becomes four in the file: quoting the Exec argument doubles it, and
  // the escaping of desktop file text doubles both again. The C++ literal doubles them once more,
  // hence eight here.
  EXPECT_EQ(
      AutostartEntry("/opt/a b\\c/quilvpn").value().find("Exec=\"/opt/a b\\\\\\\\c/quilvpn\"\n") != std::string::npos,
      true);
  // A line break would end the Exec line early, so such a path gives no entry at all.
  EXPECT_FALSE(AutostartEntry("/opt/a\nb"));
}

TEST(LinuxHostPlatformTest, TheLinkHandlerEntryIsValidAndWrittenOnce) {
  test::PrivateHome home;
  const std::string apps = home.tmp.file("applications");
  for (const std::string program : {std::string("/opt/Quillon Link/quilvpn"), std::string("/opt/q\"$`\\%/quilvpn")}) {
    // Both programs use the same file name, so the second pass meets the entry left by the first.
    ASSERT_TRUE(RegisterLinkHandler(program, apps)) << program;
    const std::string file = apps + "/" + kLinkHandlerFileName;
    ql::helper::test::HelperProcess validate;
    ASSERT_TRUE(validate.start({file}, {}, home.tmp.file("validate.txt"), "/usr/bin/desktop-file-validate"));
    EXPECT_EQ(validate.waitForExit(), 0) << test::readFile(home.tmp.file("validate.txt"));
    EXPECT_EQ(test::readFile(home.tmp.file("validate.txt")), "");
    const std::string text = test::readFile(file);
    EXPECT_NE(text.find("MimeType=x-scheme-handler/quilvpn;\n"), std::string::npos);
    // The link is the program's one argument, after the quoted path.
    EXPECT_NE(text.find("\" %u\n"), std::string::npos) << text;
    // Unchanged: the same text again is not rewritten.
    const auto before = std::filesystem::last_write_time(file);
    // Registering again still reports success, while the unchanged modification time shows that
    // the file was not written.
    ASSERT_TRUE(RegisterLinkHandler(program, apps));
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
  }
  // Without a program there is nothing to start, so an empty path gives no entry either.
  EXPECT_FALSE(LinkHandlerEntry(""));
  EXPECT_FALSE(LinkHandlerEntry("/opt/a\nb"));
}

TEST(LinuxHostPlatformTest, MachineIdAndRunningPrograms) {
  test::PrivateHome home;
  const std::string idFile = home.tmp.file("machine-id");
  LinuxHostPlatformOptions o;
  o.machineIdPath = idFile;
  auto p = MakeLinuxHostPlatform(o);
  // The file does not exist yet. The same object later returns an id, so the file is read on each
  // call and not once at creation.
  EXPECT_EQ(p->machineId(), std::nullopt);
  test::writeFile(idFile, "\n");
  // A file with just a line break counts as having no id, not as an empty one.
  EXPECT_EQ(p->machineId(), std::nullopt);
  test::writeFile(idFile, "4c4c4544004b3510804cb4c04f4e4b32\n");
  // The closing line break is not part of the id.
  EXPECT_EQ(p->machineId(), "4c4c4544004b3510804cb4c04f4e4b32");

  // Two children of one program are listed once; this test program is there.
  pid_t kids[2];
  for (pid_t& k : kids) {
    const char* argv[] = {"sleep", "30", nullptr};
    // posix_spawnp looks "sleep" up in PATH; the argument list must end with a null pointer.
    ASSERT_EQ(::posix_spawnp(&k, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  // Taken while both children are alive, as they are ended right after.
  auto apps = p->runningApps();
  // The children would sleep for 30 seconds, so they are killed; waitpid then collects them so
  // that no zombies stay behind.
  for (pid_t k : kids) {
    ::kill(k, SIGKILL);
    ::waitpid(k, nullptr, 0);
  }
  EXPECT_EQ(std::count(apps.begin(), apps.end(), "sleep"), 1);
  // This is the name of the running test binary, so renaming that binary means changing this line.
  EXPECT_EQ(std::count(apps.begin(), apps.end(), "test_host"), 1);
  EXPECT_TRUE(std::is_sorted(apps.begin(), apps.end()));
  EXPECT_FALSE(p->systemUserName().empty());
}

}  // namespace
}  // namespace ql::host
