// The account screen's model against the stand-in account service: what
// it shows for each answer, and its flows with their requests, stores,
// dialogs and snack bars.
#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/providers/file_sharing_services.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/features/premium/premium_screen.h"
#include "tests/app/features/premium/premium_fixture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using fake::Reply;

// The plus sign and the "@" both matter to the tests: the model shows only the part before the "@"
// as the login, and the plus has to come out as %2B in the sign-in link.
constexpr const char* kEmail = "anna.smith+vpn@mail.test";

// The tail brings its own leading slash, so accountPath(kSlot, "/password") ends in "/password"
// and the default gives the bare account path. Both parts go in through one arg call, so a percent
// sign in the slot would not be taken for the second marker.
QString accountPath(const char* slot, const char* tail = "") {
  return QStringLiteral("/app/account/%1%2").arg(QLatin1String(slot), QLatin1String(tail));
}

// ---- What the screen shows ----

TEST_F(PremiumTest, ShowsTheViewTheServiceAnswerCallsFor) {
  // The arrange step prepares the service before a screen exists; the view is the model's own name
  // for what it then shows.
  struct Case {
    const char* name;
    std::function<void(PremiumTest&)> arrange;
    QString view;
  };
  const std::vector<Case> cases = {
      {"no account (404)", [](PremiumTest&) {}, "noAccount"},
      {"service failure",
       [](PremiumTest& t) { t.service_.setReply("GET", accountPath(kSlot), Reply::detail(500, "Внутренняя ошибка")); },
       "failed"},
      {"an account",
       [](PremiumTest& t) {
         t.serviceAccount(kEmail, "secret-pass");
         t.bindThisDevice(kEmail);
       },
       "account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the service is emptied first: the 500 set for the second
    // case must not answer the third.
    service_.clearReplies();
    service_.store().devices.clear();
    service_.store().accounts.clear();
    c.arrange(*this);
    // The model is made on the first call of model() and kept. Dropping it here makes showsView
    // build a new one that loads this case's answer; without it the view of the case before would
    // still be there.
    closeScreen();
    EXPECT_TRUE(showsView(c.view)) << model().view();
  }
}

TEST_F(PremiumTest, AnAccountShowsItsCredentialsDevicesAndThisDevice) {
  fake::StoredAccount& a = serviceAccount("user-4821", "secret-pass");
  a.contactEmail = "anna@mail.test";
  bindThisDevice("user-4821");
  // A second device on the same account, named and blocked, so that the list has a row that
  // differs from this device in its title and in both flags.
  fake::StoredDevice& laptop = service_.store().ensureDevice("33333333-3333-4333-8333-333333333333");
  laptop.accountEmail = "user-4821";
  laptop.name = "Ноутбук";
  laptop.status = "blocked";
  // Written straight into the secure store, and before the first call of model(), so the password
  // is already there when the screen is made.
  secure_.put("quilvpn.billing.account_password.v1", "kept-password");
  ASSERT_TRUE(showsView("account"));

  // An e-mail without "@" is the login whole.
  EXPECT_EQ(model().login(), "user-4821");
  EXPECT_EQ(model().contactEmail(), "anna@mail.test");
  EXPECT_TRUE(model().accountHasPassword());
  // showsView waits for the view and the end of a reload, not for the stored password, so the test
  // runs the loop until that arrives too. The device number below is awaited for the same reason.
  EXPECT_TRUE(spinUntil([&] { return model().storedPassword() == "kept-password"; }));
  const QVariantList devices = model().devices();
  ASSERT_EQ(devices.size(), 2);
  // The rows are told apart by their flag, so their order does not matter; the count then requires
  // exactly one of the two to be this device.
  int current = 0;
  for (const QVariant& d : devices) {
    const QVariantMap m = d.toMap();
    if (m["current"].toBool()) {
      ++current;
      // No name: the address stands in.
      EXPECT_EQ(m["title"].toString(), "127.0.0.1");
      EXPECT_FALSE(m["blocked"].toBool());
    } else {
      EXPECT_EQ(m["title"].toString(), "Ноутбук");
      EXPECT_TRUE(m["blocked"].toBool());
    }
  }
  EXPECT_EQ(current, 1);
  EXPECT_TRUE(spinUntil([&] { return model().deviceId() == service_.store().device(kSlot)->id; }));
}

// The test adds no device to the service itself, so the record it finds there under kSlot comes
// from the screen's own requests. A number of zero or more is taken as known.
TEST_F(PremiumTest, WithoutAnAccountThisDeviceIsRegisteredAndItsNumberShown) {
  ASSERT_TRUE(showsView("noAccount"));
  ASSERT_TRUE(spinUntil([&] { return model().deviceId() >= 0; }));
  // Stops the test on a null record, because the next line reads through the pointer.
  ASSERT_NE(service_.store().device(kSlot), nullptr);
  EXPECT_EQ(model().deviceId(), service_.store().device(kSlot)->id);
}

TEST_F(PremiumTest, AReloadKeepsTheContentAnotherSlotShowsTheIndicator) {
  serviceAccount(kEmail, "secret-pass");
  bindThisDevice(kEmail);
  ASSERT_TRUE(showsView("account"));
  QStringList seen;
  // Connected after the first load, so the list holds just the signals of what follows. One entry
  // is added per signal, which makes the comparisons below check the number of signals as well as
  // their order.
  QObject::connect(&model(), &PremiumViewModel::viewChanged,
                   [&] { seen << model().view() + (model().refreshing() ? " (refreshing)" : ""); });
  model().refresh();
  // The view is "account" during the reload as well; showsView also requires that no reload is
  // running, so this returns after the second signal and not between the two.
  ASSERT_TRUE(showsView("account"));
  EXPECT_EQ(seen, QStringList({"account (refreshing)", "account"}));

  seen.clear();
  auto& settings = container().settings();
  // The switch goes through a separate AccountSlots over the same store, so the container's
  // settings are then told to read the active slot again.
  ql::test::waitFor(AccountSlots(settings.settingsStore()).switchActiveSlot(kSecondSlot));
  settings.refreshActiveSlotId();
  ASSERT_TRUE(showsView("noAccount"));
  // Another slot means other content: the view passes through "loading" instead of keeping the old
  // account under a refresh mark, and the old login is gone afterwards.
  EXPECT_EQ(seen, QStringList({"loading", "noAccount"}));
  EXPECT_EQ(model().login(), "");
}

// ---- Sign-in ----

TEST_F(PremiumTest, SignInSendsTheTrimmedLoginAndStoresEverythingInOrder) {
  // The password has blanks at both ends and inside. The login typed below is trimmed before it is
  // sent, while the password must reach both the service and the secure store unchanged.
  serviceAccount(kEmail, " pass word ");
  ASSERT_TRUE(showsView("noAccount"));
  ui_->fillLogin = typeLogin(QStringLiteral("  ") + kEmail + "\t", " pass word ");
  SettingsStore& repo = container().settings().settingsStore();
  // Two changes are expected over the whole flow, one to busy and one back. A flow that let go of
  // busy between its steps would give more.
  int busyChanges = 0;
  QObject::connect(&model(), &PremiumViewModel::busyChanged, [&] { ++busyChanges; });
  runFlow(model().loginAsOtherFlow());

  const nlohmann::json body = lastBody("/app/login");
  EXPECT_EQ(body.value("email", ""), kEmail);
  EXPECT_EQ(body.value("password", ""), " pass word ");
  EXPECT_EQ(body.value("client_id", ""), kSlot);
  EXPECT_EQ(AccountSlots(repo).getAccountEmail(), std::optional<std::string>(kEmail));
  EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), std::optional<std::string>(" pass word "));
  EXPECT_TRUE(secret("quilvpn.billing.access_token.v1").has_value());
  EXPECT_TRUE(secret("quilvpn.billing.refresh_token.v1").has_value());
  // These texts also prove the order. The fixture's steps look into the stores when they run and
  // would write "join mark before the e-mail" or "refresh config before the tokens" if they came
  // too early.
  EXPECT_EQ(steps, QStringList({"join mark", "refresh config"}));
  EXPECT_EQ(ui_->shown, QStringList({"login dialog", QStringLiteral("snack: Signed in: ") + kEmail}));
  EXPECT_EQ(busyChanges, 2);
  EXPECT_FALSE(model().busy());
  EXPECT_TRUE(showsView("account"));
  EXPECT_EQ(model().login(), "anna.smith+vpn");
}

