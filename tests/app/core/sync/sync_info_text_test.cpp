// The status line of a slot's sync: every kind, how the pass synced, the
// suffixes in their order, the route detail, and the full-width brackets of
// Japanese and Chinese.
#include "app/core/sync/sync_info_text.h"

#include "app/core/slot/file_server_state.h"
#include "app/l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <string>

namespace ql {
namespace {

// Builds a finished pass from its four basic counts; the cases then set just the fields whose
// suffix they test.
SyncInfo done(int devices, int up, int down, int del) {
  SyncInfo i = SyncInfo::of(SyncInfoKind::done);
  i.devices = devices;
  i.uploaded = up;
  i.downloaded = down;
  i.deleted = del;
  return i;
}

// One input and its exact line. The name also becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct Case {
  const char* name;
  std::string lang;
  SyncInfo info;
  std::string text;
};

class SyncInfoTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(SyncInfoTextTest, ReadsAsExpected) {
  const Case& c = GetParam();
  const auto l10n = createAppLocalizations(c.lang);
  // The object is dereferenced on the next line, so a missing language has to stop the test here.
  ASSERT_TRUE(l10n);
  // toStdString() gives UTF-8, so arrows and non-Latin text are compared byte for byte.
  EXPECT_EQ(syncInfoText(*l10n, c.info).toStdString(), c.text);
}

// For the kinds that report no transfers. Refused comes before offline in the arguments, while the
// "mixed" case prints them the other way round: 2 and 1 give "Offline: 1; refused: 2".
SyncInfo withKind(SyncInfoKind kind, int refused = 0, int offline = 0) {
  SyncInfo i = SyncInfo::of(kind);
  i.refused = refused;
  i.offline = offline;
  return i;
}

std::vector<Case> cases() {
  // These kinds give a whole sentence of their own, with at most the refused and offline counts
  // filled in. A default SyncInfo gives an empty line.
  std::vector<Case> out{
      {"initial", "en", SyncInfo{}, ""},
      {"shared", "en", withKind(SyncInfoKind::folderSharedWithOtherAccount),
       "Sync stopped: this folder is shared with another account. Give each account its own folder."},
      {"vanished", "en", withKind(SyncInfoKind::folderContentsVanished),
       "Sync stopped: the folder lost almost all of its files at once. Check that the folder is in place and "
       "available \u2014 nothing was deleted on the other devices."},
      {"unrecognised", "en", withKind(SyncInfoKind::deviceNotRecognized),
       "Device not recognised by the account \u2014 sync is off. Sign in again."},
      {"removed", "en", withKind(SyncInfoKind::deviceRemovedFromAccount),
       "This device was removed from the account \u2014 sharing is off. Sign in again to restore access."},
      {"remote", "en", withKind(SyncInfoKind::needRemoteAccess), "Requires \u00abInternet access\u00bb"},
      {"preparing", "en", withKind(SyncInfoKind::preparing), "Sync: preparing\u2026"},
      {"alone", "en", withKind(SyncInfoKind::noOtherDevices), "No other devices on the account"},
      {"allRefused", "en", withKind(SyncInfoKind::allRefused, 3), "Sync is turned off on the other devices (3)"},
      {"mixed", "en", withKind(SyncInfoKind::offlineAndRefused, 2, 1), "Offline: 1; refused: 2"},
      {"allOffline", "en", withKind(SyncInfoKind::allOffline, 0, 4), "Other devices are offline (4)"},
      {"stalled", "en", withKind(SyncInfoKind::stalled),
       "The sync pass stalled and was cancelled \u2014 will retry shortly"},
      {"ruOffline", "ru", withKind(SyncInfoKind::allOffline, 0, 2),
       "\u0414\u0440\u0443\u0433\u0438\u0435 \u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\u0430 "
       "\u043e\u0444\u043b\u0430\u0439\u043d (2)"},
  };
  // Nothing but the counts.
  out.push_back({"bare", "en", done(1, 0, 0, 0), "Synced with 1 device(s): \u21910 \u21930 \u27150"});
  {
    // Peers synced both ways, 2 by index and 1 by walk, so each way shows its count. Both direct
    // hits went over the LAN, and a single kind of route is named without a number: "direct: 2
    // (LAN)".
    SyncInfo i = done(3, 0, 3, 0);
    i.indexPeers = 2;
    i.walkPeers = 1;
    i.conflicts = 1;
    i.directHits = 2;
    i.lanHits = 2;
    out.push_back({"bothWays", "en", i,
                   "Synced with 3 device(s): \u21910 \u21933 \u27150; by index: 2, by walk: 1; conflicts: 1; "
                   "direct: 2 (LAN)"});
  }
  {
    // When one way served all the peers, it is named without a count.
    SyncInfo i = done(1, 0, 0, 0);
    i.indexPeers = 1;
    out.push_back({"indexOnly", "en", i, "Synced with 1 device(s): \u21910 \u21930 \u27150; by index"});
  }
  {
    // The counts 4, 2 and 1 differ, so a mix-up of uploaded, downloaded and deleted would show in
    // the text.
    SyncInfo i = done(1, 4, 2, 1);
    i.walkPeers = 1;
    out.push_back({"walkOnly", "en", i, "Synced with 1 device(s): \u21914 \u21932 \u27151; by tree walk"});
  }
  {
    // Every suffix, in order.
    SyncInfo i = done(2, 0, 1, 0);
    // Two kinds of route make up the 3 direct hits, 2 by LAN and 1 by bridge, so each now carries
    // its number. The bridge reads as "through NAT".
    i.indexPeers = 2;
    i.conflicts = 2;
    i.refused = 1;
    i.failed = 5;
    i.directHits = 3;
    i.lanHits = 2;
    i.bridgeHits = 1;
    i.directPaused = true;
    out.push_back({"everySuffix", "en", i,
                   "Synced with 2 device(s): \u21910 \u21931 \u27150; by index; conflicts: 2; refused: 1; "
                   "files not transferred: 5; direct: 3 (LAN 2, through NAT 1); direct path temporarily disabled"});
  }
  {
    // One hit of each kind fixes the order inside the brackets: LAN, tunnel, NAT.
    SyncInfo i = done(1, 0, 0, 0);
    i.directHits = 3;
    i.lanHits = 1;
    i.tunnelHits = 1;
    i.bridgeHits = 1;
    out.push_back({"threeRoutes", "en", i,
                   "Synced with 1 device(s): \u21910 \u21930 \u27150; direct: 3 (LAN 1, tunnel 1, through NAT 1)"});
  }
  {
    // The rule of a single route without a number holds for the tunnel as well.
    SyncInfo i = done(1, 0, 0, 0);
    i.directHits = 1;
    i.tunnelHits = 1;
    out.push_back({"tunnelOnly", "en", i, "Synced with 1 device(s): \u21910 \u21930 \u27150; direct: 1 (tunnel)"});
  }
  {
    // Paused with no direct exchange: the pause shows, the count does not.
    SyncInfo i = done(1, 0, 0, 0);
    i.directPaused = true;
    out.push_back(
        {"pausedOnly", "en", i, "Synced with 1 device(s): \u21910 \u21930 \u27150; direct path temporarily disabled"});
  }
  {
    // Hits without a route gain (counted before the pass started) give no
    // detail.
    SyncInfo i = done(1, 0, 0, 0);
    i.directHits = 1;
    out.push_back({"noDetail", "en", i, "Synced with 1 device(s): \u21910 \u21930 \u27150; direct: 1"});
  }
  {
    // Japanese takes full-width forms for the colon, the semicolon and the brackets.
    SyncInfo i = done(2, 0, 1, 0);
    i.directHits = 1;
    i.lanHits = 1;
    out.push_back({"jaBrackets", "ja", i,
                   "2 \u53f0\u306e\u30c7\u30d0\u30a4\u30b9\u3068\u540c\u671f\u3057\u307e\u3057\u305f\uff1a"
                   "\u21910 \u21931 \u27150\uff1b\u76f4\u63a5\u63a5\u7d9a\uff1a1\uff08LAN\uff09"});
    // The copy keeps the one LAN hit, and the added bridge hit makes up the total of 2. The
    // brackets are full-width, but the comma between the two routes stays a plain one.
    SyncInfo j = i;
    j.directHits = 2;
    j.bridgeHits = 1;
    out.push_back({"zhBrackets", "zh", j,
                   "\u5df2\u4e0e 2 \u53f0\u8bbe\u5907\u540c\u6b65\uff1a\u21910 \u21931 \u27150"
                   "\uff1b\u76f4\u8fde\uff1a2\uff08\u5c40\u57df\u7f51 1, \u7a7f\u900f NAT 1\uff09"});
    // Uses the unchanged first value again: German keeps the ASCII brackets, so the wide ones
    // depend on the language.
    out.push_back(
        {"deBrackets", "de", i, "Mit 2 Ger\u00e4t(en) synchronisiert: \u21910 \u21931 \u27150; direkt: 1 (LAN)"});
  }
  return out;
}

// The cases are built while the tests are being registered, before any of them runs. The lambda
// turns each case's name into the test's suffix, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Kinds, SyncInfoTextTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ql
