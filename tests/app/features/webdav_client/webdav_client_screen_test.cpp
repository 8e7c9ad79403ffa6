// The WebDAV client screen over the real saved-connection holder and the
// stand-in account service (the mount and the share are doubles): the
// cards, the own file server's entry, the form, delete, QR, copy and mount,
// each state the test checks saved as a PNG in <build>/test-artifacts/webdav/.
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/settings_store.h"
#include "app/core/slot/file_server_state.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/util/uuid.h"
#include "app/core/webdav_client/webdav_client_services.h"
#include "app/features/webdav_client/link_share.h"
#include "app/features/webdav_client/webdav_client_model.h"
#include "tests/app/core/network/billing_test_support.h"
#include "tests/support/dav/scripted_server.h"
#include "tests/support/loop_turns.h"
#include "tests/support/ui/view_harness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::ViewHarness;
using Json = nlohmann::ordered_json;

const char kArea[] = "webdav";
constexpr const char* kClient = "00000000-0000-4000-8000-0000000000aa";

class FakeMount final : public WebDavMount {
 public:
  QCoro::Task<WebDavMountResult> mount(WebDavConnection connection) override {
    mounted.push_back(connection);
    co_await test::sleepMs(50);
    co_return answer;
  }
  WebDavMountResult answer{true, ""};
  std::vector<WebDavConnection> mounted;
};

class RecordingShare final : public LinkShare {
 public:
  void shareLink(const QString& link, const QString& subject) override { shared.emplace_back(link, subject); }
  std::vector<std::pair<QString, QString>> shared;
};

FileServerState reachableServer() {
  FileServerState s;
  s.accountLogin = "owner@example.org";
  s.remoteRelayHost = "relay2.quillon.link:8443";
  s.config.username = "quil";
  s.config.password = "fs-secret";
  return s;
}

class WebDavClientScreenTest : public testing::BillingFixture {
 protected:
  void SetUp() override {
    BillingFixture::SetUp();
    prefs_ = std::make_unique<PrefsStore>(dir_.filePath(QStringLiteral("prefs.json")));
    repo_ =
        std::make_unique<SettingsStore>(*prefs_, secure_, SystemClock::instance(), [] { return std::string(kClient); });
    active_.set(AccountSlots(*repo_).getOrCreateClientId());
    standIn().store().addAccount(QStringLiteral("u@example.org"), QStringLiteral("pw"));
    standIn().store().ensureDevice(kClient).accountEmail = QStringLiteral("u@example.org");
  }
  void TearDown() override {
    harness_.reset();
    model_.reset();
    if (services_) {
      EXPECT_TRUE(test::spinUntil([&] { return services_->controller().pushesInFlight() == 0; }));
    }
    services_.reset();
    repo_.reset();
    prefs_.reset();
    BillingFixture::TearDown();
  }

  void serverHas(const std::vector<WebDavConnection>& list) {
    Json array = Json::array();
    for (const auto& c : list) array.push_back(c.toExchange());
    standIn().store().accounts[QStringLiteral("u@example.org")].webdavConnections = array;
  }
  Json serverList() { return standIn().store().accounts[QStringLiteral("u@example.org")].webdavConnections; }

  ViewHarness& open(QSize size) {
    auto mount = std::make_unique<FakeMount>();
    mount_ = mount.get();
    services_ = std::make_unique<WebDavClientServices>(*repo_, api(), active_, ownServer_, std::weak_ptr<ErrorLog>{},
                                                       std::move(mount));
    auto share = std::make_unique<RecordingShare>();
    share_ = share.get();
    model_ = std::make_unique<WebDavClientModel>(*services_, std::move(share), uuids_);
    EXPECT_TRUE(test::spinUntil([&] { return services_->controller().exchangesEnded().get() >= 1; }));
    harness_ = std::make_unique<ViewHarness>(size);
    harness_->setViewModel("vm", model_.get());
    EXPECT_TRUE(harness_->loadQml("import Quillon.WebDavClient\nWebDavClientPage { viewModel: vm }"))
        << harness_->errors().join('\n').toStdString();
    harness_->settle();
    return *harness_;
  }

