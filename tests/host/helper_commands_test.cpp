/*
 * Calls the VPN channel methods and checks both ends: the frame the helper receives and the result
 * the caller gets. A call becomes at most one command to the helper, besides pings, and the first
 * line of the answer decides whether the caller gets a value, an error or a neutral default. Most
 * tests let a FakeHelper play the service and start it before the first call. One leaves the
 * service out, and the last calls RunHelperMethod directly to look at the helper lock while a
 * result is posted.
 */
#include "host/helper/helper_commands.h"

#include "app/core/host/messenger_host.h"
#include "app/core/host/vpn_platform_channel.h"
#include "common/control_protocol.h"
#include "tests/host/vpn_channel_fixture.h"
#include "tests/support/coro_wait.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ql::host {
namespace {

using channel::ChannelList;
using channel::channelMap;
using channel::ChannelValue;
using test::FakeHelper;
using test::RecordingLauncher;
using test::Reply;

// Keeps the socket path and the launcher outside the bridge, so a test can set the user's answer
// before the bridge exists and read the launches afterwards.
class HelperCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socketPath = home.tmp.file("runtime/helper.sock");
    launcher = std::make_shared<RecordingLauncher>();
  }
  // Three polls of one millisecond, so a test without a service gives up quickly.
  BridgeServices services() {
    BridgeServices s;
    s.helper.socketPath = socketPath;
    s.helper.helperProgram = "/opt/quilvpn/quilvpn_helper";
    s.helper.pollAttempts = 3;
    s.helper.pollInterval = std::chrono::milliseconds(1);
    s.launcher = launcher;
    return s;
  }
  // The requests the fake received, without the liveness pings.
  static std::vector<std::string> commands(const FakeHelper& fake) {
    // Pings are sent to check the connection and may come before a command. Leaving them out lets
    // the tests count only what a method itself sends.
    std::vector<std::string> out;
    for (auto& r : fake.requests())
      if (r != "ping") out.push_back(r);
    return out;
  }

  test::PrivateHome home;
  std::string socketPath;
  std::shared_ptr<RecordingLauncher> launcher;
};

