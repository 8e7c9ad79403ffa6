/*
 * Tests how a server typed in by hand becomes a vless link. A table runs manualServerLink over
 * good and bad fields and takes each accepted link apart; the fixture then opens the dialog over a
 * bare page and works its fields and buttons. The dialog answers through a coroutine held by
 * Waiter, so a test clicks, lets the event loop run until done is set, and then reads the link, or
 * nullopt after Cancel.
 */
#include "app/core/myserver/self_server_params.h"
#include "app/features/myserver/my_server_manual_form.h"
#include "tests/support/coro_wait.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ql::test {
namespace {

const char kArea[] = "myserver";

// Input that is accepted as it stands, with the short id and the home network left empty. Table
// rows change one or a few of its fields, so a refusal can be put down to that change.
ManualServerFields filled() {
  return {"home.example.net", "443", "uuid-1", "PBK", "", QString::fromUtf8(defaultDecoyHost().data()), ""};
}

QUrlQuery queryOf(const std::string& link) { return QUrlQuery(QUrl(QString::fromStdString(link))); }

TEST(ManualServerLink, InputTable) {
  struct Case {
    const char* what;
    ManualServerFields fields;
    // The members after this one describe an accepted link and keep their defaults in rows that
    // expect a problem.
    ManualServerProblem problem;
    // What the accepted link holds.
    QString authority = {};
    QString sni = {};
    bool hasSid = false;
    QString lan = {};
  };
  auto with = [](auto change) {
    ManualServerFields f = filled();
    change(f);
    return f;
  };
  const QString decoy = QString::fromUtf8(defaultDecoyHost().data());
  const Case cases[] = {
      {"the four required fields only", filled(), ManualServerProblem::none, "uuid-1@home.example.net:443", decoy},
      {"a port with blanks around it", with([](auto& f) { f.port = "  8443 "; }), ManualServerProblem::none,
       "uuid-1@home.example.net:8443", decoy},
      {"fields trimmed", with([](auto& f) {
         f.host = " 1.2.3.4 ";
         f.uuid = " u ";
         f.publicKey = " P ";
       }),
       ManualServerProblem::none, "u@1.2.3.4:443", decoy},
      {"an empty site is the default decoy", with([](auto& f) { f.sni = "   "; }), ManualServerProblem::none,
       "uuid-1@home.example.net:443", decoy},
      {"a typed site", with([](auto& f) { f.sni = "www.example.org"; }), ManualServerProblem::none,
       "uuid-1@home.example.net:443", "www.example.org"},
      {"an IPv6 host in brackets", with([](auto& f) { f.host = "2001:db8::5"; }), ManualServerProblem::none,
       "uuid-1@[2001:db8::5]:443", decoy},
      {"short id and home network", with([](auto& f) {
         f.shortId = "0a1b";
         f.lanSubnet = " 192.168.1.0/24 ";
       }),
       ManualServerProblem::none, "uuid-1@home.example.net:443", decoy, true, "192.168.1.0/24"},
      {"port 0", with([](auto& f) { f.port = "0"; }), ManualServerProblem::required},
      {"port 65536", with([](auto& f) { f.port = "65536"; }), ManualServerProblem::required},
      {"an empty port", with([](auto& f) { f.port = ""; }), ManualServerProblem::required},
      {"a port in letters", with([](auto& f) { f.port = "https"; }), ManualServerProblem::required},
      {"no host", with([](auto& f) { f.host = "  "; }), ManualServerProblem::required},
      {"no access key", with([](auto& f) { f.uuid = ""; }), ManualServerProblem::required},
      {"no public key", with([](auto& f) { f.publicKey = " "; }), ManualServerProblem::required},
      {"a public home network", with([](auto& f) { f.lanSubnet = "0.0.0.0/0"; }), ManualServerProblem::lanNotPrivate},
      {"a home network that is no network", with([](auto& f) { f.lanSubnet = "home"; }),
       ManualServerProblem::lanNotPrivate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ManualServerResult result = manualServerLink(c.fields);
    EXPECT_EQ(result.problem, c.problem);
    if (c.problem != ManualServerProblem::none) {
      EXPECT_TRUE(result.link.empty());
      continue;
    }
    const QString link = QString::fromStdString(result.link);
    // The trailing ? pins the end of the port, so 4430 could not pass for 443. In the IPv6 row the
    // host has to come out in brackets: uuid-1@[2001:db8::5]:443.
    EXPECT_TRUE(link.startsWith("vless://" + c.authority + "?")) << result.link;
    EXPECT_TRUE(link.endsWith("#" + QUrl::toPercentEncoding(QString::fromUtf8(kDefaultSelfServerName.data()))))
        << result.link;
    const QUrlQuery query = queryOf(result.link);
    EXPECT_EQ(query.queryItemValue("pbk"), c.fields.publicKey.trimmed());
    EXPECT_EQ(query.queryItemValue("sni"), c.sni);
    EXPECT_EQ(query.hasQueryItem("sid"), c.hasSid);
    EXPECT_EQ(query.hasQueryItem("lan"), !c.lan.isEmpty());
    if (!c.lan.isEmpty()) EXPECT_EQ(query.queryItemValue("lan", QUrl::FullyDecoded), c.lan);
  }
}

// The dialog over a page, awaited as the page's caller awaits it.
class ManualDialogTest : public ::testing::Test {
 protected:
  void open(QSize size) {
    harness = std::make_unique<ViewHarness>(size);
    ASSERT_TRUE(harness->loadQml("import QtQuick\nItem { objectName: \"page\"; anchors.fill: parent }"))
        << harness->errors().join('\n').toStdString();
    QCoro::Task<std::optional<std::string>> shown = showMyServerManualDialog(harness->root());
    waiter = std::make_unique<Waiter>(std::move(shown));
    // The Save button turning up is the sign that the dialog's items exist and can be looked up by
    // name.
    ASSERT_TRUE(harness->waitFor([&] { return harness->find("manualSave") != nullptr; }));
    harness->settle();
  }
  void type(const char* field, const QString& text) {
    QQuickItem* item = harness->find(QString::fromLatin1(field));
    ASSERT_NE(item, nullptr) << field;
    // Sets the property directly, without key events, so focus does not matter and the old text is
    // replaced, not added to.
    item->setProperty("text", text);
  }
  QString text(const char* field) { return harness->find(QString::fromLatin1(field))->property("text").toString(); }
  bool shown(const char* name) {
    QQuickItem* item = harness->find(QString::fromLatin1(name));
    return item && item->isVisible();
  }

  // Holds the dialog's task and what it answered.
  struct Waiter {
    // The coroutine starts at once and keeps this pointer, so a Waiter has to stay at one address;
    // the fixture holds it in a unique_ptr.
    explicit Waiter(QCoro::Task<std::optional<std::string>> task) : running(run(this, std::move(task))) {}
    static QCoro::Task<void> run(Waiter* self, QCoro::Task<std::optional<std::string>> task) {
      self->answer = co_await task;
      // Set last, so that a test which sees done can read answer.
      self->done = true;
    }
    bool done = false;
    std::optional<std::string> answer;
    // Has to stay the last member: the coroutine starts while this one is initialised, and done
    // and answer need their first values before it can write to them.
    QCoro::Task<void> running;
  };

  std::unique_ptr<ViewHarness> harness;
  std::unique_ptr<Waiter> waiter;
};

TEST_F(ManualDialogTest, OpensWithThePortAndTheDefaultSite) {
  open({719, 900});
  EXPECT_EQ(text("manualPort"), "443");
  EXPECT_EQ(text("manualSni"), QString::fromUtf8(defaultDecoyHost().data()));
  EXPECT_EQ(text("manualHost"), "");
  EXPECT_TRUE(harness->find("manualHost")->hasActiveFocus());
  EXPECT_FALSE(shown("manualRequired"));
  harness->savePng(kArea, "manual-dialog-719");
  harness->click(harness->find("manualCancel"));
  ASSERT_TRUE(harness->waitFor([&] { return waiter->done; }));
  // Cancel ends the task with no link, which lets the caller tell it from a save.
  EXPECT_EQ(waiter->answer, std::nullopt);
}

TEST_F(ManualDialogTest, SaveStaysOpenUntilTheRequiredFieldsAreFilled) {
  open({1100, 900});
  type("manualHost", "home.example.net");
  // Port 0 is out of range and counts as a missing required field, just as the empty key fields
  // do.
  type("manualPort", "0");
  harness->click(harness->find("manualSave"));
  harness->settle();
  EXPECT_TRUE(shown("manualRequired"));
  EXPECT_FALSE(waiter->done);
  harness->savePng(kArea, "manual-dialog-required-1100");

  type("manualPort", "8443");
  type("manualUuid", "uuid-1");
  type("manualPublicKey", "PBK");
  // The required fields are all valid by now, so this public network is the one thing that holds
  // the save back.
  type("manualLanSubnet", "8.8.8.0/24");
  harness->click(harness->find("manualSave"));
  harness->settle();
  EXPECT_TRUE(shown("manualLanNotPrivate"));
  // The required message stays until Save succeeds.
  EXPECT_TRUE(shown("manualRequired"));
  EXPECT_FALSE(waiter->done);
  harness->savePng(kArea, "manual-dialog-lan-not-private-1100");

  type("manualLanSubnet", "192.168.1.0/24");
  harness->click(harness->find("manualSave"));
  // This third press of Save in the same dialog is the one that ends the task.
  ASSERT_TRUE(harness->waitFor([&] { return waiter->done; }));
  ASSERT_TRUE(waiter->answer);
  EXPECT_TRUE(waiter->answer->starts_with("vless://uuid-1@home.example.net:8443?")) << *waiter->answer;
  EXPECT_EQ(queryOf(*waiter->answer).queryItemValue("lan", QUrl::FullyDecoded), "192.168.1.0/24");
}

}  // namespace
}  // namespace ql::test
