#include "app/features/file_server/server_access_rules.h"

#include "app/core/slot/crypto_random.h"
#include "app/core/util/random_source.h"
#include "app/l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ql {
namespace {

TEST(AddressWithCredentials, PutsTheEncodedCredentialsAfterTheScheme) {
  struct Case {
    const char* address;
    const char* user;
    const char* password;
    const char* expected;
  };
  const Case cases[] = {
      {"http://192.168.1.5:8080", "quilvpn", "secret", "http://quilvpn:secret@192.168.1.5:8080"},
      {"http://10.0.0.2:8080/", "user", "two words", "http://user:two%20words@10.0.0.2:8080/"},
      // The delimiters of the address itself never appear raw in a part.
      {"https://relay.example/fs/tok/", "a@b:c",
       "p/w?#@:", "https://a%40b%3Ac:p%2Fw%3F%23%40%3A@relay.example/fs/tok/"},
      // Only the first "://" takes them.
      {"https://h/x?u=http://y", "u", "p", "https://u:p@h/x?u=http://y"},
      {"no-scheme", "u", "p", "no-scheme"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(addressWithCredentials(c.address, c.user, c.password).toStdString(), c.expected) << c.address;
  }
}

TEST(DropDownChoices, AStoredValueThatIsNoChoiceShowsTheDefault) {
  EXPECT_EQ(autoOffChoiceOf(45), 0);
  EXPECT_EQ(autoOffChoiceOf(-1), 0);
  EXPECT_EQ(autoOffChoiceOf(240), 240);
  EXPECT_EQ(autoOffChoiceOf(15), 15);
  EXPECT_EQ(trashRetentionChoiceOf(7), 3);
  EXPECT_EQ(trashRetentionChoiceOf(0), 0);
  EXPECT_EQ(trashRetentionChoiceOf(90), 90);
  EXPECT_EQ(trashRetentionChoiceOf(365), 3);
}

TEST(FormatTrashSize, ScalesToTheLargestUnitUpToGigabytes) {
  struct Case {
    std::int64_t bytes;
    const char* expected;
  };
  const Case cases[] = {
      {-5, "0"},
      {0, "0"},
      {1, "1 Б"},
      {512, "512 Б"},
      {1023, "1023 Б"},
      {1024, "1.0 КБ"},
      {1536, "1.5 КБ"},
      {20000, "20 КБ"},
      {9 * 1024 * 1024 + 512 * 1024, "9.5 МБ"},
      {10 * 1024 * 1024, "10 МБ"},
      {5LL * 1024 * 1024 * 1024, "5.0 ГБ"},
      {5LL * 1024 * 1024 * 1024 * 1024, "5120 ГБ"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatTrashSize(c.bytes).toStdString(), c.expected) << c.bytes;
}

TEST(PortFromText, TakesOnlyPortsTheServerCanBind) {
  EXPECT_EQ(portFromText("8080"), 8080);
  EXPECT_EQ(portFromText(" 8081 "), 8081);
  EXPECT_EQ(portFromText("1"), 1);
  EXPECT_EQ(portFromText("65535"), 65535);
  for (const char* bad : {"0", "65536", "abc", "", "-1", "80a", "0x50", "99999999999"}) {
    EXPECT_FALSE(portFromText(bad).has_value()) << bad;
  }
}

TEST(GenerateServerPassword, SixteenCharactersOfTheUnambiguousAlphabet) {
  const std::string alphabet = kGeneratedPasswordAlphabet;
  ASSERT_EQ(alphabet.size(), 56u);
  for (char lookalike : std::string("loIO01")) EXPECT_EQ(alphabet.find(lookalike), std::string::npos);
  CryptoRandom random;
  std::set<char> seen;
  std::set<std::string> passwords;
  for (int i = 0; i < 200; ++i) {
    const std::string p = generateServerPassword(random);
    ASSERT_EQ(p.size(), 16u);
    for (char ch : p) {
      ASSERT_NE(alphabet.find(ch), std::string::npos) << p;
      seen.insert(ch);
    }
    passwords.insert(p);
  }
  // 3200 draws reach every letter; a stuck generator would repeat.
  EXPECT_EQ(seen.size(), alphabet.size());
  EXPECT_EQ(passwords.size(), 200u);
}

TEST(SyncSubtitle, ShowsProgressStatusOrTheDefaultLine) {
  const auto texts = createAppLocalizations("en");
  const AppLocalizations& en = *texts;
  FileServerState s;
  // Small passes show no percentage: the bar is indeterminate.
  s.syncing = true;
  s.syncTotalBytes = 200000;
  s.syncDoneBytes = 100000;
  SyncSubtitle small = syncSubtitleOf(en, s);
  EXPECT_TRUE(small.busy);
  EXPECT_FALSE(small.progress.has_value());
  EXPECT_EQ(small.text, en.homeFolderSyncing());

  s.syncTotalBytes = kSyncPercentFromBytes;
  s.syncDoneBytes = kSyncPercentFromBytes / 4;
  SyncSubtitle big = syncSubtitleOf(en, s);
  ASSERT_TRUE(big.progress.has_value());
  EXPECT_DOUBLE_EQ(*big.progress, 0.25);
  EXPECT_EQ(big.text, en.homeFolderSyncingPercent(25));

  s.syncing = false;
  s.syncInfo = SyncInfo::of(SyncInfoKind::deviceNotRecognized);
  SyncSubtitle error = syncSubtitleOf(en, s);
  EXPECT_FALSE(error.busy);
  EXPECT_TRUE(error.isError);
  EXPECT_EQ(error.maxLines, 3);
  EXPECT_FALSE(error.showErrorActions);
  EXPECT_FALSE(error.text.isEmpty());

  s.syncInfo = SyncInfo::of(SyncInfoKind::done);
  s.syncInfo.devices = 1;
  s.syncErrors = {"a.txt: refused"};
  SyncSubtitle done = syncSubtitleOf(en, s);
  EXPECT_FALSE(done.isError);
  EXPECT_EQ(done.maxLines, 2);
  EXPECT_TRUE(done.showErrorActions);

  s.syncInfo = SyncInfo{};
  SyncSubtitle idle = syncSubtitleOf(en, s);
  EXPECT_EQ(idle.text, en.homeFolderSyncSub());
  EXPECT_FALSE(idle.showErrorActions);
}

}  // namespace
}  // namespace ql
