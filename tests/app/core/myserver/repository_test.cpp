#include "app/core/myserver/self_server_repository.h"
#include "app/core/settings/setting_list.h"
#include "app/core/storage/storage_error.h"
#include "myserver_fixtures.h"
#include "tests/app/core/storage/storage_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace ql::test {
namespace {

const std::string kParamsKey(settings::kSelfServerParams.key);
const std::string kWgParamsKey(settings::kSelfServerWgParams.key);
const std::string kKeyEntry(settings::kSelfServerPrivateKey.key);
const std::string kWgKeysEntry(settings::kSelfServerWgSecrets.key);

// A repository over a preferences file in a fresh folder and an in-memory
// secure store; `reopen` starts over from the file, as the next start of the
// application does.
class SelfServerRepositoryTest : public StoresTest {
 protected:
  SelfServerRepositoryTest() { reopen(); }

  void reopen() {
    repo.reset();
    open();
    repo = std::make_unique<SelfServerRepository>(*prefs, secure);
  }

  std::string prefsFileText() {
    wait(prefs->flush());
    return readFileText(prefsPath().toStdString());
  }

  // Every key of the sample servers, none of which may reach the
  // preferences file.
  static std::vector<std::string> sampleSecrets() {
    std::vector<std::string> out{sampleVless().privateKey, sampleWg().privateKey};
    for (const WgPeer& peer : sampleWg().peers) {
      out.push_back(peer.privateKey);
      if (!peer.presharedKey.empty()) out.push_back(peer.presharedKey);
    }
    return out;
  }

  void expectNoSecretsInPrefs() {
    const std::string text = prefsFileText();
    for (const std::string& secret : sampleSecrets()) {
      EXPECT_EQ(text.find(secret), std::string::npos) << "in the clear: " << secret;
    }
  }

  std::unique_ptr<SelfServerRepository> repo;
};

TEST_F(SelfServerRepositoryTest, EmptyStoreGivesDefaults) {
  EXPECT_EQ(wait(repo->load()), SelfServerParams{});
  EXPECT_EQ(wait(repo->loadWg()), SelfServerWgParams{});
  EXPECT_FALSE(repo->wanted());
  EXPECT_FALSE(repo->autostart());
  EXPECT_FALSE(repo->wgWanted());
  EXPECT_FALSE(repo->wgAutostart());
  EXPECT_EQ(repo->externalHost(), std::nullopt);
  EXPECT_TRUE(repo->myServerIds().empty());
  EXPECT_TRUE(repo->lanSubnets().empty());
}

TEST_F(SelfServerRepositoryTest, StoredRecordsAreReadWithDefaultsForWhatTheyLack) {
  struct Case {
    const char* text;
    SelfServerParams expected;
  };
  const SelfServerParams defaults;
  const Case cases[] = {
      {R"({"port":8443.9})", defaults.copyWith({.port = 8443})},
      {R"({"port":"8443","name":"kept?"})", defaults},
      {R"(not json)", defaults},
      {R"(["port",8443])", defaults},
      {R"()", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    seed(kParamsKey, std::string(c.text));
    EXPECT_EQ(wait(repo->load()), c.expected);
    // An unreadable record stays as it is until the next save.
    EXPECT_EQ(prefs->getString(kParamsKey), c.text);
  }
  seed(kParamsKey, true);
  EXPECT_EQ(wait(repo->load()), defaults);
}

TEST_F(SelfServerRepositoryTest, SavedParametersReadBackWithTheirKeysFromSecureStorage) {
  wait(repo->save(sampleVless()));
  wait(repo->saveWg(sampleWg()));
  expectNoSecretsInPrefs();
  EXPECT_EQ(secure.entries().at(kKeyEntry), sampleVless().privateKey);
  ASSERT_TRUE(secure.entries().contains(kWgKeysEntry));
  // The records hold every other field.
  const OrderedJson record = OrderedJson::parse(*prefs->getString(kParamsKey));
  EXPECT_EQ(record.at("publicKey"), sampleVless().publicKey);
  EXPECT_EQ(record.at("port"), 8443);
  EXPECT_FALSE(record.contains("privateKey"));
  const OrderedJson wgRecord = OrderedJson::parse(*prefs->getString(kWgParamsKey));
  EXPECT_EQ(wgRecord.at("peers").at(0).at("publicKey"), sampleWg().peers[0].publicKey);
  EXPECT_FALSE(wgRecord.at("peers").at(0).contains("presharedKey"));

  reopen();
  EXPECT_EQ(wait(repo->load()), sampleVless());
  EXPECT_EQ(wait(repo->loadWg()), sampleWg());

  // Parameters without keys remove them from secure storage.
  wait(repo->save(SelfServerParams{}));
  wait(repo->saveWg(SelfServerWgParams{}));
  EXPECT_FALSE(secure.entries().contains(kKeyEntry));
  EXPECT_FALSE(secure.entries().contains(kWgKeysEntry));
}

TEST_F(SelfServerRepositoryTest, PeerKeysFollowTheirPeerWhenTheListChanges) {
  SelfServerWgParams p = sampleWg();
  wait(repo->saveWg(p));
  // Another copy (the screens' own repository) drops the first peer and adds
  // one with the same address.
  SelfServerWgParams changed =
      p.copyWith({.peers = std::vector<WgPeer>{
                      p.peers[1], samplePeer("New", "10.66.0.2", "bazmcYHLN5yQTJo/xpcTjiikPPZi7TWgzPBESNA+qXc=",
                                             "aZByWnARbKVbVkbS3oKCBioyxjP2Eg4BkP+HMpk13UQ=")}});
  SelfServerRepository other(*prefs, secure);
  wait(other.saveWg(changed));
  EXPECT_EQ(wait(repo->loadWg()), changed);
  EXPECT_EQ(secure.entries().at(kWgKeysEntry).find(p.peers[0].privateKey), std::string::npos);
}

TEST_F(SelfServerRepositoryTest, InlineKeysOfAnOlderVersionAreUsedAndMovedToSecureStorage) {
  // Older records carried every key inline.
  seed(kParamsKey, compactText(sampleVless().toJson()));
  SelfServerWgParams wg = sampleWg();
  // Secure storage already holds keys for the second peer only; the first
  // peer's keys are inline.
  SelfServerWgParams inlineOnly = wg;
  inlineOnly.peers[1].privateKey.clear();
  secure.put(kWgKeysEntry, R"({"privateKey":"","peers":[{"publicKey":")" + wg.peers[1].publicKey +
                               R"(","privateKey":")" + wg.peers[1].privateKey + R"(","presharedKey":""}]})");
  seed(kWgParamsKey, inlineOnly.encode());

  EXPECT_EQ(wait(repo->load()), sampleVless());
  EXPECT_EQ(wait(repo->loadWg()), wg);
  expectNoSecretsInPrefs();
  // Every other field stays in the record as it was.
  const OrderedJson record = OrderedJson::parse(*prefs->getString(kParamsKey));
  EXPECT_EQ(record.at("uuid"), sampleVless().uuid);
  EXPECT_EQ(record.at("lanSubnet"), sampleVless().lanSubnet);

  reopen();
  EXPECT_EQ(wait(repo->load()), sampleVless());
  EXPECT_EQ(wait(repo->loadWg()), wg);
}