// Compares whole frames byte for byte, so the order of the lines, the defaults and the final line
// break all count.
TEST_F(HelperCommandsTest, EveryHelperMethodSendsItsExactFrame) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
  fake.start();
  test::VpnChannelFixture f(services());
  // In the split list the number 7 is dropped and a leading empty string leaves no comma, but a
  // later one does: "firefox,,curl". CONFIG counts bytes, so {"a":1} with its line break is 8. An
  // empty mode becomes "none" and an empty engine "xray". Only a real true switches the boot
  // option on; the number 1 gives 0. A port keeps its low 32 bits, so 0x100000000 + 8443 is sent
  // as 8443, and a port given as text falls back to 443.
  struct Case {
    const char* method;
    ChannelValue args;
    std::optional<std::string> frame;  // none: no command of its own
  } cases[] = {
      {"prepare", {}, std::nullopt},
      {"startVpn",
       channelMap({{"config", "{\"a\":1}\n"},
                   {"splitMode", "include"},
                   {"splitPackages", ChannelList{"", "firefox", 7, "", "curl"}},
                   {"dnsServers", ChannelList{"1.1.1.1", "8.8.8.8"}},
                   {"engine", "singbox"},
                   {"ownerSlot", "slot-1"},
                   {"homeLanProbe", true}}),
       std::string("start\nPORT=10808\nOWNER=slot-1\nENGINE=singbox\nSPLITMODE=include\nSPLIT=firefox,,curl\n"
                   "DNS=1.1.1.1,8.8.8.8\nCONFIG=8\n{\"a\":1}\n")},
      {"startVpn", channelMap({{"splitMode", ""}, {"engine", ""}}),
       std::string("start\nPORT=10808\nOWNER=\nENGINE=xray\nSPLITMODE=none\nSPLIT=\nDNS=\nCONFIG=0\n")},
      {"stopVpn", {}, std::string("stop")},
      {"getStatus", {}, std::string("status")},
      {"getBootVpn", {}, std::string("BOOTVPNGET")},
      {"setBootVpn", channelMap({{"enabled", true}}), std::string("BOOTVPNSET\n1")},
      {"setBootVpn", channelMap({{"enabled", 1}}), std::string("BOOTVPNSET\n0")},
      {"getLogs", {}, std::string("getlogs")},
      {"clearLogs", {}, std::string("clearlogs")},
      {"xrayVersion", {}, std::string("xrayversion")},
      {"selfServerGenKeys", {}, std::string("genkeys")},
      {"startSelfServer", channelMap({{"config", "{}"}, {"port", std::int64_t{0x100000000LL + 8443}}}),
       std::string("srvstart\nPORT=8443\nCONFIG=2\n{}")},
      {"startSelfServer", channelMap({{"config", ""}, {"port", "8443"}}),
       std::string("srvstart\nPORT=443\nCONFIG=0\n")},
      {"stopSelfServer", {}, std::string("srvstop")},
      {"selfServerStatus", {}, std::string("srvstatus")},
      {"selfServerWgGenKeys", {}, std::string("wgkeys")},
      {"startSelfServerWg",
       channelMap({{"config", "wg"}, {"lan", "192.168.1.0/24"}, {"wgnet", "10.66.0.0/24"}, {"allowLan", false}}),
       std::string("wgstart\nPORT=51820\nLAN=192.168.1.0/24\nWGNET=10.66.0.0/24\nALLOWLAN=0\nCONFIG=2\nwg")},
      {"startSelfServerWg", channelMap({{"port", 51821}}),
       std::string("wgstart\nPORT=51821\nLAN=\nWGNET=\nALLOWLAN=1\nCONFIG=0\n")},
      {"stopSelfServerWg", {}, std::string("wgstop")},
      {"selfServerWgStatus", {}, std::string("wgstatus")},
      {"applyUpdate", channelMap({{"path", "/tmp/setup.run"}, {"sha", "ab12"}}),
       std::string("applyupdate\nPATH=/tmp/setup.run\nSHA=ab12\n")},
  };
  for (const auto& c : cases) {
    // The fake keeps all requests of the test, so a case is judged by how many its own call added.
    const auto before = commands(fake).size();
    Reply r = f.call(c.method, c.args);
    EXPECT_NE(r.kind, Reply::kNotImplemented) << c.method;
    auto after = commands(fake);
    if (c.frame) {
      // Stops the test on a mismatch, since back() would otherwise read another method's frame or
      // an empty list.
      ASSERT_EQ(after.size(), before + 1) << c.method;
      EXPECT_EQ(after.back(), *c.frame) << c.method;
    } else {
      EXPECT_EQ(after.size(), before) << c.method;
    }
  }
  // One connection for everything, and never two requests at once.
  EXPECT_EQ(fake.connections(), 1);
  EXPECT_FALSE(fake.overlapped());
  EXPECT_TRUE(launcher->launches.empty());
}

// The application's start request, through its own channel wrapper and the
// host, as the helper receives it: every field of the helper's start frame
// comes from the request, by the names the application sends. The request's
// "homeLanProbe" (always empty) has no place in the frame and is read by
// no one.
TEST_F(HelperCommandsTest, TheApplicationsStartRequestReachesTheHelpersFrame) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
  fake.start();
  test::VpnChannelFixture f(services());
  // The wrapper talks through the fixture's messenger, so its calls take the same way as those of
  // the application.
  MessengerHost host(f.messenger_);
  VpnPlatformChannel app(host, host);
  const std::string config = R"({"inbounds":[]})";
  // The fields in order: configuration, split mode, programs, DNS servers, engine, owner slot and
  // probe.
  ql::test::waitFor(app.startVpn(
      {config, "exclude", {"a.exe", "b c.exe"}, {"94.140.14.14", "94.140.15.15"}, "singbox", "slot-9", ""}));
  const auto sent = commands(fake);
  // Exactly one command, so nothing was sent twice and sent[0] exists.
  ASSERT_EQ(sent.size(), 1u);
  // Program names go in as they are, including the space in "b c.exe"; only commas part them. The
  // configuration {"inbounds":[]} gives CONFIG=15 and follows without a line break of its own.
  EXPECT_EQ(sent[0],
            "start\nPORT=10808\nOWNER=slot-9\nENGINE=singbox\nSPLITMODE=exclude\nSPLIT=a.exe,b c.exe\n"
            "DNS=94.140.14.14,94.140.15.15\nCONFIG=" +
                std::to_string(config.size()) + "\n" + config);
}

