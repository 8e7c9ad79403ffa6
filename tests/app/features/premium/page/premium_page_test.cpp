// The account screen as users see it: the page over its model and the
// stand-in account service, driven with real mouse and key events through
// its own dialogs. A PNG of each state checked goes to
// <build>/test-artifacts/account/.
#include "app/core/accounts/account_slots.h"
#include "app/features/premium/confirm_login_screen.h"
#include "app/features/premium/login_qr.h"
#include "app/features/premium/qr_link_screen.h"
#include "app/features/premium/reset_password_screen.h"
#include "tests/app/features/premium/premium_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// The account service stand-in answers over TLS on loopback; on a machine
// busy with other work that takes seconds. The bound only ends a test that
// would otherwise wait for ever.
constexpr int kServiceAnswerMs = 60000;

using fake::Reply;

// The page shows the part before the "@" as the login, so the tests expect "anna.smith" there and
// the full address in the slot and in the messages.
constexpr const char* kEmail = "anna.smith@mail.test";

// The page is built on the first call of page(), often from inside shows(). A test can therefore
// prepare the account, the slot and scripted replies first, and the first load already sees them.
class PremiumPageTest : public PremiumTest {
 protected:
  // The questions have to reach the page's own dialogs here, because the tests answer them with
  // clicks and keys.
  PremiumPageTest() { scriptedUi_ = false; }
  // The view uses the model it was given as "screenModel", which is reached through the base
  // fixture. The base is torn down after this destructor, so the view has to go first.
  ~PremiumPageTest() override { h_.reset(); }