TEST_F(PremiumTest, AnAccountAnotherSlotHoldsIsSwitchedToWithoutAskingTheService) {
  // The second slot already holds the account (its e-mail in the list).
  nlohmann::json list = nlohmann::json::array();
  // The active slot is listed with an empty e-mail and the second one with the account, so a match
  // can only lead to the second slot.
  list.push_back({{"client_id", kSlot}, {"email", ""}, {"label", ""}});
  list.push_back({{"client_id", kSecondSlot}, {"email", "anna@mail.test"}, {"label", ""}});
  (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
  serviceAccount("anna@mail.test", "secret-pass");

  struct Case {
    const char* name;
    QString login;
    bool asksService;
  };
  // Matched trimmed and in any letter case; a login name that is not the
  // e-mail is the service's to resolve.
  for (const Case& c : std::vector<Case>{{"e-mail", " ANNA@mail.test ", false}, {"login name", "anna", true}}) {
    SCOPED_TRACE(c.name);
    // The e-mail case ends in the second slot, so the first is made active again for the next one.
    // The requests are cleared too, so a POST found below belongs to this case.
    ql::test::waitFor(AccountSlots(container().settings().settingsStore()).switchActiveSlot(kSlot));
    container().settings().refreshActiveSlotId();
    service_.clearRequests();
    ui_->shown.clear();
    ui_->fillLogin = typeLogin(c.login, "secret-pass");
    runFlow(model().loginAsOtherFlow());
    EXPECT_EQ(requestLines().contains("POST /app/login"), c.asksService) << requestLines().join(", ");
    if (!c.asksService) {
      EXPECT_EQ(container().settings().activeSlotId().get(), kSecondSlot);
      EXPECT_EQ(ui_->shown.last(), "snack: This account is already added — switched to it");
    }
    EXPECT_FALSE(model().busy());
  }
}

TEST_F(PremiumTest, AWrongPasswordShowsTheServiceTextAndStoresNothing) {
  serviceAccount(kEmail, "secret-pass");
  ui_->fillLogin = typeLogin(kEmail, "wrong");
  runFlow(model().loginAsOtherFlow());
  // The service's own words are shown in a dialog. The error line of the screen, checked last,
  // stays empty because sign-in failures are not reported there.
  EXPECT_EQ(ui_->shown, QStringList({"login dialog", "error dialog: Неверный логин или пароль"}));
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getAccountEmail(), std::nullopt);
  EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), std::nullopt);
  EXPECT_TRUE(steps.isEmpty());
  EXPECT_FALSE(model().busy());
  EXPECT_EQ(model().errorText(), "");
}