// Every field of every start request, changed one at a time from a full
// request, goes from the application's face through the host and is read
// back from the helper's frame by the service's own parser: a field dropped
// or mixed up anywhere on the way shows as a difference.
TEST_F(HelperCommandsTest, EveryFieldOfEveryStartRequestReachesTheHelpersFrame) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
  fake.start();
  test::VpnChannelFixture f(services());
  MessengerHost host(f.messenger_);
  VpnPlatformChannel app(host, host);
  // An empty string stands for "nothing sent", so back() is not called on an empty list.
  auto lastFrame = [&] {
    const auto sent = commands(fake);
    return sent.empty() ? std::string() : sent.back();
  };

  // The mode and the engine differ from the host's defaults "none" and "xray", so a field lost on
  // the way cannot pass as its default.
  const channel::StartVpnArgs vpnBase{
      "{\"outbounds\":[]}\n", "include", {"a.exe", "b c.exe"}, {"1.1.1.1", "9.9.9.9"}, "singbox", "slot-1", ""};
  // The "config" case holds a line "CONFIG=9" inside the configuration. It must come back as
  // content, which works only if the parser goes by the byte count and stops looking for keys once
  // the configuration begins.
  struct VpnCase {
    const char* field;
    // A plain function pointer is enough, because none of the lambdas captures anything.
    void (*change)(channel::StartVpnArgs&);
  } vpnCases[] = {
      {"all as given", [](channel::StartVpnArgs&) {}},
      {"config", [](channel::StartVpnArgs& a) { a.config = "line one\nline two\n\nCONFIG=9\n"; }},
      {"splitMode", [](channel::StartVpnArgs& a) { a.splitMode = "exclude"; }},
      {"splitPackages", [](channel::StartVpnArgs& a) { a.splitPackages = {"only.exe"}; }},
      {"splitPackages empty", [](channel::StartVpnArgs& a) { a.splitPackages.clear(); }},
      {"dnsServers", [](channel::StartVpnArgs& a) { a.dnsServers = {"94.140.14.14"}; }},
      {"dnsServers empty", [](channel::StartVpnArgs& a) { a.dnsServers.clear(); }},
      {"engine", [](channel::StartVpnArgs& a) { a.engine = "xray"; }},
      {"ownerSlot", [](channel::StartVpnArgs& a) { a.ownerSlot = "slot-2"; }},
  };
  for (const auto& c : vpnCases) {
    // A fresh copy for each case, so the changes do not add up.
    channel::StartVpnArgs sent = vpnBase;
    c.change(sent);
    ql::test::waitFor(app.startVpn(sent));
    const control::StartCommand got = control::StartCommand::Parse(lastFrame());
    // The port is not part of the application's request; the host puts it in.
    EXPECT_EQ(got.port, 10808) << c.field;
    EXPECT_EQ(got.request.config, sent.config) << c.field;
    EXPECT_EQ(got.request.splitMode, sent.splitMode) << c.field;
    EXPECT_EQ(got.request.splitPackages, sent.splitPackages) << c.field;
    EXPECT_EQ(got.request.dnsServers, sent.dnsServers) << c.field;
    EXPECT_EQ(got.request.engine, sent.engine) << c.field;
    EXPECT_EQ(got.request.ownerSlot, sent.ownerSlot) << c.field;
  }
  // The probe has no key in the frame: the frame is the same with it.
  channel::StartVpnArgs probed = vpnBase;
  probed.homeLanProbe = "192.168.1.1:80";
  ql::test::waitFor(app.startVpn(vpnBase));
  // Kept before the second call, after which lastFrame() returns the newer frame.
  const std::string without = lastFrame();
  ql::test::waitFor(app.startVpn(probed));
  EXPECT_EQ(lastFrame(), without);

  // The last case gives a port that does not fit in 32 bits, which the application's side accepts
  // as a 64 bit number.
  struct ServerCase {
    const char* field;
    QString config;
    std::int64_t port;
  } serverCases[] = {
      {"all", "{\"inbounds\":[]}", 8443},
      {"config", "x\ny", 8443},
      {"port", "{}", 2053},
      {"port beyond 32 bits", "{}", 0x100000000LL + 4433},
  };
  for (const auto& c : serverCases) {
    ql::test::waitFor(app.startSelfServer(c.config, c.port));
    const channel::SelfServerArgs got = control::SrvStartCommand::Parse(lastFrame()).request;
    EXPECT_EQ(got.config, c.config.toStdString()) << c.field;
    // The same cut the host makes: the low 32 bits, read as a signed number. 0x100000000 + 4433
    // becomes 4433, and the smaller ports stay as they are.
    EXPECT_EQ(got.port, static_cast<std::int32_t>(static_cast<std::uint32_t>(c.port))) << c.field;
  }

  // The two networks are both plain text and differ in each case, so values put under each other's
  // key would not match.
  struct WgCase {
    const char* field;
    QString config;
    std::int64_t port;
    QString lan, wgnet;
    bool allowLan;
  } wgCases[] = {
      {"all", "[Interface]\nPrivateKey = k\n", 51821, "192.168.1.0/24", "10.66.0.0/24", true},
      {"config", "other", 51821, "192.168.1.0/24", "10.66.0.0/24", true},
      {"port", "[Interface]\n", 40000, "192.168.1.0/24", "10.66.0.0/24", true},
      {"lan", "[Interface]\n", 51821, "10.0.0.0/8", "10.66.0.0/24", true},
      {"wgnet", "[Interface]\n", 51821, "192.168.1.0/24", "10.77.0.0/24", true},
      {"allowLan", "[Interface]\n", 51821, "192.168.1.0/24", "10.66.0.0/24", false},
  };
  for (const auto& c : wgCases) {
    ql::test::waitFor(app.startSelfServerWg(c.config, c.port, c.lan, c.wgnet, c.allowLan));
    const channel::WgServerArgs got = control::WgStartCommand::Parse(lastFrame()).request;
    EXPECT_EQ(got.config, c.config.toStdString()) << c.field;
    // No cut is needed here, as these ports are small.
    EXPECT_EQ(got.port, c.port) << c.field;
    EXPECT_EQ(got.lan, c.lan.toStdString()) << c.field;
    EXPECT_EQ(got.wgnet, c.wgnet.toStdString()) << c.field;
    EXPECT_EQ(got.allowLan, c.allowLan) << c.field;
  }
}