  // Later calls return the same view. A failed load is reported once and not tried again, so the
  // lookups that follow it fail too.
  ViewHarness& page() {
    if (!h_) {
      h_ = std::make_unique<ViewHarness>(QSize(460, 860));
      h_->setViewModel("screenModel", &model());
      EXPECT_TRUE(h_->loadQml("import Quillon.Premium\nPremiumPage { viewModel: screenModel }"))
          << h_->errors().join('\n');
    }
    return *h_;
  }
  // A missing item is reported but null is still returned. A test that uses the result directly
  // needs the item to be on the page already; where it may be absent, visible() is the one to ask.
  QQuickItem* item(const char* name) {
    QQuickItem* found = page().find(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // A popup is made from its QML on first use, which takes a while on a
  // loaded machine: the bound is generous.
  QObject* popup(const char* name) {
    QObject* found = nullptr;
    page().waitFor(
        [&] {
          // Looked up anew on each try, since the object may not exist when the waiting starts.
          found = page().findObject(name);
          return found && found->property("opened").toBool();
        },
        kServiceAnswerMs);
    // After a timeout a popup that exists but is not open is still returned, so a null check by
    // the caller does not notice it. This line is what fails the test then.
    EXPECT_TRUE(found && found->property("opened").toBool()) << name;
    return found;
  }
  // The view name alone is not enough: after a refresh the old view can still be set while the new
  // data is on its way. Waiting for both means the checks that follow see the loaded state.
  bool shows(const char* view) {
    return page().waitFor([&] { return model().view() == view && !model().refreshing(); }, kServiceAnswerMs);
  }
  QString text(const char* name) { return item(name) ? item(name)->property("text").toString() : QString(); }
  // Uses find() and not item(), so an item that does not exist counts as hidden and is no failure.
  // That also lets it be polled inside a wait.
  bool visible(const char* name) {
    QQuickItem* i = page().find(name);
    return i && i->isVisible();
  }
  // The click gives the field the focus; the keys then go to the window and reach whatever holds
  // it. New text is added to what the field already has, not put in its place.
  void typeInto(const char* name, const QString& typed) {
    page().click(item(name));
    QTest::keyClicks(&page().view(), typed);
  }
  // The result is what scanQrPng() reads, so a QR test checks the same picture that is kept as an
  // artifact.
  QString png(const char* name) {
    page().settle(500);
    page().restMouse();
    return page().savePng("account", name);
  }
  // Both properties are needed: the text alone could belong to a message no longer shown, and
  // "shown" alone to an earlier message.
  bool snack(const QString& message) {
    return page().waitFor([&] {
      QQuickItem* bar = page().find("premiumSnackBar");
      return bar && bar->property("shown").toBool() && bar->property("text").toString() == message;
    });
  }

  // Null until page() is first called.
  std::unique_ptr<ViewHarness> h_;
};

TEST_F(PremiumPageTest, TheCredentialRowsFollowTheAccount) {
  struct Case {
    const char* name;
    std::optional<QString> contact;
    // The password kept on this device, as opposed to servicePassword, the one set at the service.
    // The rows play one against the other.
    std::optional<std::string> stored;
    QString servicePassword;  // empty: the account has none
    bool emailValue;
    bool passwordRow;
    QString passwordValue;  // empty: the note instead
    QString passwordNote;
  };
  // A contact e-mail hides the password row even when a password is kept here. Without one, the
  // kept password is shown, and if none is kept the note tells "set (on another device)" from "not
  // set" by whether the service has one.
  const std::vector<Case> cases = {
      {"account-contact-email", "anna@mail.test", "kept-Pass7", "x", true, false, "", ""},
      {"account-stored-password", std::nullopt, "kept-Pass7", "x", false, true, "kept-Pass7", ""},
      {"account-password-elsewhere", std::nullopt, std::nullopt, "x", false, true, "", "set (on another device)"},
      {"account-no-password", std::nullopt, std::nullopt, "", false, true, "", "not set"},
  };
  fake::StoredAccount& account = serviceAccount(kEmail, "");
  bindThisDevice(kEmail);
  // A second, blocked device brings the header to "Devices (2)" and gives the tile check at the
  // end a named device next to the unnamed one.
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
      // The password an earlier row put into secure storage is still there and has to be removed,
      // or this row would show it instead of its note.
      ql::test::waitFor(AccountSlots(container().settings().settingsStore()).setAccountPassword(std::nullopt));
    }
    model().refresh();
    ASSERT_TRUE(shows("account"));
    // The kept password arrives separately from the account. Without this wait the row could still
    // show the previous case.
    ASSERT_TRUE(
        page().waitFor([&] { return model().storedPassword() == QString::fromStdString(c.stored.value_or("")); }));
    EXPECT_EQ(text("loginValue"), "anna.smith");
    EXPECT_EQ(visible("emailValue"), c.emailValue);
    EXPECT_EQ(visible("copyEmail"), c.emailValue);
    EXPECT_EQ(visible("emailNotSet"), !c.emailValue);
    EXPECT_EQ(visible("passwordRow"), c.passwordRow);
    // The value and the note have meaning only while the row is shown, so a hidden row ends the
    // password checks.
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
  // Sorting makes the check independent of the order of the tiles. The address comes first because
  // digits sort before Cyrillic letters.
  tiles.sort();
  EXPECT_EQ(tiles, QStringList({"127.0.0.1 / 127.0.0.1 · current", "Ноутбук / 127.0.0.1 · blocked"}));
}

TEST_F(PremiumPageTest, CopyingPutsTheValueOnTheClipboard) {
  serviceAccount(kEmail, "x");
  bindThisDevice(kEmail);
  secure_.put("quilvpn.billing.account_password.v1", "kept-Pass7");
  ASSERT_TRUE(shows("account"));
  // The copy button appears once the kept password has been read, which can be after the account
  // view is up.
  ASSERT_TRUE(page().waitFor([&] { return visible("copyPassword"); }));
  page().click(item("copyPassword"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept-Pass7");
  EXPECT_TRUE(snack("Copied"));
  // The login row copies the short login, not the full address.
  page().click(item("copyLogin"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "anna.smith");
}

TEST_F(PremiumPageTest, WithoutAnAccountTheWaysInAndThisDevice) {
  ASSERT_TRUE(shows("noAccount"));
  ASSERT_TRUE(page().waitFor([&] { return visible("deviceIdLine"); }));
  // The expected number is taken from the store entry of this device, so the test does not depend
  // on how ids are given out.
  EXPECT_EQ(text("deviceIdLine"), QStringLiteral("Device ID: #%1").arg(service_.store().device(kSlot)->id));
  EXPECT_TRUE(item("signInButton")->isEnabled());
  png("no-account");
}

TEST_F(PremiumPageTest, AFailedLoadOffersRetryAndSignIn) {
  // Set before the page exists, so the very first load runs into the error.
  service_.setReply("GET", QStringLiteral("/app/account/") + kSlot, Reply::detail(500, "Внутренняя ошибка"));
  ASSERT_TRUE(shows("failed"));
  EXPECT_EQ(text("loadFailedText"), "Failed to load data. Pull down to refresh.");
  EXPECT_FALSE(visible("deviceIdLine"));
  png("load-failed");
  // With the scripted error gone, the retry is answered from the store. No account is bound to
  // this device, hence "noAccount" and not "account".
  service_.clearReplies();
  page().click(item("retryButton"));
  EXPECT_TRUE(shows("noAccount"));
}

// Follows a sign-in from the chooser to the signed-in page, then checks the three places that must
// agree: the message, the slot's e-mail and the kept password.
TEST_F(PremiumPageTest, SignInThroughTheChooserAndTheLoginDialog) {
  serviceAccount(kEmail, "secret pass");
  ASSERT_TRUE(shows("noAccount"));
  page().click(item("signInButton"));
  ASSERT_TRUE(popup("signInChooser"));
  EXPECT_TRUE(item("chooseCode")->isEnabled());
  png("sign-in-chooser");
  page().click(item("chooseLogin"));
  ASSERT_TRUE(popup("loginDialog"));
  EXPECT_TRUE(item("loginField")->hasActiveFocus());

  // Both are needed.
  page().click(item("loginSubmit"));
  EXPECT_EQ(text("loginError"), "Enter login and password.");
  // The leading blank must not survive: the message and the slot further down hold the plain
  // address.
  typeInto("loginField", QStringLiteral(" ") + kEmail);
  typeInto("passwordField", "secret pass");
  // The field does hold the text; the echo mode checked next is what hides it on the screen.
  EXPECT_NE(text("passwordField"), "");
  EXPECT_EQ(item("passwordField")->property("echoMode").toInt(), 2);  // TextInput.Password
  png("login-dialog");
  // Return in the password field submits the form, the same as a click on the button.
  QTest::keyClick(&page().view(), Qt::Key_Return);

  ASSERT_TRUE(shows("account"));
  EXPECT_TRUE(snack(QStringLiteral("Signed in: ") + kEmail));
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getAccountEmail(), std::optional<std::string>(kEmail));
  // The password is kept with its inner blank.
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
  // As plain text, any markup in the service's answer is shown as characters and not rendered.
  EXPECT_EQ(item("loginErrorText")->property("textFormat").toInt(), Qt::PlainText);
  png("sign-in-wrong-password");
  page().click(item("loginErrorOk"));
  // The flow is still busy while the error dialog is open, so the view is judged only after the
  // dialog is closed and the flow has ended.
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
  // Going back ends the scan without a code, which must leave the login dialog open and free of
  // errors.
  page().click(item("qrScanBack"));
  // Back in the login dialog, nothing changed.
  EXPECT_TRUE(page().waitFor([&] { return item("scanCodeButton")->isEnabled(); }));
  EXPECT_EQ(text("loginError"), "");
  EXPECT_TRUE(page().findObject("loginDialog")->property("opened").toBool());
}

// The copy buttons only read what is already on the page, so they stay usable while the buttons
// that start a flow are off.
TEST_F(PremiumPageTest, WhileBusyOnlyTheCopyButtonsWork) {
  serviceAccount(kEmail, "x");
  bindThisDevice(kEmail);
  secure_.put("quilvpn.billing.account_password.v1", "kept-Pass7");
  ASSERT_TRUE(shows("account"));
  ASSERT_TRUE(page().waitFor([&] { return visible("copyPassword"); }));
  // The delays hold the service's answers back, so the page stays busy long enough for the checks
  // and the picture.
  service_.setDelay(0, std::chrono::milliseconds(1500));
  service_.setDelay(1, std::chrono::milliseconds(1500));
  page().click(item("emailCredsButton"));
  // Checked without a wait: the model has to be busy by the time the click returns, or a second
  // click could start another flow.
  ASSERT_TRUE(model().busy());
  for (const char* name : {"loginQrButton", "addDeviceQrButton", "setEmailButton", "emailCredsButton",
                           "openCabinetButton", "logoutButton", "deleteAccountButton"}) {
    EXPECT_FALSE(item(name)->isEnabled()) << name;
  }
  for (const char* name : {"copyLogin", "copyPassword"}) EXPECT_TRUE(item(name)->isEnabled()) << name;
  png("busy");
  page().click(item("copyPassword"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept-Pass7");
  // The buttons have to come back once the delayed answers are in.
  EXPECT_TRUE(page().waitFor([&] { return !model().busy(); }, kServiceAnswerMs));
  EXPECT_TRUE(item("setEmailButton")->isEnabled());
}

TEST_F(PremiumPageTest, TheLoginQrReadsBackAsTheSignInPayload) {
  // The empty password means that the account has none at the service, so the QR button has to
  // offer one first.
  serviceAccount(kEmail, "");
  bindThisDevice(kEmail);
  ASSERT_TRUE(shows("account"));
  // The stored password is read after the account shows, and the card's rows
  // move when it arrives: click once the card has its final rows.
  ASSERT_TRUE(page().waitFor([&] { return visible("passwordNote") && !model().busy(); }));
  page().settle(300);

  // No password kept here: one is offered, set at the service, and the code
  // carries it.
  page().click(item("loginQrButton"));
  ASSERT_TRUE(popup("qrPasswordDialog"));
  const QString offered = text("qrPasswordField");
  // The offered password has the length that randomPassword() gives.
  EXPECT_EQ(offered.size(), 12);
  page().click(item("qrPasswordAnother"));
  const QString another = text("qrPasswordField");
  EXPECT_NE(another, offered);
  png("qr-password");
  page().click(item("qrPasswordSet"));
  QObject* dialog = popup("qrDialog");
  ASSERT_TRUE(dialog);
  // By the time the code is shown the service already has the password. A code opened earlier
  // could be scanned before its password works.
  EXPECT_EQ(service_.store().accounts[kEmail].password, another);
  EXPECT_EQ(text("qrHint"), "Scan this QR on another device: in \"Subscription\" → \"Sign in\" tap \"Scan code\".");
  const QString payload = buildLoginQrPayload("anna.smith", another);
  // The payload is read back from the picture of the page, so size, contrast and margins count as
  // well as the text.
  EXPECT_EQ(scanQrPng(png("login-qr")), payload);
  page().click(item("qrDone"));
  EXPECT_TRUE(page().waitFor([&] { return text("passwordValue") == another; }));

  // "Login only" gives the login alone.
  ql::test::waitFor(AccountSlots(container().settings().settingsStore()).setAccountPassword(std::nullopt));
  // The slot was changed behind the model's back; the refresh makes it notice that no password is
  // kept any more, so the dialog is offered again.
  model().refresh();
  ASSERT_TRUE(page().waitFor([&] { return visible("passwordNote"); }));
  page().click(item("loginQrButton"));
  ASSERT_TRUE(popup("qrPasswordDialog"));
  page().click(item("qrPasswordLoginOnly"));
  ASSERT_TRUE(popup("qrDialog"));
  // The service still has a password at this point, but it must not get into a login-only code:
  // there is no "p" in the payload.
  EXPECT_EQ(scanQrPng(png("login-qr-login-only")), "quilvpn://login?u=anna.smith");
}

// ---- Account creation, link by code ----

TEST_F(PremiumPageTest, CreatingAnAccountThroughItsDialog) {
  ASSERT_TRUE(shows("noAccount"));
  page().click(item("createAccountButton"));
  ASSERT_TRUE(popup("createAccountDialog"));
  // The dialog opens with a login already suggested, and the test keeps it.
  EXPECT_EQ(text("createLoginField"), "user-4821");
  EXPECT_TRUE(item("createLoginField")->hasActiveFocus());
  // Five characters are typed, but only three are left after trimming, one short of the minimum of
  // four.
  typeInto("createPasswordField", " abc ");
  EXPECT_EQ(item("createPasswordField")->property("echoMode").toInt(), 2);  // TextInput.Password
  page().click(item("createSubmit"));
  EXPECT_EQ(text("createError"), "Password is required, minimum 4 characters");
  png("create-account-short-password");
  page().click(item("createPasswordField"));
  // End and Backspace take off the trailing blank, so the field goes from " abc " to " abc" and,
  // with "d " added, to " abcd ". Trimmed, that is the "abcd" expected below.
  QTest::keyClick(&page().view(), Qt::Key_End);
  QTest::keyClick(&page().view(), Qt::Key_Backspace);
  QTest::keyClicks(&page().view(), "d ");
  QTest::keyClick(&page().view(), Qt::Key_Return);
  ASSERT_TRUE(shows("account"));
  EXPECT_TRUE(snack("Account created: user-4821"));
  // The password is kept in its trimmed form, without the blanks that were typed around it.
  EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), std::optional<std::string>("abcd"));
  png("account-created");
}

TEST_F(PremiumPageTest, AnUnknownCodeFromTheMessengerShowsInTheErrorLine) {
  ASSERT_TRUE(shows("noAccount"));
  page().click(item("signInButton"));
  ASSERT_TRUE(popup("signInChooser"));
  page().click(item("chooseCode"));
  ASSERT_TRUE(popup("textPromptDialog"));
  EXPECT_TRUE(item("promptField")->hasActiveFocus());
  // Typed without a click first, because the prompt takes the focus when it opens.
  QTest::keyClicks(&page().view(), " 000000 ");
  png("link-code-prompt");
  page().click(item("promptOk"));
  EXPECT_TRUE(page().waitFor([&] { return !model().errorText().isEmpty() && !model().busy(); }));
  EXPECT_EQ(model().errorText(), "Invalid or expired code. Generate a new one in quilchat.");
  // The blanks around the code were typed on purpose to show that it is sent trimmed.
  EXPECT_EQ(lastBody("/app/identity/link-by-code").value("code", ""), "000000");
  png("link-code-invalid");
}

// ---- Devices, sign-out, deletion ----

class SignedInPageTest : public PremiumPageTest {
 protected:
  // The slot, the kept password and both devices are in place before shows() builds the page, so
  // its first load finds a signed-in account. If the assertion at the end fails, GoogleTest skips
  // the test body.
  void SetUp() override {
    serviceAccount(kEmail, "secret pass");
    bindThisDevice(kEmail);
    ql::test::waitFor(AccountSlots(container().settings().settingsStore()).setAccountEmail(kEmail));
    secure_.put("quilvpn.billing.account_password.v1", "secret pass");
    // A second device gives the tests one to rename and delete besides the device they run as.
    fake::StoredDevice& laptop = service_.store().ensureDevice("33333333-3333-4333-8333-333333333333");
    laptop.accountEmail = kEmail;
    laptop.name = "Ноутбук";
    ASSERT_TRUE(shows("account"));
  }
  // The tile whose title is `title`; null while there is none.
  QQuickItem* tile(const QString& title) {
    // The tiles are searched by title because their order is not fixed, and anew on each call
    // because a reload may replace them.
    for (const char* n : {"deviceTile0", "deviceTile1"}) {
      QQuickItem* t = page().find(n);
      if (t && t->findChild<QQuickItem*>("deviceTitle")->property("text").toString() == title) return t;
    }
    return nullptr;
  }
  // The buttons have the same names in each tile, so the search has to start at the tile and not
  // at the page.
  void clickIn(QQuickItem* parent, const char* name) { page().click(parent->findChild<QQuickItem*>(name)); }
};

TEST_F(SignedInPageTest, RenamingAndDeletingADevice) {
  ASSERT_TRUE(tile("Ноутбук"));
  clickIn(tile("Ноутбук"), "renameDevice");
  ASSERT_TRUE(popup("renameDialog"));
  EXPECT_EQ(text("promptField"), "Ноутбук");
  EXPECT_EQ(item("promptField")->property("maximumLength").toInt(), 128);
  EXPECT_EQ(text("promptOk"), "Save");
  // The prompt opens with the current name; selecting it all makes the typed text replace it
  // instead of being added.
  QTest::keySequence(&page().view(), QKeySequence::SelectAll);
  QTest::keyClicks(&page().view(), QString(140, QLatin1Char('x')));
  // No more than 128 characters go in.
  EXPECT_EQ(text("promptField").size(), 128);
  QTest::keySequence(&page().view(), QKeySequence::SelectAll);
  // The tile is expected as "Work PC", so the outer blanks go and the inner one stays.
  QTest::keyClicks(&page().view(), "  Work PC ");
  png("rename-device");
  QTest::keyClick(&page().view(), Qt::Key_Return);
  // The new title appears only after the service has answered and the list has been loaded again.
  // Asking for deviceTile1 as well waits until both tiles are back.
  ASSERT_TRUE(
      page().waitFor([&] { return page().find("deviceTile1") && tile("Work PC") != nullptr; }, kServiceAnswerMs));

  ASSERT_TRUE(tile("Work PC"));
  png("device-renamed");
  clickIn(tile("Work PC"), "deleteDevice");
  ASSERT_TRUE(popup("confirmDialog"));
  EXPECT_EQ(text("dialogText"),
            "The device \"Work PC\" will be disconnected from the VPN and removed from the account.");
  png("delete-device-confirm");
  page().click(item("confirm"));
  // The list getting shorter is not the end of it: the flow has to finish too before the header is
  // read.
  ASSERT_TRUE(page().waitFor([&] { return model().devices().size() == 1 && !model().busy(); }, kServiceAnswerMs));
  EXPECT_EQ(text("devicesHeader"), "Devices (1)");
  png("device-deleted");
}

// Besides the page going back to the ways in, the account e-mail has to leave the slot, or the
// device would still count it as its own.
TEST_F(SignedInPageTest, SigningOutShowsTheWaysInAgain) {
  page().click(item("logoutButton"));
  ASSERT_TRUE(popup("confirmDialog"));
  EXPECT_EQ(text("confirm"), "Sign out");
  png("sign-out-confirm");
  page().click(item("confirm"));
  ASSERT_TRUE(shows("noAccount"));
  EXPECT_TRUE(snack("You have signed out"));
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getAccountEmail(), std::nullopt);
  png("signed-out");
}

TEST_F(SignedInPageTest, ARefusedDeletionOpensThePersonalCabinet) {
  service_.setReply("DELETE", QStringLiteral("/app/account/") + kSlot, Reply::detail(409, "Есть подписка"));
  page().click(item("deleteAccountButton"));
  ASSERT_TRUE(popup("confirmDialog"));
  png("delete-account-confirm");
  page().click(item("confirm"));
  // host_ records the call, so the address can be checked without a browser being opened.
  ASSERT_TRUE(page().waitFor([&] { return host_.count("openUrl") == 1; }, kServiceAnswerMs));
  EXPECT_TRUE(
      host_.callsOf("openUrl")[0].args.value("url").toString().startsWith("https://127.0.0.1/cabinet/login?token="));
  EXPECT_TRUE(page().waitFor([&] { return !model().busy(); }));
  // This refusal is not shown as an error: the cabinet opens instead, and the account stays as it
  // was.
  EXPECT_EQ(model().errorText(), "");
  EXPECT_EQ(model().view(), "account");
}

// ---- The QR link screen ----

TEST_F(PremiumPageTest, AQrSignInShowsTheCodeAndSignsInOnceApproved) {
  serviceAccount(kEmail, "secret pass");
  ASSERT_TRUE(shows("noAccount"));
  page().click(item("qrSignInButton"));
  ASSERT_TRUE(popup("qrLinkPage"));
  ASSERT_TRUE(page().waitFor([&] { return visible("qrLinkCode"); }, kServiceAnswerMs));
  EXPECT_EQ(text("qrLinkTitle"), "Sign in with a QR code");
  EXPECT_EQ(text("qrLinkExpires"), "Code valid for 120 s");
  // Countdown and polling run on the test's own timers, so one second passes exactly when the test
  // says so and 120 becomes 119.
  timers_.advance(1000);
  EXPECT_TRUE(page().waitFor([&] { return text("qrLinkExpires") == "Code valid for 119 s"; }));
  // The code is taken from the service's store, so the picture is compared with what was really
  // issued, behind its "quillon-link:" prefix.
  const QString payload = service_.store().linkCodes.begin()->first;
  EXPECT_EQ(scanQrPng(png("qr-sign-in-code")), "quillon-link:" + payload);

  // This stands for the approval on the other device. The screen learns of it from a poll, which
  // needs the clock to move on.
  service_.store().linkCodes.begin()->second.approvedEmail = kEmail;
  timers_.advance(1000);
  ASSERT_TRUE(shows("account"));
  EXPECT_TRUE(snack(QStringLiteral("Signed in: ") + kEmail));
  // The page may be gone or merely closed after the sign-in; both are fine, only an open one is
  // not.
  EXPECT_FALSE(page().findObject("qrLinkPage") && page().findObject("qrLinkPage")->property("opened").toBool());
  // Nothing may be left ticking: the countdown and the polling both end with the screen.
  EXPECT_EQ(timers_.pending(), 0);
}

// Each step waits for an answer of the stand-in service over TLS: about
// five seconds for a sanitised build on a busy machine, far more while the
// whole suite runs in parallel. The waits end as soon as the step is shown.

TEST_F(SignedInPageTest, ConnectingADeviceShowsItsOutcome) {
  struct Case {
    const char* name;
    // The service's answer to a poll: "used" ends in the success box with the device's name,
    // "rejected" in the error box.
    nlohmann::json poll;
    const char* shown;
    QString text;
  };
  const std::vector<Case> cases = {
      {"qr-add-device-connected",
       {{"status", "used"}, {"device_name", "Pixel 8"}},
       "qrLinkSuccess",
       "Connected: Pixel 8"},
      {"qr-add-device-rejected",
       {{"status", "rejected"}},
       "qrLinkError",
       "The connection was rejected on the other device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the screen opens, so that whichever poll gets through first already brings the
    // outcome.
    service_.setReply("GET", "/app/link/poll", Reply::json(c.poll));
    page().click(item("addDeviceQrButton"));
    ASSERT_TRUE(popup("qrLinkPage"));
    EXPECT_EQ(text("qrLinkTitle"), "Connect a device");
    ASSERT_TRUE(page().waitFor([&] { return visible("qrLinkCode"); }, kServiceAnswerMs));
    // The view model is reached through the page's "screen" property; the wait below needs it to
    // see whether a poll is under way.
    auto* screen =
        qobject_cast<QrLinkViewModel*>(page().findObject("qrLinkPage")->property("screen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    // A poll that fails (a slow answer on a busy machine) is tried again at
    // the next poll time: the clock moves on to it whenever no poll is on its
    // way, until the outcome shows.
    ASSERT_TRUE(page().waitFor(
        [&] {
          if (visible(c.shown)) return true;
          if (screen->requestsRunning() == 0) timers_.advance(QrLinkViewModel::kPollMs);
          return false;
        },
        kServiceAnswerMs));
    // After an outcome, good or bad, the old code is gone and a new one is offered.
    EXPECT_FALSE(visible("qrLinkCode"));
    EXPECT_TRUE(visible("qrLinkNewCode"));
    QQuickItem* box = item(c.shown);
    QStringList texts;
    // The message is in a child of the box that the test does not look up by name, so the texts of
    // all the children are collected and searched.
    for (QQuickItem* child : box->findChildren<QQuickItem*>()) texts << child->property("text").toString();
    EXPECT_TRUE(texts.contains(c.text)) << texts.join("|").toStdString();
    png(c.name);
    // A new code on request; Back closes the screen.
    page().click(item("qrLinkNewCode"));
    // The scripted outcome is still in force, but the clock stands still from here on, so the new
    // code stays on the screen.
    ASSERT_TRUE(page().waitFor([&] { return visible("qrLinkCode"); }, kServiceAnswerMs));
    page().click(item("qrLinkBack"));
    // The flow that opened the screen has to end before the next row clicks the same button, which
    // is disabled while the model is busy.
    ASSERT_TRUE(page().waitFor([&] { return !model().busy() && model().flowsRunning() == 0; }, kServiceAnswerMs));
    EXPECT_EQ(timers_.pending(), 0);
  }
}

// ---- The e-mail links' screens ----

class LinkPagesTest : public PremiumPageTest {
 protected:
  // The view goes before the base fixture, whose settings and accounts the view models on these
  // pages were given.
  ~LinkPagesTest() override { link_.reset(); }
  // Shows `vm` in a page of the given type. Each call replaces the view that was open before and
  // does not take over `vm`; the tests tie its life to the page themselves.
  ViewHarness& open(QObject* vm, const char* qml) {
    link_ = std::make_unique<ViewHarness>(QSize(460, 760));
    link_->setViewModel("screenModel", vm);
    EXPECT_TRUE(link_->loadQml(QByteArray("import Quillon.Premium\n") + qml + " { viewModel: screenModel }"))
        << link_->errors().join('\n');
    return *link_;
  }
  QString textOf(const char* name) {
    QQuickItem* i = link_->find(name);
    // The marker tells a missing item from one with empty text.
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  void linkPng(const char* name) {
    link_->settle(500);
    link_->restMouse();
    link_->savePng("account", name);
  }
  std::unique_ptr<ViewHarness> link_;
};

TEST_F(LinkPagesTest, TheConfirmationPageInEachOutcome) {
  // Good for one confirmation: the first row uses it up, and the last row gets the stale-link
  // error with the same token.
  service_.store().loginTokens["login-1"] = "anna@mail.test";
  struct Case {
    const char* name;
    std::optional<QString> token;
    const char* icon;
    QString message;
  };
  const std::vector<Case> cases = {
      {"confirm-login-ok", "login-1", "confirmOkIcon", "Login confirmed: anna@mail.test"},
      {"confirm-login-no-token", std::nullopt, "confirmErrorIcon", "The link has no token."},
      {"confirm-login-failed", "login-1", "confirmErrorIcon", "Ссылка устарела"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearRequests();
    auto* vm = new ConfirmLoginViewModel(container().settings(), container().accounts(), c.token, false);
    ViewHarness& h = open(vm, "ConfirmLoginPage");
    // The page item becomes the parent, so the view model is deleted together with the page. This
    // can be done only after loading, when the item exists.
    vm->setParent(h.find("confirmLoginPage"));
    if (c.token) {
      // Opening the link asks nothing of the service: the user taps first.
      link_->settle(500);
      EXPECT_EQ(vm->status(), "pending");
      EXPECT_TRUE(h.find("confirmSend")->isVisible());
      EXPECT_TRUE(h.find("confirmSend")->hasActiveFocus());
      EXPECT_EQ(textOf("confirmSend"), "Confirm");
      EXPECT_FALSE(h.find("confirmProgress")->isVisible());
      EXPECT_FALSE(requestLines().contains("POST /auth/confirm-login"));
      linkPng((std::string(c.name) + "-before-tap").c_str());
      h.click(h.find("confirmSend"));
    } else {
      // Without a token there is nothing to confirm, so the page offers no button and comes to its
      // error without a tap.
      EXPECT_FALSE(h.find("confirmSend")->isVisible());
    }
    ASSERT_TRUE(h.waitFor([&] { return vm->status() != "pending"; }, kServiceAnswerMs));
    // The request follows the tap: there is one for each row with a token, refused or not, and
    // none without.
    EXPECT_EQ(requestLines().contains("POST /auth/confirm-login"), c.token.has_value());
    EXPECT_EQ(textOf("confirmTitle"), "Login confirmation");
    EXPECT_EQ(textOf("confirmMessage"), c.message);
    EXPECT_TRUE(h.find(c.icon) && h.find(c.icon)->isVisible()) << c.icon;
    // Whatever the outcome, the way on to the account has the focus, so the keyboard alone is
    // enough to leave the page.
    EXPECT_TRUE(h.find("confirmToAccount")->hasActiveFocus());
    EXPECT_EQ(textOf("confirmToAccount"), "Go to «Subscription»");
    linkPng(c.name);
    // Closes the page, and the view model with it, before the next row opens its own.
    link_.reset();
    settleService();
  }
}

TEST_F(LinkPagesTest, TheResetPageFromALink) {
  ql::test::waitFor(AccountSlots(container().settings().settingsStore()).setAccountEmail("anna@mail.test"));
  service_.store().addAccount("anna@mail.test", "old");
  service_.store().resetTokens["reset-9"] = "anna@mail.test";
  auto* vm = new ResetPasswordViewModel(container().settings(), QStringLiteral("reset-9"));
  ViewHarness& h = open(vm, "ResetPasswordPage");
  vm->setParent(h.find("resetPasswordPage"));
  EXPECT_EQ(textOf("resetEmailField"), "anna@mail.test");
  EXPECT_EQ(textOf("resetCodeField"), "reset-9");
  // The link has already filled in the code, yet the focus starts on sending a message.
  EXPECT_TRUE(h.find("resetSend")->hasActiveFocus());
  h.click(h.find("resetSend"));
  // Asking for a new message leaves the code from the link in its field, and the reset further
  // down goes through with it.
  ASSERT_TRUE(h.waitFor([&] { return !vm->infoText().isEmpty(); }, kServiceAnswerMs));
  EXPECT_TRUE(h.find("resetInfo")->isVisible());
  linkPng("reset-link-sent");

  h.click(h.find("resetPasswordField"));
  QTest::keyClicks(&h.view(), "abc");
  // Three characters are one short, and the check is made before anything is sent.
  h.click(h.find("resetChange"));
  EXPECT_EQ(textOf("resetError"), "Password — at least 4 characters");
  linkPng("reset-short-password");
  h.click(h.find("resetPasswordField"));
  // With the cursor at the end, "d " turns "abc" into "abcd ", which is trimmed to the "abcd"
  // expected at the service and in the slot.
  QTest::keyClick(&h.view(), Qt::Key_End);
  QTest::keyClicks(&h.view(), "d ");
  QTest::keyClick(&h.view(), Qt::Key_Return);
  ASSERT_TRUE(
      h.waitFor([&] { return service_.store().accounts["anna@mail.test"].password == "abcd"; }, kServiceAnswerMs));
  // The service has the new password before the screen has dealt with the answer. The copy kept
  // here is read only after the flow has ended.
  ASSERT_TRUE(h.waitFor([&] { return !vm->busy(); }));
  EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), std::optional<std::string>("abcd"));
  EXPECT_TRUE(h.waitFor([&] {
    QQuickItem* bar = h.find("resetSnackBar");
    return bar && bar->property("shown").toBool() && bar->property("text").toString() == "Password changed";
  }));
  linkPng("reset-done");
}

}  // namespace
}  // namespace ql::test