TEST_F(PremiumTest, ADismissedLoginDialogDoesNothing) {
  runFlow(model().loginAsOtherFlow());  // nothing typed, nothing submitted
  EXPECT_EQ(ui_->shown, QStringList({"login dialog"}));
  EXPECT_FALSE(requestLines().contains("POST /app/login"));
  EXPECT_FALSE(model().busy());
}

TEST_F(PremiumTest, AFailureAfterTheSignInKeepsWhatWasStored) {
  serviceAccount(kEmail, "secret-pass");
  // The model is made by hand and put into model_ before model() is first called, which then
  // returns it instead of building one with the fixture's steps. markAccountJoin stays unset here.
  PremiumScreenDeps deps;
  deps.settings = &container().settings();
  deps.accounts = &container().accounts();
  deps.refreshConfigAfterLogin = []() -> QCoro::Task<void> {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is therefore kept in the task and comes out where the flow awaits it, not at the
    // call.
    throw VpnPermissionDenied();
    co_return;
  };
  model_ = std::make_unique<PremiumViewModel>(std::move(deps));
  model_->setUi(ui_);
  ui_->fillLogin = typeLogin(kEmail, "secret-pass");
  runFlow(model().loginAsOtherFlow());
  EXPECT_EQ(ui_->shown.last(), "error dialog: VPN permission was denied by the user");
  // The configuration refresh comes after the stores, so its failure is shown in a dialog without
  // undoing the sign-in: the e-mail and the password remain.
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getAccountEmail(), std::optional<std::string>(kEmail));
  EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), std::optional<std::string>("secret-pass"));
  EXPECT_FALSE(model().busy());
}