TEST_F(SelfServerRepositoryTest, AnInlineKeyStaysWhereItIsWhileSecureStorageFails) {
  seed(kParamsKey, compactText(sampleVless().toJson()));
  seed(kWgParamsKey, sampleWg().encode());
  secure.setFailing(true);
  // The inline keys still serve.
  EXPECT_EQ(wait(repo->load()), sampleVless());
  EXPECT_EQ(wait(repo->loadWg()), sampleWg());
  EXPECT_EQ(prefs->getString(kWgParamsKey), sampleWg().encode());

  secure.setFailing(false);
  EXPECT_EQ(wait(repo->load()), sampleVless());
  EXPECT_EQ(wait(repo->loadWg()), sampleWg());
  expectNoSecretsInPrefs();
}

TEST_F(SelfServerRepositoryTest, FailingSecureStorageIsReportedNotReadAsNoKeys) {
  wait(repo->save(sampleVless()));
  wait(repo->saveWg(sampleWg()));
  const auto before = prefs->getString(kParamsKey);
  secure.setFailing(true);
  // Parameters without their key would make the server make new keys.
  EXPECT_THROW(wait(repo->load()), StorageError);
  EXPECT_THROW(wait(repo->loadWg()), StorageError);
  // A save that cannot store the key writes nothing.
  EXPECT_THROW(wait(repo->save(sampleVless().copyWith({.privateKey = "other", .port = 9443}))), StorageError);
  EXPECT_EQ(prefs->getString(kParamsKey), before);
  secure.setFailing(false);
  EXPECT_EQ(wait(repo->load()), sampleVless());
}

TEST_F(SelfServerRepositoryTest, SavesLandInTheOrderTheyWereStarted) {
  auto first = repo->save(sampleVless().copyWith({.privateKey = "first", .port = 1001}));
  auto second = repo->save(sampleVless().copyWith({.privateKey = "second", .port = 1002}));
  auto loaded = repo->load();
  wait(std::move(first));
  wait(std::move(second));
  const SelfServerParams p = wait(std::move(loaded));
  EXPECT_EQ(p.port, 1002);
  EXPECT_EQ(p.privateKey, "second");
  EXPECT_EQ(secure.entries().at(kKeyEntry), "second");
}