// Fixes how each method turns an answer into a channel result. Some pass the helper's error on,
// some hide it behind a default, and some do one or the other depending on its text.
TEST_F(HelperCommandsTest, RepliesMapToChannelResults) {
  std::map<std::string, std::vector<std::string>> script;
  FakeHelper fake(socketPath, [&script](const std::string& req) {
    // The first line is the command word. Without a line break find() returns npos and substr()
    // takes the whole request, as for "stop".
    auto word = req.substr(0, req.find('\n'));
    auto it = script.find(word);
    // A command without a scripted answer succeeds, which also keeps the pings working.
    return it != script.end() ? it->second : std::vector<std::string>{"OK\n"};
  });
  fake.start();
  test::VpnChannelFixture f(services());
  // Log text is cut at "\n" and empty lines are dropped, but a "\r" stays: "a\n\nb\r\n" gives "a"
  // and "b\r". A self-server error loses its line end and becomes the error code, or
  // "start_failed" when nothing is left. For the boot option "unknown command" reads as switched
  // off, while a failed write is an error. Keys need a line break between the two halves; "noline"
  // gives an empty map.
  struct Case {
    const char* method;
    ChannelValue args;
    std::vector<std::string> frames;  // the fake's answer to the method's command
    // The text form of the result: "ok" and the value, or "err", the code, a bar and the message.
    std::string expected;
  } cases[] = {
      {"prepare", {}, {}, "ok true"},
      {"startVpn", {}, {"OK\n"}, "ok null"},
      {"startVpn", {}, {"ERR\ninvalid_boot_profile"}, "err START|invalid_boot_profile"},
      {"startVpn", {}, {"ERR\n"}, "err START|startVpn failed"},
      {"stopVpn", {}, {"OK\n"}, "ok null"},
      {"stopVpn", {}, {"ERR\nbusy"}, "err STOP|busy"},
      {"getStatus", {}, {"OK\nconnected"}, "ok \"connected\""},
      {"getStatus", {}, {"ERR\nx"}, "ok \"disconnected\""},
      {"getBootVpn", {}, {"OK\n1\nslot-2"}, "ok \"1\nslot-2\""},
      {"getBootVpn", {}, {"ERR\nunknown command"}, "ok \"0\n\""},
      {"getBootVpn", {}, {"ERR\nboot_profile_write_failed"}, "err boot_vpn_failed|VPN boot option failed"},
      {"setBootVpn",
       channelMap({{"enabled", true}}),
       {"ERR\nconnect_before_enabling_boot_vpn"},
       "err boot_vpn_failed|VPN boot option failed"},
      {"setBootVpn", channelMap({{"enabled", false}}), {"OK\n"}, "ok null"},
      {"getLogs", {}, {"OK\na\n\nb\r\n"}, "ok [\"a\", \"b\r\"]"},
      {"getLogs", {}, {"ERR\n"}, "ok []"},
      {"clearLogs", {}, {"ERR\nx"}, "ok null"},
      {"xrayVersion", {}, {"ERR\nnot_supported"}, "ok \"not_supported\""},
      {"xrayVersion", {}, {"OK\nXray 1.8.4"}, "ok \"Xray 1.8.4\""},
      {"selfServerGenKeys", {}, {"OK\npriv\npub"}, "ok {\"privateKey\": \"priv\", \"publicKey\": \"pub\"}"},
      {"selfServerGenKeys", {}, {"OK\nnoline"}, "ok {}"},
      {"selfServerWgGenKeys", {}, {"ERR\nkeygen_failed"}, "ok {}"},
      {"startSelfServer", {}, {"ERR\nport_busy\r\n"}, "err port_busy|"},
      {"startSelfServer", {}, {"ERR\n\r\n"}, "err start_failed|"},
      {"startSelfServerWg", {}, {"ERR\nnat_conflict"}, "err nat_conflict|"},
      {"startSelfServerWg", {}, {"OK\n"}, "ok null"},
      {"stopSelfServer", {}, {"ERR\nx"}, "ok null"},
      {"selfServerStatus", {}, {"OK\nrunning"}, "ok \"running\""},
      {"selfServerWgStatus", {}, {"ERR\nnot_supported"}, "ok \"stopped\""},
      {"applyUpdate", {}, {"OK\n"}, "ok \"started\""},
      {"applyUpdate", {}, {"ERR\nsetup not found"}, "ok \"error:setup not found\""},
      {"applyUpdate", {}, {"ERR\n"}, "ok \"error:нет связи со службой\""},
  };
  // Turns a channel method into the command word the script is looked up by. A method with
  // scripted frames needs an entry here, because at() throws for an unknown one.
  const std::map<std::string, std::string> commandOf = {{"startVpn", "start"},
                                                        {"stopVpn", "stop"},
                                                        {"getStatus", "status"},
                                                        {"getBootVpn", "BOOTVPNGET"},
                                                        {"setBootVpn", "BOOTVPNSET"},
                                                        {"getLogs", "getlogs"},
                                                        {"clearLogs", "clearlogs"},
                                                        {"xrayVersion", "xrayversion"},
                                                        {"selfServerGenKeys", "genkeys"},
                                                        {"selfServerWgGenKeys", "wgkeys"},
                                                        {"startSelfServer", "srvstart"},
                                                        {"startSelfServerWg", "wgstart"},
                                                        {"stopSelfServer", "srvstop"},
                                                        {"selfServerStatus", "srvstatus"},
                                                        {"selfServerWgStatus", "wgstatus"},
                                                        {"applyUpdate", "applyupdate"},
                                                        {"prepare", "ping"}};
  for (const auto& c : cases) {
    // Cleared first, so an answer from the case before cannot serve this one.
    script.clear();
    if (!c.frames.empty()) script[commandOf.at(c.method)] = c.frames;
    EXPECT_EQ(f.call(c.method, c.args).describe(), c.expected)
        << c.method << " " << (c.frames.empty() ? "" : c.frames[0]);
  }
}