TEST_F(PremiumTest, ABoundDeviceOffersRecoveryWhoseAnswerPicksTheMessage) {
  const QString bound = "Это устройство привязано к другому аккаунту";
  struct Case {
    const char* name;
    Reply login;
    bool recover;
    // Empty when the recovery address must not be asked at all. The same field sets the reply and,
    // further down, the expectation whether the request was made.
    std::optional<Reply> recovery;
    // What is shown after the login dialog, which opens every case and is cut off by mid(1) in the
    // comparison.
    QStringList shown;
    QString errorLine;
  };
  // The dialog body wraps the service's sentence in the app's own text, so it is built from the
  // same catalogue the model uses.
  const QString body = "bound dialog: " + ui_->texts().premiumBoundDeviceBody(bound);
  const std::vector<Case> cases = {
      {"409 without the phrase is a plain error",
       Reply::detail(409, "Конфликт"),
       true,
       std::nullopt,
       {"error dialog: Конфликт"},
       ""},
      {"closed without recovery", Reply::detail(409, bound), false, std::nullopt, {body}, ""},
      {"no e-mail whatever else is said",
       Reply::detail(409, bound),
       true,
       Reply::json({{"has_email", false}, {"email_masked", "a***@b"}, {"email_sent", true}}),
       {body, "notice: Access recovery | That account has no linked email. Sign in with a password or via quilchat."},
       ""},
      {"sent without a masked address",
       Reply::detail(409, bound),
       true,
       Reply::json({{"has_email", true}, {"email_sent", true}}),
       {body,
        "notice: Access recovery | A password reset email was sent to . Open the link, set a new password and sign "
        "in."},
       ""},
      {"not sent",
       Reply::detail(409, bound),
       true,
       Reply::json({{"has_email", true}, {"email_masked", "a***@b"}, {"email_sent", false}}),
       {body,
        "notice: Access recovery | Account email: a***@b. Sending the email is unavailable right now — try later or "
        "sign in via quilchat."},
       ""},
      {"text flags count as false",
       Reply::detail(409, bound),
       true,
       Reply::json({{"has_email", "true"}, {"email_sent", 1}}),
       {body, "notice: Access recovery | That account has no linked email. Sign in with a password or via quilchat."},
       ""},
      {"recovery fails",
       Reply::detail(409, bound),
       true,
       Reply::detail(500, "Сервис недоступен"),
       {body},
       "Сервис недоступен"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearReplies();
    service_.clearRequests();
    // The sign-in reply is fixed per case and the service holds no account here, so the status and
    // the text of the reply alone decide the path. A 409 without the phrase ends in an error
    // dialog even though recover is true.
    service_.setReply("POST", "/app/login", c.login);
    if (c.recovery) service_.setReply("POST", accountPath(kSlot, "/recover-bound"), *c.recovery);
    ui_->shown.clear();
    ui_->recover = c.recover;
    ui_->fillLogin = typeLogin(kEmail, "secret-pass");
    runFlow(model().loginAsOtherFlow());
    EXPECT_EQ(ui_->shown.mid(1), c.shown);
    EXPECT_EQ(requestLines().contains("POST " + accountPath(kSlot, "/recover-bound")), c.recovery.has_value());
    // Filled in one case: when the recovery request itself fails, its text goes to the error line
    // and no further dialog opens.
    EXPECT_EQ(model().errorText(), c.errorLine);
    EXPECT_FALSE(model().busy());
    EXPECT_TRUE(steps.isEmpty());
  }
}

TEST_F(PremiumTest, TheStandInRefusesADeviceOfAnotherAccount) {
  serviceAccount(kEmail, "secret-pass");
  serviceAccount("other@mail.test", "other-pass").contactEmail = "other@mail.test";
  bindThisDevice("other@mail.test");
  ui_->fillLogin = typeLogin(kEmail, "secret-pass");
  ui_->recover = true;
  runFlow(model().loginAsOtherFlow());
  // Must hold before the entries are read by index: login dialog, bound dialog, notice.
  ASSERT_EQ(ui_->shown.size(), 3) << ui_->shown.join("\n");
  EXPECT_TRUE(ui_->shown[1].startsWith("bound dialog: Это устройство привязано к другому аккаунту"));
  EXPECT_EQ(ui_->shown[2],
            "notice: Access recovery | A password reset email was sent to u***@example.test. Open the link, set a new "
            "password and sign in.");
}

TEST_F(PremiumTest, ClosingTheScreenMidSignInFinishesTheStoresAndShowsNothing) {
  serviceAccount(kEmail, "secret-pass");
  ui_->fillLogin = typeLogin(kEmail, "secret-pass");
  ASSERT_TRUE(showsView("noAccount"));
  // Holding the answers back leaves time to close the screen while the sign-in is still under way.
  service_.setDelay(0, std::chrono::milliseconds(400));
  service_.setDelay(1, std::chrono::milliseconds(400));
  // Starts the flow and returns at once, unlike loginAsOtherFlow, whose task the other tests wait
  // for. Busy is already set when the call returns.
  model().loginAsOther();
  EXPECT_TRUE(model().busy());
  ASSERT_TRUE(spinUntil([&] { return requestLines().contains("POST /app/login"); }));
  closeScreen();
  // The model is gone by now, but the steps list belongs to the fixture. Two entries mean that the
  // join mark and the configuration refresh both ran after the screen was closed.
  ASSERT_TRUE(spinUntil([&] { return steps.size() == 2; }));
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getAccountEmail(), std::optional<std::string>(kEmail));
  EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), std::optional<std::string>("secret-pass"));
  // A few more turns of the loop, so that a late snack bar or dialog would have been recorded
  // before the check.
  spinTurns(20);
  EXPECT_EQ(ui_->shown, QStringList({"login dialog"}));
}