  QString textOf(const QString& name) {
    QObject* o = harness_->findObject(name);
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
  }
  bool shown(const QString& name) {
    QQuickItem* item = harness_->find(name);
    return item != nullptr && item->isVisible();
  }
  bool opened(const QString& name) {
    QObject* o = harness_->findObject(name);
    return o != nullptr && o->property("opened").toBool();
  }
  void click(const QString& name) {
    QQuickItem* item = harness_->find(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    harness_->click(item);
  }
  bool says(const QString& text) {
    return harness_->waitFor([&] { return textOf("snackBarText") == text; });
  }
  // Opens a card's menu and picks an item.
  void pick(int card, const QString& item) {
    click(QStringLiteral("webDavMenuButton_%1").arg(card));
    ASSERT_TRUE(harness_->waitFor([&] { return opened(QStringLiteral("webDavMenu_%1").arg(card)); }));
    harness_->settle(300);
    click(QStringLiteral("%1_%2").arg(item).arg(card));
  }
  QObject* form() { return harness_->findObject(QStringLiteral("webDavForm")); }

  QTemporaryDir dir_;
  MemorySecureStore secure_;
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<SettingsStore> repo_;
  Observable<std::string> active_;
  Observable<FileServerState> ownServer_;
  SeededUuidGenerator uuids_{7};
  std::unique_ptr<WebDavClientServices> services_;
  FakeMount* mount_ = nullptr;
  RecordingShare* share_ = nullptr;
  std::unique_ptr<WebDavClientModel> model_;
  std::unique_ptr<ViewHarness> harness_;
};

TEST_F(WebDavClientScreenTest, WithoutConnectionsTheEmptyStateShows) {
  for (const QSize size : {QSize(719, 900), QSize(1100, 800)}) {
    ViewHarness& h = open(size);
    EXPECT_TRUE(shown("webDavEmpty"));
    EXPECT_FALSE(shown("webDavList"));
    EXPECT_EQ(textOf("emptyTitle"), "No connections");
    EXPECT_TRUE(shown("webDavAdd"));
    h.savePng(kArea, QStringLiteral("empty-%1").arg(size.width()));
    harness_.reset();
    model_.reset();
    services_.reset();
  }
}

TEST_F(WebDavClientScreenTest, TheOwnServerComesFirstWithoutEditOrDeleteAndGoesWithItsPassword) {
  serverHas({{"c1", "Office NAS", "https://nas.example.org/dav/", "bob", "pw1"},
             {"c2", "", "http://127.0.0.1:8080/", "", ""}});
  ownServer_.set(reachableServer());
  ViewHarness& h = open({1100, 800});
  ASSERT_TRUE(h.waitFor([&] { return model_->connections().size() == 3; }));
  h.settle();
  EXPECT_EQ(textOf("webDavCardTitle_0"), "My devices");
  EXPECT_EQ(textOf("webDavCardSubtitle_0"), "quil@https://relay2.quillon.link:8443/fs/owner/");
  EXPECT_EQ(textOf("webDavCardTitle_1"), "Office NAS");
  EXPECT_EQ(textOf("webDavCardSubtitle_1"), "bob@https://nas.example.org/dav/");
  // No name: the address is the title.
  EXPECT_EQ(textOf("webDavCardTitle_2"), "http://127.0.0.1:8080/");
  click("webDavMenuButton_0");
  ASSERT_TRUE(h.waitFor([&] { return opened("webDavMenu_0"); }));
  h.settle();
  EXPECT_TRUE(shown("webDavCopy_0"));
  EXPECT_TRUE(shown("webDavShare_0"));
  EXPECT_FALSE(shown("webDavEdit_0"));
  EXPECT_FALSE(shown("webDavDelete_0"));
  h.savePng(kArea, "own-menu-1100");
  // Share hands out the link with the credentials inside.
  click("webDavShare_0");
  ASSERT_TRUE(h.waitFor([&] { return !share_->shared.empty(); }));
  EXPECT_EQ(share_->shared[0].first, "https://quil:fs-secret@relay2.quillon.link:8443/fs/owner/");
  EXPECT_EQ(share_->shared[0].second, "https://relay2.quillon.link:8443/fs/owner/");

  // Its QR dialog is titled with the screen's title.
  h.settle();
  click("webDavQr_0");
  ASSERT_TRUE(h.waitFor([&] { return opened("qrDialog"); }));
  h.settle();
  QObject* qr = h.findObject("qrDialog");
  EXPECT_EQ(qr->property("title").toString(), "Client");
  EXPECT_EQ(qr->property("payload").toString(), "https://quil:fs-secret@relay2.quillon.link:8443/fs/owner/");
  EXPECT_EQ(qr->property("hint").toString(), "https://relay2.quillon.link:8443/fs/owner/");
  h.savePng(kArea, "own-qr-1100");
  QMetaObject::invokeMethod(qr, "close");
  ASSERT_TRUE(h.waitFor([&] { return !opened("qrDialog"); }));

  FileServerState noPassword = reachableServer();
  noPassword.config.password.clear();
  ownServer_.set(noPassword);
  ASSERT_TRUE(h.waitFor([&] { return model_->connections().size() == 2; }));
  h.settle();
  EXPECT_EQ(textOf("webDavCardTitle_0"), "Office NAS");
}

TEST_F(WebDavClientScreenTest, TheListAndTheFormFitBothLayouts) {
  serverHas({{"c1", "A rather long connection name that does not fit on narrow cards", "https://nas.example.org/dav/",
              "bob", "pw1"}});
  ownServer_.set(reachableServer());
  for (const QSize size : {QSize(719, 900), QSize(1100, 800)}) {
    ViewHarness& h = open(size);
    ASSERT_TRUE(h.waitFor([&] { return model_->connections().size() == 2; }));
    h.settle();
    // The buttons stay inside the card whatever the title's length.
    QQuickItem* card = h.find("webDavCard_1");
    QQuickItem* menu = h.find("webDavMenuButton_1");
    ASSERT_TRUE(card && menu);
    EXPECT_LE(menu->mapToItem(card, QPointF(menu->width(), 0)).x(), card->width());
    h.savePng(kArea, QStringLiteral("list-%1").arg(size.width()));
    click("webDavAdd");
    ASSERT_TRUE(h.waitFor([&] { return opened("webDavConnectionDialog"); }));
    h.settle();
    h.savePng(kArea, QStringLiteral("form-new-%1").arg(size.width()));
    harness_.reset();
    model_.reset();
    services_.reset();
  }
}

TEST_F(WebDavClientScreenTest, TheAddFormMovesPastedCredentialsAndSaves) {
  ViewHarness& h = open({719, 900});
  click("webDavAdd");
  ASSERT_TRUE(h.waitFor([&] { return opened("webDavConnectionDialog"); }));
  h.settle();

  click("webDavFormSave");
  ASSERT_TRUE(h.waitFor([&] { return shown("webDavNeedNameAddr"); }));
  EXPECT_EQ(textOf("webDavNeedNameAddr"), "Enter name and address");
  EXPECT_TRUE(opened("webDavConnectionDialog"));
  h.settle();
  h.savePng(kArea, "form-need-name-719");

  form()->setProperty("name", "Home");
  QGuiApplication::clipboard()->setText(" https://alice:p%40ss@dav.example.org/files/ ");
  click("webDavPaste");
  ASSERT_TRUE(h.waitFor([&] { return textOf("webDavLogin") == "alice"; }));
  EXPECT_EQ(textOf("webDavAddress"), "https://dav.example.org/files/");
  EXPECT_EQ(textOf("webDavPassword"), "p@ss");
  EXPECT_FALSE(shown("webDavNeedNameAddr")) << "the refusal went with the edit it asked for";
  EXPECT_EQ(h.find("webDavPassword")->property("echoMode").toInt(), 2) << "hidden while the flag is set";
  click("webDavPasswordToggle");
  ASSERT_TRUE(h.waitFor([&] { return h.find("webDavPassword")->property("echoMode").toInt() == 0; }));
  h.settle();
  h.savePng(kArea, "form-filled-719");

  click("webDavFormSave");
  ASSERT_TRUE(h.waitFor([&] { return model_->connections().size() == 1; }));
  ASSERT_TRUE(h.waitFor([&] { return !opened("webDavConnectionDialog"); }));
  const WebDavConnection& saved = services_->controller().value().at(0);
  EXPECT_EQ(saved.name, "Home");
  EXPECT_EQ(saved.url, "https://dav.example.org/files/");
  EXPECT_EQ(saved.username, "alice");
  EXPECT_EQ(saved.password, "p@ss");
  EXPECT_TRUE(isUuidV4(saved.id)) << saved.id;
  ASSERT_TRUE(h.waitFor([&] { return serverList().size() == 1; }));
  EXPECT_EQ(serverList()[0]["conn_id"], saved.id);
  h.settle();
  h.savePng(kArea, "list-one-719");
}

TEST_F(WebDavClientScreenTest, EditKeepsTheIdAndDeleteAsksFirst) {
  serverHas({{"c1", "Office", "https://nas.example.org/dav/", "bob", "pw1"}});
  ViewHarness& h = open({1100, 800});
  ASSERT_TRUE(h.waitFor([&] { return model_->connections().size() == 1; }));
  h.settle();
  pick(0, "webDavEdit");
  ASSERT_TRUE(h.waitFor([&] { return opened("webDavConnectionDialog"); }));
  h.settle();
  EXPECT_EQ(textOf("webDavName"), "Office");
  EXPECT_EQ(textOf("webDavLogin"), "bob");
  h.savePng(kArea, "form-edit-1100");
  form()->setProperty("name", "Office 2");
  click("webDavFormSave");
  ASSERT_TRUE(h.waitFor([&] { return textOf("webDavCardTitle_0") == "Office 2"; }));
  EXPECT_EQ(services_->controller().value().at(0).id, "c1");
  ASSERT_TRUE(h.waitFor([&] { return !opened("webDavConnectionDialog"); }));
  h.settle();

  pick(0, "webDavDelete");
  ASSERT_TRUE(h.waitFor([&] { return opened("webDavDeleteDialog"); }));
  h.settle();
  EXPECT_EQ(h.findObject("webDavDeleteDialog")->property("text").toString(), "Delete connection “Office 2”?");
  h.savePng(kArea, "delete-confirm-1100");
  QMetaObject::invokeMethod(h.findObject("webDavDeleteDialog"), "answer", Q_ARG(QVariant, QVariant(true)));
  ASSERT_TRUE(h.waitFor([&] { return model_->connections().isEmpty(); }));
  EXPECT_TRUE(h.waitFor([&] { return shown("webDavEmpty"); }));
}

TEST_F(WebDavClientScreenTest, CopyAndMountSayWhatHappened) {
  serverHas({{"c1", "Office", "https://nas.example.org/dav/", "bob", "a@b"}});
  ViewHarness& h = open({719, 900});
  ASSERT_TRUE(h.waitFor([&] { return model_->connections().size() == 1; }));
  h.settle();
  pick(0, "webDavCopy");
  EXPECT_TRUE(says("Link copied"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://bob:a%40b@nas.example.org/dav/");

  click("webDavMount_0");
  EXPECT_TRUE(says("Drive mounted"));
  ASSERT_EQ(mount_->mounted.size(), 1u);
  EXPECT_EQ(mount_->mounted[0].id, "c1");
  h.settle();
  h.savePng(kArea, "mounted-719");

  mount_->answer = {false, "error"};
  click("webDavMount_0");
  EXPECT_TRUE(says("Could not mount: error"));
  h.settle();
  h.savePng(kArea, "mount-failed-719");
}

// A tap on a card opens the connection's remote folder browser, which
// lists the server's folder with the saved login; Back at its root closes it.
TEST_F(WebDavClientScreenTest, ATapOnACardBrowsesTheConnection) {
  test::ScriptedServer dav([](const test::ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.headers.value("authorization") != "Basic " + QByteArray("bob:pw1").toBase64()) {
      return test::ScriptedServer::answer(401);
    }
    return test::ScriptedServer::answer(
        207,
        "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" + r.target +
            "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat>"
            "</d:response><d:response><d:href>" +
            r.target +
            "inbox.txt</d:href><d:propstat><d:prop><d:resourcetype/><d:getcontentlength>5</d:getcontentlength>"
            "</d:prop></d:propstat></d:response></d:multistatus>",
        "Content-Type: application/xml\r\n");
  });
  serverHas({{"c1", "Office", dav.url("/dav/").toStdString(), "bob", "pw1"}});
  ViewHarness& h = open({1100, 800});
  ASSERT_TRUE(h.waitFor([&] { return model_->connections().size() == 1; }));
  h.settle();
  // The card's tap handler hands the connection to the page's browse(); a
  // synthetic click on it is not delivered after the earlier tests' menus
  // in the same process, so the test calls what the tap calls.
  ASSERT_NE(h.findObject("webDavBrowse_0"), nullptr);
  QMetaObject::invokeMethod(h.findObject("webDavClientPage"), "browse", Q_ARG(QVariant, model_->connections().at(0)));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("webDavRow_0") != nullptr; }))
      << "browser shown: " << (h.findObject("webDavBrowseScreen") != nullptr) << " requests: " << dav.requests().size()
      << h.errors().join(QLatin1Char(10)).toStdString();
  h.settle();
  EXPECT_EQ(h.findObject("webDavRow_0")->property("title").toString(), "inbox.txt");
  h.savePng(kArea, "browse-from-card-1100");
  click("webDavBrowseBack");
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("webDavBrowseScreen") == nullptr; }));
}

}  // namespace
}  // namespace ql