// No fake is started and elevation is declined, so no method can reach a service. Each still has
// to answer: status questions get the resting state, lists and keys come back empty, and methods
// whose failure matters to the user return an error.
TEST_F(HelperCommandsTest, AnUnreachableServiceGivesEachMethodItsNeutralAnswer) {
  launcher->accept = false;  // the user declines the install
  test::VpnChannelFixture f(services());
  // Collects the status words from the start, for the check at the end.
  f.listen();
  struct Case {
    const char* method;
    std::string expected;
  } cases[] = {
      {"prepare", "ok false"},
      {"startVpn", "err HELPER|Не удалось запустить привилегированный helper"},
      {"stopVpn", "err STOP|stopVpn failed"},
      {"getStatus", "ok \"disconnected\""},
      {"getBootVpn", "ok \"0\n\""},
      {"setBootVpn", "err boot_vpn_failed|VPN boot option failed"},
      {"getLogs", "ok []"},
      {"clearLogs", "ok null"},
      {"xrayVersion", "ok \"\""},
      {"selfServerGenKeys", "ok {}"},
      {"startSelfServer", "err no_helper|"},
      {"stopSelfServer", "ok null"},
      {"selfServerStatus", "ok \"stopped\""},
      {"startSelfServerWg", "err no_helper|"},
      {"selfServerWgStatus", "ok \"stopped\""},
      {"applyUpdate", "ok \"error:служба обновления недоступна\""},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call(c.method).describe(), c.expected) << c.method;
  // Only the methods that may install the service asked for elevation.
  EXPECT_EQ(launcher->launches.size(), 6u);
  // An unacknowledged stop is not shown as a stopped VPN.
  QCoreApplication::processEvents();
  // The single word is the one sent on listening; the failed stop added none.
  EXPECT_EQ(f.words, std::vector<std::string>{"disconnected"});
}

