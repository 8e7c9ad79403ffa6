/*
 * Covers two encodings of the same request structs: the channel maps exchanged by application and
 * host, and the text frames of the control commands. Most tests encode a request, decode the
 * result and compare fields, using values that differ from the defaults so that a lost key shows
 * up. The others feed in bad input: channel maps fall back to defaults, while the control side
 * refuses to build or parse a frame.
 */
#include "common/vpn_channel_args.h"

#include "common/control_protocol.h"

#include <gtest/gtest.h>

namespace ql::channel {
namespace {

// What the application sends is what the host reads back, for requests far
// from every default.
TEST(VpnChannelArgs, WhatOneEndSendsTheOtherReads) {
  // The empty string in the middle of the package list must survive, so a decoder may not drop
  // empty elements.
  const StartVpnArgs start{"{}", "exclude", {"a", "", "b"}, {"1.1.1.1"}, "singbox", "slot-1", "probe"};
  EXPECT_EQ(StartVpnArgs::fromChannel(start.toChannel()), start);

  // Port 4000 and a false allowLan differ from the defaults 51820 and true, so a key lost on the
  // way would fail here.
  const WgServerArgs wg = WgServerArgs::fromChannel(WgServerArgs{"cfg", 4000, "l", "w", false}.toChannel());
  EXPECT_EQ(wg.config, "cfg");
  EXPECT_EQ(wg.port, 4000);
  EXPECT_EQ(wg.lan, "l");
  EXPECT_EQ(wg.wgnet, "w");
  EXPECT_FALSE(wg.allowLan);

  OverlayArgs overlay;
  overlay.enabled = true;
  overlay.accounts = 3;
  overlay.hint = "Hint";
  // The second target is no map. It travels in the raw list, but entries() leaves it out, hence
  // one entry from two targets below.
  overlay.targets = {channelMap({{"n", 2}, {"clientId", "c"}, {"path", "/p"}, {"running", true}}), "not a map"};
  const OverlayArgs back = OverlayArgs::fromChannel(overlay.toChannel());
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.accounts, 3);
  EXPECT_EQ(back.hint, std::optional<std::string>("Hint"));
  ASSERT_EQ(back.entries().size(), 1u);
  EXPECT_EQ(back.entries()[0].n, 2);
  EXPECT_EQ(back.entries()[0].path, "/p");
  EXPECT_TRUE(back.entries()[0].running);

  TraySlotsArgs tray;
  // fsRemote and syncEnabled get opposite values, so mixing up these two flags in the encoding
  // would be noticed.
  tray.slotList = {TraySlotEntry{4, "c4", "L", true, false, true, false, true}.toChannel()};
  tray.accounts = 2;
  // The strings are optional: the whole optional is compared after the round trip, and a map
  // without the key must give nullopt rather than an empty map.
  tray.strings = std::map<std::string, std::string>{{"vpnOn", "VPN"}};
  const TraySlotsArgs trayBack = TraySlotsArgs::fromChannel(tray.toChannel());
  EXPECT_EQ(trayBack.accounts, 2);
  EXPECT_EQ(trayBack.strings, tray.strings);
  ASSERT_EQ(trayBack.entries().size(), 1u);
  EXPECT_EQ(trayBack.entries()[0].n, 4);
  EXPECT_EQ(trayBack.entries()[0].label, "L");
  EXPECT_TRUE(trayBack.entries()[0].fsRemote);
  EXPECT_FALSE(trayBack.entries()[0].syncEnabled);
}

// Missing keys, values of another kind and arguments that are no map give
// the declared defaults.
TEST(VpnChannelArgs, MissingOrWrongKindGivesTheDefaults) {
  // Three kinds of bad input: no value, plain text, and a map whose values have the wrong type. An
  // empty splitMode counts as missing, the text "8443" is not converted to a port, and the integer
  // 0 is not read as false.
  for (const ChannelValue& a : {ChannelValue(), ChannelValue("text"),
                                channelMap({{"splitMode", ""}, {"engine", 7}, {"port", "8443"}, {"allowLan", 0}})}) {
    const StartVpnArgs s = StartVpnArgs::fromChannel(a);
    EXPECT_EQ(s.splitMode, "none");
    EXPECT_EQ(s.engine, "xray");
    EXPECT_TRUE(s.splitPackages.empty());
    // The same "port" key falls back to a different number in each struct, so the default belongs
    // to the struct and not to the key.
    EXPECT_EQ(SelfServerArgs::fromChannel(a).port, 443);
    EXPECT_EQ(WgServerArgs::fromChannel(a).port, 51820);
    EXPECT_TRUE(WgServerArgs::fromChannel(a).allowLan);
    EXPECT_EQ(OverlayArgs::fromChannel(a).accounts, 1);
    EXPECT_FALSE(TraySlotsArgs::fromChannel(a).strings.has_value());
  }
  // Here the caller supplies the default, so both values are tried to show that it is passed
  // through.
  EXPECT_TRUE(ValueArgs::fromChannel({}, true).value);
  EXPECT_FALSE(ValueArgs::fromChannel({}, false).value);
}

// The application's counts are 64-bit in process: they are read when they
// fit 32 bits, and the default stands otherwise.
TEST(VpnChannelArgs, CountsAcceptBothIntegerWidths) {
  // 0x100000002 has 2 in its low 32 bits, so cutting it down would give 2; the expected 1 proves
  // that the default is used instead. A double and a text are refused even though both spell a
  // whole number.
  struct Case {
    ChannelValue accounts;
    std::int64_t read;
  } cases[] = {
      {std::int32_t{2}, 2}, {std::int64_t{3}, 3}, {std::int64_t{0x100000002LL}, 1}, {2.0, 1}, {"2", 1},
  };
  for (const auto& c : cases) {
    const ChannelValue a = channelMap({{"accounts", c.accounts}});
    EXPECT_EQ(OverlayArgs::fromChannel(a).accounts, c.read) << describe(c.accounts);
    EXPECT_EQ(TraySlotsArgs::fromChannel(a).accounts, c.read) << describe(c.accounts);
  }
}

}  // namespace
}  // namespace ql::channel