TEST_F(SelfServerRepositoryTest, FlagsAndAddressesWriteThroughAndEmptyRemoves) {
  wait(repo->setWanted(true));
  wait(repo->setAutostart(true));
  wait(repo->setWgWanted(true));
  wait(repo->setExternalHost("203.0.113.9"));
  wait(repo->setHomeRouteServerId("own-1"));
  wait(repo->setLocalServerId("local-1"));
  reopen();
  EXPECT_TRUE(repo->wanted());
  EXPECT_TRUE(repo->autostart());
  EXPECT_TRUE(repo->wgWanted());
  EXPECT_FALSE(repo->wgAutostart());
  EXPECT_EQ(repo->externalHost(), "203.0.113.9");
  EXPECT_EQ(repo->homeRouteServerId(), "own-1");
  EXPECT_EQ(repo->localServerId(), "local-1");

  wait(repo->setExternalHost(""));
  wait(repo->setHomeRouteServerId(std::nullopt));
  wait(repo->setLocalServerId(""));
  for (auto key : {settings::kSelfServerExternalHost.key, settings::kSelfServerHomeRoute.key,
                   settings::kSelfServerLocalServerId.key}) {
    EXPECT_FALSE(prefs->contains(key)) << key;
  }
}

TEST_F(SelfServerRepositoryTest, EntryListsAreWrittenBackAsAMap) {
  seed(std::string(settings::kSelfServerLanSubnets.key), StringList{"a=1", "=x", "junk", "a=2=3"});
  EXPECT_EQ(repo->lanSubnets().pairs(), (std::vector<IdValueEntries::Pair>{{"a", "2=3"}}));

  wait(repo->setLanSubnet("b", "192.168.2.0/24"));
  wait(repo->setLanSubnet("a", "192.168.1.0/24"));
  EXPECT_EQ(prefs->getStringList(settings::kSelfServerLanSubnets.key),
            (StringList{"a=192.168.1.0/24", "b=192.168.2.0/24"}));
  wait(repo->setLanSubnet("a", ""));
  EXPECT_EQ(prefs->getStringList(settings::kSelfServerLanSubnets.key), (StringList{"b=192.168.2.0/24"}));

  wait(repo->setLanProbe("b", "192.168.2.10:445"));
  wait(repo->setLanProbe("b", std::nullopt));
  EXPECT_EQ(prefs->getStringList(settings::kSelfServerLanProbes.key), StringList{});
}

TEST_F(SelfServerRepositoryTest, OwnServerAndInternetExitListsKeepOrderWithoutDuplicates) {
  wait(repo->markMyServer("a"));
  wait(repo->markMyServer("b"));
  wait(repo->markMyServer("a"));
  EXPECT_EQ(repo->myServerIds(), (StringList{"a", "b"}));

  seed(std::string(settings::kSelfServerInternetRouteIds.key), StringList{"b", "a", "b"});
  wait(repo->setInternetRouteEnabled("c", true));
  EXPECT_EQ(repo->internetRouteServerIds(), (StringList{"b", "a", "c"}));
  wait(repo->setInternetRouteEnabled("a", true));
  wait(repo->setInternetRouteEnabled("b", false));
  EXPECT_EQ(repo->internetRouteServerIds(), (StringList{"a", "c"}));
}

TEST_F(SelfServerRepositoryTest, UnmarkClearsEverythingTheIdHad) {
  for (const char* id : {"a", "b"}) {
    wait(repo->markMyServer(id));
    wait(repo->setLanSubnet(id, std::string("192.168.1.0/24")));
    wait(repo->setLanProbe(id, std::string("192.168.1.5:22")));
    wait(repo->setInternetRouteEnabled(id, true));
  }
  seed(std::string(settings::kSelfServerMyServerIds.key), StringList{"a", "b", "a"});
  wait(repo->setHomeRouteServerId("a"));

  wait(repo->unmarkMyServer("a"));
  reopen();
  // Only the first occurrence goes.
  EXPECT_EQ(repo->myServerIds(), (StringList{"b", "a"}));
  EXPECT_EQ(repo->lanSubnets().format(), StringList{"b=192.168.1.0/24"});
  EXPECT_EQ(repo->lanProbes().format(), StringList{"b=192.168.1.5:22"});
  EXPECT_EQ(repo->homeRouteServerId(), std::nullopt);
  EXPECT_EQ(repo->internetRouteServerIds(), StringList{"b"});

  // A home route through another server stays.
  wait(repo->setHomeRouteServerId("b"));
  wait(repo->unmarkMyServer("a"));
  EXPECT_EQ(repo->homeRouteServerId(), "b");
  EXPECT_EQ(repo->myServerIds(), StringList{"b"});
}

}  // namespace
}  // namespace ql::test