// The helper sends the event ahead of its reply, and the application must see them in that order,
// or it would show the old state after the call has returned.
TEST_F(HelperCommandsTest, StateEventsReachTheStatusChannelBeforeTheResult) {
  FakeHelper fake(socketPath, [](const std::string& req) -> std::vector<std::string> {
    if (req == "stop") return {"EV\ndisconnected", "OK\n"};
    // The line break belongs to the test, so only the start command itself gets the "connecting"
    // event.
    if (req.starts_with("start\n")) return {"EV\nconnecting", "OK\n"};
    return {"OK\n"};
  });
  fake.start();
  test::VpnChannelFixture f(services());
  // Status words and results go into one list, which is what makes their order visible.
  std::vector<std::string> order;
  f.listen(&order);
  // Listening brings a first word by itself. Waiting for it keeps it from landing among the
  // entries of the calls below.
  ASSERT_TRUE(test::pumpUntil([&] { return order.size() == 1; }));
  EXPECT_EQ(f.call("startVpn", channelMap({{"config", "{}"}}), &order).describe(), "ok null");
  EXPECT_EQ(f.call("stopVpn", {}, &order).describe(), "ok null");
  EXPECT_EQ(order, (std::vector<std::string>{"status disconnected", "status connecting", "result",
                                             "status disconnected", "result"}));
  EXPECT_NE(home.logText().find("stopVpn: alive=1 sent=1\n"), std::string::npos);
}