namespace ql::control {
namespace {

// Each command's frame is read back by its parser into the same request.
TEST(ControlCommands, EveryFrameParsesBackToItsRequest) {
  StartCommand start;
  // The configuration contains line breaks and a line that looks like a frame field. It comes back
  // whole only if the parser goes by its length and not by lines.
  start.request = {"{\"a\":1}\nCONFIG=3\n", "include", {"x.exe", "y z.exe"}, {"8.8.8.8", "::1"}, "singbox", "s", ""};
  const StartCommand startBack = StartCommand::Parse(*start.Frame());
  EXPECT_EQ(startBack.request, start.request);
  // The port was not set above, so this is the command's own default after a trip through the
  // frame.
  EXPECT_EQ(startBack.port, 10808);

  const SrvStartCommand srv{{"cfg\n", 8443}};
  const SrvStartCommand srvBack = SrvStartCommand::Parse(*srv.Frame());
  EXPECT_EQ(srvBack.request.config, "cfg\n");
  EXPECT_EQ(srvBack.request.port, 8443);

  const WgStartCommand wg{{"[Interface]\n", 51000, "192.168.0.0/16", "10.9.0.0/24", false}};
  const WgStartCommand wgBack = WgStartCommand::Parse(*wg.Frame());
  EXPECT_EQ(wgBack.request.config, "[Interface]\n");
  EXPECT_EQ(wgBack.request.port, 51000);
  EXPECT_EQ(wgBack.request.lan, "192.168.0.0/16");
  EXPECT_EQ(wgBack.request.wgnet, "10.9.0.0/24");
  EXPECT_FALSE(wgBack.request.allowLan);

  const ApplyUpdateCommand update{{"/tmp/setup.run", "ab12"}};
  const ApplyUpdateCommand updateBack = ApplyUpdateCommand::Parse(*update.Frame());
  EXPECT_EQ(updateBack.request.path, "/tmp/setup.run");
  EXPECT_EQ(updateBack.request.sha, "ab12");

  for (bool on : {true, false}) {
    // Unlike the other commands, this Frame() result is used without a dereference, and it is
    // Parse that returns an optional.
    const auto boot = BootVpnSetCommand::Parse(BootVpnSetCommand{on}.Frame());
    ASSERT_TRUE(boot.has_value());
    EXPECT_EQ(boot->enabled, on);
  }
  // No line, an empty value, a number other than the two accepted, and a line break after a valid
  // value: the match must be exact.
  for (const char* bad : {"BOOTVPNSET", "BOOTVPNSET\n", "BOOTVPNSET\n2", "BOOTVPNSET\n1\n"})
    EXPECT_FALSE(BootVpnSetCommand::Parse(bad).has_value()) << bad;
}

// A line value with a line break would add or change a line: no frame.
TEST(ControlCommands, ALineBreakInALineValueGivesNoFrame) {
  for (const char* bad : {"a\nb", "a\rb"}) {
    StartCommand start;
    start.request.ownerSlot = bad;
    EXPECT_FALSE(start.Frame()) << "owner";
    // Without this the owner would still block the frame, and the next check would pass even if
    // DNS servers were not tested.
    start.request.ownerSlot.clear();
    start.request.dnsServers = {bad};
    EXPECT_FALSE(start.Frame()) << "dns";
    // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
    EXPECT_FALSE((WgStartCommand{{"", 1, bad, "", true}}.Frame())) << "lan";
    EXPECT_FALSE((ApplyUpdateCommand{{bad, ""}}.Frame())) << "path";
  }
  // The configuration is counted, not a line: it may hold anything.
  StartCommand start;
  start.request.config = "a\r\nb";
  EXPECT_TRUE(start.Frame());
}

}  // namespace
}  // namespace ql::control