TEST_F(PremiumTest, ASignInFromTheQrScreenStoresNoPassword) {
  serviceAccount(kEmail, "secret-pass");
  // A sign-in by QR code brings tokens and an e-mail but no password, so applyLogin has none to
  // keep. The rest runs as after a typed sign-in, with the same two steps in the same order.
  AppLoginResult result;
  result.accountEmail = kEmail;
  result.accessToken = "access-qr";
  result.refreshToken = "refresh-qr";
  runFlow(model().applyLogin(result));
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getAccountEmail(), std::optional<std::string>(kEmail));
  EXPECT_EQ(secret("quilvpn.billing.access_token.v1"), std::optional<std::string>("access-qr"));
  EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), std::nullopt);
  EXPECT_EQ(steps, QStringList({"join mark", "refresh config"}));
  EXPECT_EQ(ui_->shown, QStringList({QStringLiteral("snack: Signed in: ") + kEmail}));
  EXPECT_FALSE(model().busy());
}

TEST_F(PremiumTest, AQrSignInOfAnAccountInAnotherSlotSwitchesWithoutBusy) {
  nlohmann::json list = nlohmann::json::array();
  list.push_back({{"client_id", kSlot}, {"email", ""}, {"label", ""}});
  list.push_back({{"client_id", kSecondSlot}, {"email", kEmail}, {"label", ""}});
  (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
  // A typed sign-in changes busy twice; here the count must stay at zero, because the account is
  // found in the slot list and the flow ends with the switch.
  int busyChanges = 0;
  QObject::connect(&model(), &PremiumViewModel::busyChanged, [&] { ++busyChanges; });
  AppLoginResult result;
  result.accountEmail = kEmail;
  runFlow(model().applyLogin(result));
  EXPECT_EQ(container().settings().activeSlotId().get(), kSecondSlot);
  EXPECT_EQ(ui_->shown, QStringList({"snack: This account is already added — switched to it"}));
  EXPECT_EQ(busyChanges, 0);
  EXPECT_TRUE(steps.isEmpty());
}

// ---- Sign-in QR code ----

TEST_F(PremiumTest, TheLoginQrCarriesAPasswordWhenThereIsOne) {
  // The login's %2B looks like a second place marker to arg. A single arg call fills the lowest
  // number, here %1, and leaves %2B alone. The text without a password has no %1, so arg must not
  // be called on it.
  const QString withPassword =
      "qr: quilvpn://login?u=anna.smith%2Bvpn&p=%1 | Scan this QR on another device: in "
      "\"Subscription\" → \"Sign in\" tap \"Scan code\". | Sign in on another device";
  const QString loginOnly =
      "qr: quilvpn://login?u=anna.smith%2Bvpn | The QR carries the login. The password is not saved on this device "
      "— enter it manually on the scanning device. | Sign in on another device";
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    // What the password question returns: empty when it is dismissed, otherwise the text as typed,
    // blanks included.
    std::optional<QString> answer;
    QStringList shown;
    std::optional<std::string> storedAfter;
    QString errorLine;
  };
  const std::vector<Case> cases = {
      {"stored password: no question", "kept pass", std::nullopt, {withPassword.arg("kept+pass")}, "kept pass", ""},
      {"password set, without blanks",
       std::nullopt,
       " NewPass2345 ",
       {"qr password", "snack: Password set — the QR now carries it with the login.", withPassword.arg("NewPass2345")},
       "NewPass2345",
       ""},
      {"login only", std::nullopt, std::nullopt, {"qr password", loginOnly}, std::nullopt, ""},
      {"blank counts as login only", std::nullopt, "   ", {"qr password", loginOnly}, std::nullopt, ""},
      {"the service refuses it",
       std::nullopt,
       "abc",
       {"qr password", loginOnly},
       std::nullopt,
       "Пароль слишком короткий"},
  };
  serviceAccount(kEmail, "");
  bindThisDevice(kEmail);
  ASSERT_TRUE(showsView("account"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearRequests();
    ui_->shown.clear();
    // The stored password is set or removed for each case, since the one that sets "NewPass2345"
    // leaves it in the store and the next would then show the code without a question.
    if (c.stored) {
      secure_.put("quilvpn.billing.account_password.v1", *c.stored);
    } else {
      ql::test::waitFor(AccountSlots(container().settings().settingsStore()).setAccountPassword(std::nullopt));
    }
    ui_->qrPassword = c.answer;
    runFlow(model().showLoginQrFlow());
    EXPECT_EQ(ui_->shown, c.shown);
    EXPECT_EQ(secret("quilvpn.billing.account_password.v1"), c.storedAfter);
    // A question answered with blanks counts as unanswered: "   " trims to nothing and sends no
    // request, while " NewPass2345 " is sent as "NewPass2345".
    const bool asked = c.answer && !c.answer->trimmed().isEmpty();
    EXPECT_EQ(requestLines().contains("POST " + accountPath(kSlot, "/password")), asked);
    if (asked)
      EXPECT_EQ(lastBody(accountPath(kSlot, "/password")).value("password", ""), c.answer->trimmed().toStdString());
    // A refused password does not stop the flow: the code with the login alone is still shown, and
    // the service's reason stands in the error line.
    EXPECT_EQ(model().errorText(), c.errorLine);
    EXPECT_FALSE(model().busy());
  }
}

// ---- Contact e-mail and credentials ----

TEST_F(PremiumTest, SettingTheContactEmailAsksTheServiceToConfirmIt) {
  struct Case {
    const char* name;
    std::optional<QString> typed;
    bool asks;
    QString snack;
    QString errorLine;
  };
  const std::vector<Case> cases = {
      {"typed", "  new@mail.test ", true,
       "snack: A confirmation email was sent to new@mail.test. The email will be set after you follow the link.", ""},
      {"cancelled", std::nullopt, false, "", ""},
      {"blank", "  ", false, "", ""},
      {"refused by the service", "not-an-address", true, "", "Неверный адрес"},
  };
  serviceAccount(kEmail, "secret-pass");
  bindThisDevice(kEmail);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearRequests();
    ui_->shown.clear();
    ui_->typed = c.typed;
    runFlow(model().setEmailFlow());
    const QString path = accountPath(kSlot, "/set-contact-email");
    // "not-an-address" is sent as well: the form of the address is judged by the service, whose
    // refusal ends up in the error line. A cancelled or blank prompt sends nothing.
    ASSERT_EQ(requestLines().contains("POST " + path), c.asks);
    if (c.asks) EXPECT_EQ(lastBody(path).value("email", ""), c.typed->trimmed().toStdString());
    // The scripted dialog adds "(e-mail)" when the model asks for an e-mail field, so this also
    // checks that flag.
    QStringList expected{"prompt: Email (e-mail)"};
    if (!c.snack.isEmpty()) expected << c.snack;
    EXPECT_EQ(ui_->shown, expected);
    EXPECT_EQ(model().errorText(), c.errorLine);
  }
}