// The frame has one key on each line, so a line break inside a value would start a key of its own:
// the slot "slot\nCONFIG=0" would add a second CONFIG line. A lone "\r" and a break at the very
// end are refused as well.
TEST_F(HelperCommandsTest, ValuesThatWouldAddALineAreRefusedBeforeAnythingIsSent) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
  fake.start();
  test::VpnChannelFixture f(services());
  struct Case {
    const char* method;
    ChannelValue args;
    // Each method reports the refusal in its own form: startVpn as a START error, the self-server
    // as an error code, and the update as a successful result with an "error:" text.
    std::string expected;
  } cases[] = {
      {"startVpn", channelMap({{"ownerSlot", "slot\nCONFIG=0"}}), "err START|invalid_value"},
      {"startVpn", channelMap({{"splitPackages", ChannelList{"a\rb"}}}), "err START|invalid_value"},
      {"startVpn", channelMap({{"dnsServers", ChannelList{"1.1.1.1\n"}}}), "err START|invalid_value"},
      {"startVpn", channelMap({{"engine", "singbox\n"}}), "err START|invalid_value"},
      {"startSelfServerWg", channelMap({{"lan", "x\nALLOWLAN=1"}}), "err invalid_value|"},
      {"startSelfServerWg", channelMap({{"wgnet", "x\r"}}), "err invalid_value|"},
      {"applyUpdate", channelMap({{"path", "/tmp/a\nSHA=00"}, {"sha", "ab"}}), "ok \"error:invalid_value\""},
      {"applyUpdate", channelMap({{"path", "/tmp/a"}, {"sha", "ab\n"}}), "ok \"error:invalid_value\""},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call(c.method, c.args).describe(), c.expected) << c.method;
  // Pings do not count here; what matters is that no command left the host.
  EXPECT_TRUE(commands(fake).empty());
  // A configuration blob may hold line breaks: it is counted, not a line.
  EXPECT_EQ(f.call("startVpn", channelMap({{"config", "{\n}\r\n"}})).describe(), "ok null");
}

// The calls are made without waiting for each other, so several are open at the same time.
TEST_F(HelperCommandsTest, CallsMadeTogetherRunOneAfterAnother) {
  FakeHelper fake(socketPath, [](const std::string& req) -> std::vector<std::string> {
    // Slow enough that later calls are made while an earlier one is still being answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Echoes the command word, so each result tells which command it belongs to.
    return {"OK\n" + req.substr(0, req.find('\n'))};
  });
  fake.start();
  test::VpnChannelFixture f(services());
  // Opens the connection first, so the calls below are not mixed with connecting.
  ASSERT_EQ(f.call("prepare").describe(), "ok true");
  std::vector<std::string> got;
  const char* methods[] = {"getStatus", "xrayVersion", "selfServerStatus", "getStatus", "selfServerWgStatus"};
  for (const char* m : methods) {
    // Only sends; the results arrive later, while pumpUntil runs the event loop.
    f.app->invokeMethod(m, {}, std::make_unique<channel::FunctionResult>([&](const ChannelValue& v) {
                          got.push_back(*v.get<std::string>());
                        }));
  }
  ASSERT_TRUE(test::pumpUntil([&] { return got.size() == 5; }));
  // The same order as the calls, including the second "status", which is asked again and not
  // merged with the first.
  EXPECT_EQ(got, (std::vector<std::string>{"status", "xrayversion", "srvstatus", "status", "wgstatus"}));
  EXPECT_FALSE(fake.overlapped());
}

