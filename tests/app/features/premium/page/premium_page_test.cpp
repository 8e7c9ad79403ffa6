// The account screen as users see it: the page over its model and the
// stand-in account service, driven with real mouse and key events through
// its own dialogs. A PNG of each state checked goes to
// <build>/test-artifacts/account/.
#include "app/features/premium/login_qr.h"
#include "tests/app/features/premium/premium_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using fake::Reply;

constexpr const char* kEmail = "anna.smith@mail.test";

// What zbarimg reads in a PNG (raw bytes as UTF-8), or why not.
QString scanPng(const QString& path) {
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"),
             {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
  if (!zbar.waitForFinished(20000)) return QStringLiteral("<zbarimg did not finish>");
  if (zbar.exitCode() != 0) return QStringLiteral("<zbarimg exit %1>").arg(zbar.exitCode());
  QByteArray out = zbar.readAllStandardOutput();
  if (out.endsWith('\n')) out.chop(1);
  return QString::fromUtf8(out);
}

class PremiumPageTest : public PremiumTest {
 protected:
  PremiumPageTest() { scriptedUi_ = false; }
  ~PremiumPageTest() override { h_.reset(); }

  ViewHarness& page() {
    if (!h_) {
      h_ = std::make_unique<ViewHarness>(QSize(460, 860));
      h_->setViewModel("screenModel", &model());
      EXPECT_TRUE(h_->loadQml("import Quillon.Premium\nPremiumPage { viewModel: screenModel }"))
          << h_->errors().join('\n');
    }
    return *h_;
  }
  QQuickItem* item(const char* name) {
    QQuickItem* found = page().find(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QObject* popup(const char* name) {
    QObject* found = nullptr;
    page().waitFor([&] {
      found = page().findObject(name);
      return found && found->property("opened").toBool();
    });
    EXPECT_TRUE(found && found->property("opened").toBool()) << name;
    return found;
  }
  bool shows(const char* view) {
    return page().waitFor([&] { return model().view() == view && !model().refreshing(); }, 10000);
  }
  QString text(const char* name) { return item(name) ? item(name)->property("text").toString() : QString(); }
  bool visible(const char* name) {
    QQuickItem* i = page().find(name);
    return i && i->isVisible();
  }
  void typeInto(const char* name, const QString& typed) {
    page().click(item(name));
    QTest::keyClicks(&page().view(), typed);
  }
  QString png(const char* name) {
    page().settle(500);
    page().restMouse();
    return page().savePng("account", name);
  }
  bool snack(const QString& message) {
    return page().waitFor([&] {
      QQuickItem* bar = page().find("premiumSnackBar");
      return bar && bar->property("shown").toBool() && bar->property("text").toString() == message;
    });
  }

  std::unique_ptr<ViewHarness> h_;
};

TEST_F(PremiumPageTest, TheCredentialRowsFollowTheAccount) {
  struct Case {
    const char* name;
    std::optional<QString> contact;
    std::optional<std::string> stored;
    QString servicePassword;  // empty: the account has none
    bool emailValue;
    bool passwordRow;
    QString passwordValue;  // empty: the note instead
    QString passwordNote;
  };
  const std::vector<Case> cases = {
      {"account-contact-email", "anna@mail.test", "kept-Pass7", "x", true, false, "", ""},
      {"account-stored-password", std::nullopt, "kept-Pass7", "x", false, true, "kept-Pass7", ""},
      {"account-password-elsewhere", std::nullopt, std::nullopt, "x", false, true, "", "set (on another device)"},
      {"account-no-password", std::nullopt, std::nullopt, "", false, true, "", "not set"},
  };
  fake::StoredAccount& account = serviceAccount(kEmail, "");
  bindThisDevice(kEmail);
  fake::StoredDevice& laptop = service_.store().ensureDevice("33333333-3333-4333-8333-333333333333");
  laptop.accountEmail = kEmail;
  laptop.name = "Ноутбук";
  laptop.status = "blocked";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    account.contactEmail = c.contact;
    account.password = c.servicePassword;
    if (c.stored) {
      secure_.put("quilvpn.billing.account_password.v1", *c.stored);
    } else {
      ql::test::waitFor(container().settings().routingRepository().setAccountPassword(std::nullopt));
    }
    model().refresh();
    ASSERT_TRUE(shows("account"));
    ASSERT_TRUE(
        page().waitFor([&] { return model().storedPassword() == QString::fromStdString(c.stored.value_or("")); }));
    EXPECT_EQ(text("loginValue"), "anna.smith");
    EXPECT_EQ(visible("emailValue"), c.emailValue);
    EXPECT_EQ(visible("copyEmail"), c.emailValue);
    EXPECT_EQ(visible("emailNotSet"), !c.emailValue);
    EXPECT_EQ(visible("passwordRow"), c.passwordRow);
    if (c.passwordRow) {
      EXPECT_EQ(visible("passwordValue"), !c.passwordValue.isEmpty());
      EXPECT_EQ(visible("copyPassword"), !c.passwordValue.isEmpty());
      if (!c.passwordValue.isEmpty()) EXPECT_EQ(text("passwordValue"), c.passwordValue);
      if (!c.passwordNote.isEmpty()) EXPECT_EQ(text("passwordNote"), c.passwordNote);
    }
    EXPECT_EQ(text("setEmailButton"), c.contact ? "Change email" : "Set email");
    EXPECT_EQ(text("devicesHeader"), "Devices (2)");
    png(c.name);
  }
  // The tiles: the name (else the address), the address with the marks.
  QStringList tiles;
  for (const char* n : {"deviceTile0", "deviceTile1"}) {
    QQuickItem* tile = item(n);
    tiles << (tile->findChild<QQuickItem*>("deviceTitle")->property("text").toString() + " / " +
              tile->findChild<QQuickItem*>("deviceSubtitle")->property("text").toString());
  }
  tiles.sort();
  EXPECT_EQ(tiles, QStringList({"127.0.0.1 / 127.0.0.1 · current", "Ноутбук / 127.0.0.1 · blocked"}));
}

TEST_F(PremiumPageTest, CopyingPutsTheValueOnTheClipboard) {
  serviceAccount(kEmail, "x");
  bindThisDevice(kEmail);
  secure_.put("quilvpn.billing.account_password.v1", "kept-Pass7");
  ASSERT_TRUE(shows("account"));
  ASSERT_TRUE(page().waitFor([&] { return visible("copyPassword"); }));
  page().click(item("copyPassword"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept-Pass7");
  EXPECT_TRUE(snack("Copied"));
  page().click(item("copyLogin"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "anna.smith");
}

TEST_F(PremiumPageTest, WithoutAnAccountTheWaysInAndThisDevice) {
  ASSERT_TRUE(shows("noAccount"));
  ASSERT_TRUE(page().waitFor([&] { return visible("deviceIdLine"); }));
  EXPECT_EQ(text("deviceIdLine"), QStringLiteral("Device ID: #%1").arg(service_.store().device(kSlot)->id));
  EXPECT_TRUE(item("signInButton")->isEnabled());
  png("no-account");
}

TEST_F(PremiumPageTest, AFailedLoadOffersRetryAndSignIn) {
  service_.setReply("GET", QStringLiteral("/app/account/") + kSlot, Reply::detail(500, "Внутренняя ошибка"));
  ASSERT_TRUE(shows("failed"));
  EXPECT_EQ(text("loadFailedText"), "Failed to load data. Pull down to refresh.");
  EXPECT_FALSE(visible("deviceIdLine"));
  png("load-failed");
  service_.clearReplies();
  page().click(item("retryButton"));
  EXPECT_TRUE(shows("noAccount"));
}

TEST_F(PremiumPageTest, SignInThroughTheChooserAndTheLoginDialog) {
  serviceAccount(kEmail, "secret pass");
  ASSERT_TRUE(shows("noAccount"));
  page().click(item("signInButton"));
  ASSERT_TRUE(popup("signInChooser"));
  EXPECT_FALSE(item("chooseCode")->isEnabled());
  png("sign-in-chooser");
  page().click(item("chooseLogin"));
  ASSERT_TRUE(popup("loginDialog"));
  EXPECT_TRUE(item("loginField")->hasActiveFocus());

  // Both are needed.
  page().click(item("loginSubmit"));
  EXPECT_EQ(text("loginError"), "Enter login and password.");
  typeInto("loginField", QStringLiteral(" ") + kEmail);
  typeInto("passwordField", "secret pass");
  EXPECT_NE(text("passwordField"), "");
  EXPECT_EQ(item("passwordField")->property("echoMode").toInt(), 2);  // TextInput.Password
  png("login-dialog");
  QTest::keyClick(&page().view(), Qt::Key_Return);

  ASSERT_TRUE(shows("account"));
  EXPECT_TRUE(snack(QStringLiteral("Signed in: ") + kEmail));
  EXPECT_EQ(container().settings().routingRepository().getAccountEmail(), std::optional<std::string>(kEmail));
  EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), std::optional<std::string>("secret pass"));
  ASSERT_TRUE(page().waitFor([&] { return text("passwordValue") == "secret pass"; }));
  png("signed-in");
}

TEST_F(PremiumPageTest, AWrongPasswordShowsTheServiceTextAsItStands) {
  serviceAccount(kEmail, "secret pass");
  ASSERT_TRUE(shows("noAccount"));
  page().click(item("signInButton"));
  page().click(item("chooseLogin"));
  ASSERT_TRUE(popup("loginDialog"));
  typeInto("loginField", kEmail);
  typeInto("passwordField", "wrong");
  page().click(item("loginSubmit"));
  ASSERT_TRUE(popup("loginErrorDialog"));
  EXPECT_EQ(text("loginErrorText"), "Неверный логин или пароль");
  EXPECT_EQ(item("loginErrorText")->property("textFormat").toInt(), Qt::PlainText);
  png("sign-in-wrong-password");
  page().click(item("loginErrorOk"));
  EXPECT_TRUE(page().waitFor([&] { return !model().busy(); }));
  EXPECT_EQ(model().view(), "noAccount");
}

TEST_F(PremiumPageTest, ScanningHereOnlySaysThereIsNoCamera) {
  ASSERT_TRUE(shows("noAccount"));
  page().click(item("signInButton"));
  page().click(item("chooseLogin"));
  ASSERT_TRUE(popup("loginDialog"));
  page().click(item("scanCodeButton"));
  ASSERT_TRUE(popup("qrScanPage"));
  EXPECT_EQ(text("qrScanNotice"),
            "QR scanning is not available on this system. Enter the code manually or scan it on "
            "your phone.");
  png("scan-unavailable");
  page().click(item("qrScanBack"));
  // Back in the login dialog, nothing changed.
  EXPECT_TRUE(page().waitFor([&] { return item("scanCodeButton")->isEnabled(); }));
  EXPECT_EQ(text("loginError"), "");
  EXPECT_TRUE(page().findObject("loginDialog")->property("opened").toBool());
}

TEST_F(PremiumPageTest, WhileBusyOnlyTheCopyButtonsWork) {
  serviceAccount(kEmail, "x");
  bindThisDevice(kEmail);
  secure_.put("quilvpn.billing.account_password.v1", "kept-Pass7");
  ASSERT_TRUE(shows("account"));
  ASSERT_TRUE(page().waitFor([&] { return visible("copyPassword"); }));
  service_.setDelay(0, std::chrono::milliseconds(1500));
  service_.setDelay(1, std::chrono::milliseconds(1500));
  page().click(item("emailCredsButton"));
  ASSERT_TRUE(model().busy());
  for (const char* name : {"loginQrButton", "addDeviceQrButton", "setEmailButton", "emailCredsButton",
                           "openCabinetButton", "logoutButton", "deleteAccountButton"}) {
    EXPECT_FALSE(item(name)->isEnabled()) << name;
  }
  for (const char* name : {"copyLogin", "copyPassword"}) EXPECT_TRUE(item(name)->isEnabled()) << name;
  png("busy");
  page().click(item("copyPassword"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept-Pass7");
  EXPECT_TRUE(page().waitFor([&] { return !model().busy(); }, 10000));
  EXPECT_TRUE(item("setEmailButton")->isEnabled());
}

TEST_F(PremiumPageTest, TheLoginQrReadsBackAsTheSignInPayload) {
  serviceAccount(kEmail, "");
  bindThisDevice(kEmail);
  ASSERT_TRUE(shows("account"));

  // No password kept here: one is offered, set at the service, and the code
  // carries it.
  page().click(item("loginQrButton"));
  ASSERT_TRUE(popup("qrPasswordDialog"));
  const QString offered = text("qrPasswordField");
  EXPECT_EQ(offered.size(), 12);
  page().click(item("qrPasswordAnother"));
  const QString another = text("qrPasswordField");
  EXPECT_NE(another, offered);
  png("qr-password");
  page().click(item("qrPasswordSet"));
  QObject* dialog = popup("qrDialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(service_.store().accounts[kEmail].password, another);
  EXPECT_EQ(text("qrHint"), "Scan this QR on another device: in \"Subscription\" → \"Sign in\" tap \"Scan code\".");
  const QString payload = buildLoginQrPayload("anna.smith", another);
  EXPECT_EQ(scanPng(png("login-qr")), payload);
  page().click(item("qrDone"));
  EXPECT_TRUE(page().waitFor([&] { return text("passwordValue") == another; }));

  // "Login only" gives the login alone.
  ql::test::waitFor(container().settings().routingRepository().setAccountPassword(std::nullopt));
  model().refresh();
  ASSERT_TRUE(page().waitFor([&] { return visible("passwordNote"); }));
  page().click(item("loginQrButton"));
  ASSERT_TRUE(popup("qrPasswordDialog"));
  page().click(item("qrPasswordLoginOnly"));
  ASSERT_TRUE(popup("qrDialog"));
  EXPECT_EQ(scanPng(png("login-qr-login-only")), "quilvpn://login?u=anna.smith");
}

}  // namespace
}  // namespace ql::test