TEST_F(PremiumTest, EmailingTheCredentialsReportsWhatTheServiceDid) {
  struct Case {
    const char* name;
    std::optional<QString> contact;
    std::optional<std::string> stored;
    std::optional<Reply> reply;
    QString snack;
    QString errorLine;
  };
  const std::vector<Case> cases = {
      {"sent with the stored password", "anna@mail.test", "kept-pass", std::nullopt,
       "snack: Login and password sent to your email", ""},
      {"not sent", std::nullopt, std::nullopt, std::nullopt, "snack: Failed to send", ""},
      {"no e-mail at the service (400)", std::nullopt, std::nullopt, Reply::detail(400, "Нет почты"), "",
       "Set your email first (in the \"Email\" row)."},
      {"another refusal shows its words", std::nullopt, std::nullopt, Reply::detail(429, "Слишком часто"), "",
       "Слишком часто"},
  };
  // Kept as a reference into the service's store, so that changing the contact address in the loop
  // changes what the next request meets.
  fake::StoredAccount& account = serviceAccount(kEmail, "secret-pass");
  bindThisDevice(kEmail);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearRequests();
    service_.clearReplies();
    ui_->shown.clear();
    account.contactEmail = c.contact;
    if (c.stored) {
      secure_.put("quilvpn.billing.account_password.v1", *c.stored);
    } else {
      ql::test::waitFor(AccountSlots(container().settings().settingsStore()).setAccountPassword(std::nullopt));
    }
    const QString path = accountPath(kSlot, "/email-credentials");
    if (c.reply) service_.setReply("POST", path, *c.reply);
    runFlow(model().emailCredentialsFlow());
    // The password goes along only when one is kept here.
    const nlohmann::json body = lastBody(path);
    EXPECT_EQ(body.contains("password"), c.stored.has_value()) << body.dump();
    if (c.stored) EXPECT_EQ(body.value("password", ""), *c.stored);
    EXPECT_EQ(ui_->shown, c.snack.isEmpty() ? QStringList() : QStringList({c.snack}));
    // A 400 is replaced by the app's own hint to set the e-mail first, while the 429 is shown in
    // the service's words.
    EXPECT_EQ(model().errorText(), c.errorLine);
    EXPECT_FALSE(model().busy());
  }
}