// The configuration can hold keys, so the log may give its length but not its content.
TEST_F(HelperCommandsTest, StartVpnLogsItsStepsWithSizesOnly) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
  fake.start();
  test::VpnChannelFixture f(services());
  // By default only the outcome is written.
  f.call("startVpn", channelMap({{"config", "{\"secret\":\"k\"}"}}));
  EXPECT_EQ(home.logText(), "startVpn: Request=1 resp=\n");
  // Removed so that the next read shows the second call alone.
  std::filesystem::remove(home.tmp.file("log/ui.log"));
  ::setenv("QUILVPN_UI_LOG_LEVEL", "debug", 1);
  // The level changes while the bridge is already running, so it has to be looked up again for
  // this call.
  f.call("startVpn", channelMap({{"config", "{\"secret\":\"k\"}"}}));
  const std::string log = home.logText();
  // The configuration {"secret":"k"} is 14 bytes. The lines before it, from "start" to "CONFIG=14"
  // with their line breaks, take 73, which makes a payload of 87.
  EXPECT_EQ(log,
            "method=startVpn\n"
            "startVpn: thread start\n"
            "startVpn: lock helper_mu...\n"
            "startVpn: EnsureHelper...\n"
            "startVpn: sending start, payload=87b config=14b\n"
            "startVpn: Request=1 resp=\n"
            "startVpn: done\n");
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(HelperCommandsTest, WorkersThatMayInstallTheServiceLetTheHelperLockGoBeforePosting) {
  // Those workers can hold the lock for a whole elevation prompt and its
  // polling; they release it before their result is posted. The others post
  // while still holding it.
  launcher->accept = false;
  // The same options as in the other tests, but the client is made without a bridge, so the test
  // can reach its mutex.
  HelperClientOptions options = services().helper;
  HelperClient client(options, launcher, [](std::string) {});
  struct Case {
    const char* method;
    HelperArgs args;
    // Whether the helper lock can be taken at the moment the result is posted.
    bool lockFreeAtPost;
  } cases[] = {
      {"prepare", {}, true},
      {"startVpn", StartVpnArgs{}, true},
      {"getBootVpn", BootVpnArgs{false, false}, true},
      {"setBootVpn", BootVpnArgs{true, true}, true},
      {"startSelfServer", SelfServerArgs{"{}", 443}, true},
      {"startSelfServerWg", WgServerArgs{"{}", 51820, "", "", true}, true},
      {"applyUpdate", ApplyUpdateArgs{"/tmp/u", "ab"}, true},
      {"stopVpn", {}, false},
      {"getStatus", {}, false},
      {"getLogs", {}, false},
      {"clearLogs", {}, false},
      {"xrayVersion", {}, false},
      {"selfServerGenKeys", {}, false},
      {"selfServerWgGenKeys", {}, false},
      {"stopSelfServer", {}, false},
      {"selfServerStatus", {}, false},
      {"stopSelfServerWg", {}, false},
      {"selfServerWgStatus", {}, false},
  };
  for (const auto& c : cases) {
    // Empty until the post callback runs, which tells "never posted" apart from "posted with the
    // lock held".
    std::optional<bool> freeAtPost;
    auto pending =
        std::make_unique<PendingResult>(std::make_unique<channel::FunctionResult>([](const ChannelValue&) {}));
    // Takes the place of the bridge: the first callback receives the finished result and the
    // second the state words, which this test ignores.
    RunHelperMethod(
        client, HelperCall{c.method, c.args}, std::move(pending),
        [&](std::unique_ptr<PendingResult>) {
          freeAtPost = client.HelperMutex().try_lock();
          // Given back at once, so that the next case can lock it.
          if (*freeAtPost) client.HelperMutex().unlock();
        },
        [](std::string) {});
    // The callback has to have run before RunHelperMethod returned; reading an empty optional
    // below would be undefined.
    ASSERT_TRUE(freeAtPost.has_value()) << c.method;
    EXPECT_EQ(*freeAtPost, c.lockFreeAtPost) << c.method;
  }
}

}  // namespace
}  // namespace ql::host