TEST_F(PremiumTest, AFlowClearsTheLastErrorAndHoldsBusyWhileItTalksToTheService) {
  serviceAccount(kEmail, "secret-pass");
  bindThisDevice(kEmail);
  ASSERT_TRUE(showsView("account"));
  service_.setReply("POST", accountPath(kSlot, "/email-credentials"), Reply::detail(500, "Сбой"));
  // The first flow is there to leave an error behind, so that the second has something to clear.
  runFlow(model().emailCredentialsFlow());
  ASSERT_EQ(model().errorText(), "Сбой");
  service_.clearReplies();
  service_.setDelay(0, std::chrono::milliseconds(300));
  service_.setDelay(1, std::chrono::milliseconds(300));
  // Not awaited, so the checks below see the flow in its middle. Busy must be set and the old
  // error gone by the time the call returns.
  model().emailCredentials();
  EXPECT_TRUE(model().busy());
  EXPECT_EQ(model().errorText(), "");
  // A second flow cannot start meanwhile.
  model().setEmail();
  EXPECT_FALSE(ui_->shown.contains("prompt: Email (e-mail)"));
  // The flow was started without a task to wait for, so its end is seen from the count of running
  // flows.
  ASSERT_TRUE(spinUntil([&] { return model().flowsRunning() == 0; }));
  EXPECT_FALSE(model().busy());
}

TEST_F(PremiumTest, CopyingPutsTheValueOnTheClipboardAndSaysSo) {
  model().copy("user-4821");
  // Checked without running the loop: both the copy and the message happen inside the call.
  EXPECT_EQ(ui_->shown, QStringList({"copied: user-4821", "snack: Copied"}));
}

// The product's wiring: the active slot's file server is marked as having
// joined an account, and the VPN controller refreshes the configuration.
TEST_F(PremiumTest, TheScreenMadeForTheAppMarksTheFileServerAndRefreshesTheTunnel) {
  serviceAccount(kEmail, "secret-pass");
  // Declared before the screen, which works through it, so that it is destroyed after the screen.
  VpnController vpn(container().vpn());
  std::unique_ptr<PremiumViewModel> screen(
      makePremiumViewModel(container().settings(), container().accounts(), vpn, container().files().fileServers()));
  screen->setUi(ui_);
  SettingsStore& repo = container().settings().settingsStore();
  // The mark must be absent beforehand, or finding it after the sign-in would prove nothing.
  ASSERT_FALSE(repo.getFor(settings::kFsJoinPending, kSlot));
  ui_->fillLogin = typeLogin(kEmail, "secret-pass");
  runFlow(screen->loginAsOtherFlow());
  EXPECT_EQ(ui_->shown.last(), QStringLiteral("snack: Signed in: ") + kEmail);
  EXPECT_TRUE(repo.getFor(settings::kFsJoinPending, kSlot));
  // The fresh configuration was asked for.
  EXPECT_TRUE(requestLines().join(",").contains("/reprovision")) << requestLines().join(", ");
  // This screen is not the fixture's model_, so closeScreen would not end it. It is closed here
  // and the service left to finish while the controller still exists.
  screen.reset();
  settleService();
}

}  // namespace
}  // namespace ql::test
