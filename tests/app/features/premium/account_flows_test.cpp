// The account screen's flows that give the slot an account without the
// login dialog (creation, a code from the companion messenger, the QR
// link) and those that manage it (devices, sign-out, deletion, the
// personal cabinet), against the stand-in account service.
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/settings_store.h"
#include "app/features/premium/create_account_form.h"
#include "tests/app/features/premium/premium_fixture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using fake::Reply;

constexpr const char* kEmail = "anna.smith@mail.test";
constexpr const char* kOtherDevice = "33333333-3333-4333-8333-333333333333";
// The tests read this key back to see whether a flow stored the password or removed it.
const char* const kPasswordKey = "quilvpn.billing.account_password.v1";

// Builds a service path for this slot. An empty tail gives the account itself; for one device the
// caller passes "/devices/" and appends the numeric id. Both parts go into a single arg() call, so
// a percent sign in the first could not be taken for the second placeholder.
QString accountPath(const char* tail = "") {
  return QStringLiteral("/app/account/%1%2").arg(QLatin1String(PremiumTest::kSlot), QLatin1String(tail));
}

// Makes the callback that plays the user in the creation dialog. The strings are captured by value
// because the callback runs later, inside the flow, after this function has returned. The text
// goes in as typed, spaces included, so trimming is left to the form.
std::function<void(CreateAccountForm&)> typeCreate(QString login, QString password) {
  return [login, password](CreateAccountForm& form) {
    form.setLogin(login);
    form.setPassword(password);
    form.submit();
  };
}

// Many tests here run a table of rows against one fixture. Account state, prepared replies and the
// error line carry over from row to row, so the loops clear what must not leak, and the order of
// rows often matters.
class AccountFlowsTest : public PremiumTest {
 protected:
  SettingsStore& repo() { return container().settings().settingsStore(); }
  // An account with this device and a second one, shown on the screen.
  fake::StoredDevice& signedInWithTwoDevices() {
    // Both sides have to agree before the screen is shown: the service knows the account and its
    // devices, and this machine holds the matching email and password. The stored password also
    // gives the sign-out tests something to see removed.
    serviceAccount(kEmail, "secret-pass");
    bindThisDevice(kEmail);
    ql::test::waitFor(AccountSlots(repo()).setAccountEmail(kEmail));
    secure_.put(kPasswordKey, "secret-pass");
    // The reference points into the service's store, so the fields set here are what the service
    // will answer with. Callers also use it to read the record after a flow has changed it.
    fake::StoredDevice& laptop = service_.store().ensureDevice(kOtherDevice);
    laptop.accountEmail = kEmail;
    laptop.name = "Ноутбук";
    // This has to be EXPECT: the ASSERT macros return without a value, which a function returning
    // a reference cannot do.
    EXPECT_TRUE(showsView("account"));
    return laptop;
  }
  // The numeric id that device paths use, as opposed to the client identifier. The device must
  // already be registered with the service, since the lookup result is dereferenced unchecked.
  qint64 thisDeviceId() { return service_.store().device(kSlot)->id; }
};

// ---- Account creation ----

TEST(CreateAccountFormTest, APasswordNeedsFourCharactersAfterTrimming) {
  const auto texts = lookupAppLocalizations(LocaleCode{"en", {}, {}});
  struct Case {
    QString login;
    QString password;
    bool accepted;
    QString sentLogin;
    QString sentPassword;
  };
  // Length is measured after trimming: " abc " is five characters as typed but three as counted,
  // so it is refused. Spaces inside the password stay, and an empty login is accepted. Three emoji
  // are six UTF-16 units, so counting units would let them through; their refusal shows that whole
  // characters are counted.
  const std::vector<Case> cases = {
      {"user", "abc", false, "", ""},
      {"user", " abc ", false, "", ""},
      {"user", "      ", false, "", ""},
      {"user", "", false, "", ""},
      {" user ", " abcd ", true, "user", "abcd"},
      {"", "pass word", true, "", "pass word"},
      // Four characters outside the BMP: eight UTF-16 units, four characters.
      {"user", QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), false, "", ""},
      {"user", QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), true, "user",
       QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password.toStdString());
    CreateAccountForm form(*texts);
    int accepted = 0;
    // Counts the signal rather than noting it, so a form that reports acceptance twice for one
    // submit fails as well.
    QObject::connect(&form, &CreateAccountForm::accepted, [&] { ++accepted; });
    form.setLogin(c.login);
    form.setPassword(c.password);
    form.submit();
    EXPECT_EQ(accepted, c.accepted ? 1 : 0);
    EXPECT_EQ(form.result().has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(form.result()->login, c.sentLogin);
      EXPECT_EQ(form.result()->password, c.sentPassword);
      EXPECT_EQ(form.errorText(), "");
    } else {
      EXPECT_EQ(form.errorText(), "Password is required, minimum 4 characters");
    }
  }
}

TEST_F(AccountFlowsTest, CreationSendsTheBodyInOrderAndStoresTheAccount) {
  struct Case {
    const char* name;
    QString login;
    const char* body;  // without the client identifier
    QString account;
  };
  // A login of spaces trims to nothing, and then the username field is left out of the body
  // instead of being sent empty; the service answers with a login of its own choice.
  const std::vector<Case> cases = {
      {"the suggestion kept", "user-4821", R"("username":"user-4821","from_google":false,"password":"abcd")",
       "user-4821"},
      {"no login: the service picks", "  ", R"("from_google":false,"password":"abcd")", "user-4821"},
      {"a login of one's own", " anna ", R"("username":"anna","from_google":false,"password":"abcd")", "anna"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two rows both end with user-4821, so the account made by one row has to go before
    // the next can create it again.
    service_.store().accounts.clear();
    service_.clearRequests();
    ui_->shown.clear();
    steps.clear();
    ui_->fillCreate = typeCreate(c.login, "  abcd ");
    runFlow(model().createAccountFlow());
    QString body;
    // If no creation request was sent, the body stays empty and the comparison below fails.
    for (const auto& r : service_.requests()) {
      if (r.path == "/app/account/create") body = QString::fromUtf8(r.body);
    }
    // Compared as raw text, not as parsed JSON, so the order of the fields counts and an extra
    // field fails the test. The password was typed with spaces around it and must arrive as
    // "abcd".
    EXPECT_EQ(body, QStringLiteral(R"({"client_id":"%1",%2})").arg(kSlot, c.body));
    // The dialog opens with the suggested login in each row, whatever is typed afterwards, while
    // the snack bar names the account that was really created.
    EXPECT_EQ(ui_->shown, QStringList({"create dialog: user-4821", "snack: Account created: " + c.account}));
    EXPECT_EQ(AccountSlots(repo()).getAccountEmail(), std::optional<std::string>(c.account.toStdString()));
    EXPECT_EQ(secret(kPasswordKey), std::optional<std::string>("abcd"));
    EXPECT_TRUE(secret("quilvpn.billing.access_token.v1").has_value());
    // The slot stays, its file server is not marked, the tunnel not touched.
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_FALSE(model().busy());
    EXPECT_EQ(model().errorText(), "");
    // Takes the account off the slot again, so that the next row starts signed out.
    ql::test::waitFor(AccountSlots(repo()).setAccountEmail(std::nullopt));
  }
}

TEST_F(AccountFlowsTest, ACreationTheServiceRefusesStoresNothing) {
  const QString bound = "Это устройство привязано к другому аккаунту";
  struct Case {
    const char* name;
    std::optional<Reply> reply;
    QStringList shownAfterDialog;
    QString errorLine;
  };
  // The same status 409 has two meanings, told apart by the phrase in the detail. Without it the
  // login is taken and the screen words the error itself; with it a dialog explains the binding
  // and the error line stays empty. Another status, such as 404, shows the service's text.
  const std::vector<Case> cases = {
      {"login taken (409)", std::nullopt, {}, "That login is already taken — change it and try again."},
      {"404 shows the service's words", Reply::detail(404, "Не найдено"), {}, "Не найдено"},
      {"bound to another account",
       Reply::detail(409, bound),
       {"bound dialog: " + ui_->texts().premiumBoundDeviceBody(bound)},
       ""},
  };
  // This account occupies the login typed below, so the first row gets its 409 from the service's
  // own logic and needs no prepared reply.
  serviceAccount("user-4821", "taken-pass");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearReplies();
    if (c.reply) service_.setReply("POST", "/app/account/create", *c.reply);
    ui_->shown.clear();
    ui_->fillCreate = typeCreate("user-4821", "abcd");
    runFlow(model().createAccountFlow());
    // The creation dialog is the first entry in each row, so it is skipped and the rest is
    // compared.
    EXPECT_EQ(ui_->shown.mid(1), c.shownAfterDialog);
    // The last row expects an empty line right after a row that left one, so a new flow has to
    // clear the error of the flow before.
    EXPECT_EQ(model().errorText(), c.errorLine);
    EXPECT_EQ(AccountSlots(repo()).getAccountEmail(), std::nullopt);
    EXPECT_EQ(secret(kPasswordKey), std::nullopt);
    EXPECT_FALSE(model().busy());
  }
}

TEST_F(AccountFlowsTest, WithoutASuggestionTheDialogStartsEmptyAndCancellingDoesNothing) {
  // The suggestion is a convenience: when it fails, the dialog still opens, with an empty login,
  // and the failure is not reported. No fillCreate is set, which here amounts to cancelling the
  // dialog.
  service_.setReply("GET", "/app/suggest-login", Reply::detail(500, "Сбой"));
  runFlow(model().createAccountFlow());
  EXPECT_EQ(ui_->shown, QStringList({"create dialog: "}));
  EXPECT_FALSE(requestLines().contains("POST /app/account/create"));
  EXPECT_FALSE(model().busy());
}

// ---- Link by code ----

TEST_F(AccountFlowsTest, ACodeFromTheMessengerLinksTheSlot) {
  serviceAccount(kEmail, "secret-pass");
  service_.store().ensureDevice(kOtherDevice).accountEmail = kEmail;
  // The code belongs to the other device, whose record carries the account. That is how the
  // service gets from six digits to an email.
  fake::StoredLinkCode offer;
  offer.code = "482913";
  offer.clientId = kOtherDevice;
  offer.offer = true;
  service_.store().linkCodes[offer.code] = offer;

  ui_->typed = "  482913 ";
  runFlow(model().linkByCodeFlow());
  // The whole body is compared, so the typed spaces must be gone and no further field may be sent.
  EXPECT_EQ(lastBody("/app/identity/link-by-code").dump(),
            QStringLiteral(R"({"client_id":"%1","code":"482913"})").arg(kSlot).toStdString());
  EXPECT_EQ(ui_->shown, QStringList({"prompt: Code from quilchat (RN…)",
                                     QStringLiteral("snack: Account linked to quilchat: ") + kEmail}));
  EXPECT_EQ(AccountSlots(repo()).getAccountEmail(), std::optional<std::string>(kEmail));
  EXPECT_TRUE(secret("quilvpn.billing.access_token.v1").has_value());
  // The service hands over tokens for a code but the user never types a password, so none may
  // appear in the storage.
  EXPECT_EQ(secret(kPasswordKey), std::nullopt);
  // Unlike creation, which leaves this list empty, joining an existing account marks the join and
  // then refreshes the configuration, in this order.
  EXPECT_EQ(steps, QStringList({"join mark", "refresh config"}));
  EXPECT_TRUE(showsView("account"));
}

TEST_F(AccountFlowsTest, ACodeTheServiceRefusesOrABlankOneStoresNothing) {
  struct Case {
    const char* name;
    std::optional<QString> typed;
    std::optional<Reply> reply;
    bool asks;
    QString errorLine;
  };
  // The order of the rows matters: the second leaves "Конфликт" on the error line, and the last
  // two check that it is still there. No code is registered in this test, so the first row gets
  // its 404 from the service itself.
  const std::vector<Case> cases = {
      {"unknown code (404)", "000000", std::nullopt, true, "Invalid or expired code. Generate a new one in quilchat."},
      {"409 without the phrase shows the service's words", "000000", Reply::detail(409, "Конфликт"), true, "Конфликт"},
      // Nothing started: the last flow's error line stays.
      {"blank", "   ", std::nullopt, false, "Конфликт"},
      {"cancelled", std::nullopt, std::nullopt, false, "Конфликт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearReplies();
    service_.clearRequests();
    // Rows without a prepared reply are answered by the service's own logic, which is why the
    // replies are cleared first.
    if (c.reply) service_.setReply("POST", "/app/identity/link-by-code", *c.reply);
    ui_->typed = c.typed;
    runFlow(model().linkByCodeFlow());
    // A blank or cancelled prompt must end before any request goes out.
    EXPECT_EQ(requestLines().contains("POST /app/identity/link-by-code"), c.asks);
    EXPECT_EQ(model().errorText(), c.errorLine);
    EXPECT_EQ(AccountSlots(repo()).getAccountEmail(), std::nullopt);
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_FALSE(model().busy());
  }
}

TEST_F(AccountFlowsTest, ACodeForAnAccountAnotherSlotHoldsSwitchesToItWithoutItsTokens) {
  // The slot list is written straight into the preferences in its stored form: this slot without
  // an account, the second slot already holding the email that the code will resolve to.
  nlohmann::json list = nlohmann::json::array();
  list.push_back({{"client_id", kSlot}, {"email", ""}, {"label", ""}});
  list.push_back({{"client_id", kSecondSlot}, {"email", kEmail}, {"label", ""}});
  (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
  // The reply carries tokens on purpose. Finding none stored afterwards then proves that the flow
  // dropped them, and not that there were none to keep.
  service_.setReply("POST", "/app/identity/link-by-code",
                    Reply::json({{"account_email", kEmail}, {"access_token", "a-1"}, {"refresh_token", "r-1"}}));
  ui_->typed = "482913";
  runFlow(model().linkByCodeFlow());
  EXPECT_EQ(container().settings().activeSlotId().get(), kSecondSlot);
  EXPECT_EQ(ui_->shown.last(), "snack: This account is already added — switched to it");
  EXPECT_EQ(secret("quilvpn.billing.access_token.v1"), std::nullopt);
  // The join is still marked, but no configuration refresh follows, in contrast to a code that
  // links this slot.
  EXPECT_EQ(steps, QStringList({"join mark"}));
  EXPECT_FALSE(model().busy());
}

// ---- Devices ----

TEST_F(AccountFlowsTest, RenamingAsksOnlyForANewName) {
  fake::StoredDevice& laptop = signedInWithTwoDevices();
  struct Case {
    const char* name;
    std::optional<QString> typed;
    std::optional<QString> sent;
  };
  // A name equal to the current one, or one that trims to nothing, counts as no change and sends
  // no request. The real rename comes last because the earlier rows, and the dialog title checked
  // below, rely on the old name.
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, std::nullopt},
      {"unchanged", "Ноутбук", std::nullopt},
      {"blank", "   ", std::nullopt},
      {"a new name, trimmed", "  Рабочий ", "Рабочий"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearRequests();
    ui_->shown.clear();
    ui_->newName = c.typed;
    model().renameDevice(laptop.id);
    // renameDevice starts the flow and returns nothing to wait on, so the test turns the event
    // loop until the model counts no running flows. ASSERT ends the test here if the flow hangs.
    ASSERT_TRUE(spinUntil([&] { return model().flowsRunning() == 0; }));
    EXPECT_EQ(ui_->shown.value(0), "rename: Ноутбук");
    const QString path = accountPath("/devices/") + QString::number(laptop.id);
    EXPECT_EQ(requestLines().contains("PATCH " + path), c.sent.has_value());
    if (c.sent) EXPECT_EQ(lastBody(path).value("name", ""), c.sent->toStdString());
    EXPECT_FALSE(model().busy());
  }
  // Read through the reference into the service's store, so this shows that the service applied
  // the new name, not merely that a request was sent.
  EXPECT_EQ(laptop.name, "Рабочий");
  // A device without a name starts the dialog empty.
  ui_->shown.clear();
  ui_->newName = std::nullopt;
  // The first device in the list may be either of the two, so both titles are accepted below: an
  // empty one for this device, "Рабочий" for the renamed laptop.
  runFlow(model().renameDeviceFlow(*model().account()->devices.begin()));
  EXPECT_TRUE(ui_->shown.value(0) == "rename: " || ui_->shown.value(0) == "rename: Рабочий") << ui_->shown.value(0);
}

TEST_F(AccountFlowsTest, DeletingAnotherDeviceFollowsTheServiceAnswer) {
  const QString title = "Delete device?";
  struct Case {
    const char* name;
    bool confirmed;
    std::optional<Reply> reply;
    bool asks;
    QString errorLine;
    bool stillListed;
  };
  // The successful deletion has to be the last row, since the others need the laptop in the list.
  // In the 404 row the answer is prepared while the service still holds the device, so the
  // reloaded list contains it again.
  const std::vector<Case> cases = {
      {"cancelled", false, std::nullopt, false, "", true},
      {"already gone (404)", true, Reply::detail(404, "Устройство не найдено"), true,
       "This device is no longer in the account — the list has been refreshed.", true},
      {"refused", true, Reply::detail(500, "Сбой"), true, "Сбой", true},
      {"deleted", true, std::nullopt, true, "", false},
  };
  fake::StoredDevice& laptop = signedInWithTwoDevices();
  // Copied while the record exists. The last row deletes it, after which the reference must not be
  // read.
  const qint64 id = laptop.id;
  const QString path = accountPath("/devices/") + QString::number(id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearReplies();
    service_.clearRequests();
    if (c.reply) service_.setReply("DELETE", path, *c.reply);
    ui_->shown.clear();
    ui_->confirmed = c.confirmed;
    model().deleteDevice(id);
    ASSERT_TRUE(spinUntil([&] { return model().flowsRunning() == 0; }));
    // The question names the device, so the user can see which of several is about to go.
    EXPECT_EQ(ui_->shown.value(0),
              "confirm: " + title +
                  " | The device \"Ноутбук\" will be disconnected from the VPN and removed from the account. | Delete");
    EXPECT_EQ(requestLines().contains("DELETE " + path), c.asks);
    EXPECT_EQ(model().errorText(), c.errorLine);
    // No snack bar; a 404 reloads the list as a success does.
    EXPECT_EQ(ui_->shown.size(), 1);
    // The reply is dereferenced only after the empty error line has been ruled out; the rows that
    // ask and expect a line all have a reply. The requests were cleared at the start of the row,
    // so a GET found here is the reload that this deletion caused.
    if (c.asks && (c.errorLine.isEmpty() || c.reply->status == 404)) {
      EXPECT_TRUE(spinUntil([&] { return requestLines().contains("GET " + accountPath()); }));
    }
    EXPECT_TRUE(showsView("account"));
    // The list holds this device and the laptop, so two entries remain unless the laptop was
    // really deleted.
    EXPECT_EQ(model().devices().size(), c.stillListed ? 2 : 1);
    // This machine stays signed in.
    EXPECT_EQ(AccountSlots(repo()).getAccountEmail(), std::optional<std::string>(kEmail));
    EXPECT_FALSE(model().busy());
  }
}

TEST_F(AccountFlowsTest, DeletingThisDeviceSignsThisMachineOut) {
  signedInWithTwoDevices();
  struct Case {
    const char* name;
    std::optional<Reply> reply;
    bool signedOut;
    QString errorLine;
  };
  // The refusal comes first because it must leave the account in place for the second row, which
  // removes it.
  const std::vector<Case> cases = {
      {"refused: nothing removed here", Reply::detail(500, "Сбой"), false, "Сбой"},
      {"deleted", std::nullopt, true, ""},
  };
  // Taken before the loop, as the lookup needs a record that the second row deletes.
  const qint64 id = thisDeviceId();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearReplies();
    if (c.reply) service_.setReply("DELETE", accountPath("/devices/") + QString::number(id), *c.reply);
    ui_->shown.clear();
    ui_->confirmed = true;
    model().deleteDevice(id);
    ASSERT_TRUE(spinUntil([&] { return model().flowsRunning() == 0; }));
    // Guards the indexing below: with an empty list, shown[0] would be out of range.
    ASSERT_FALSE(ui_->shown.isEmpty());
    EXPECT_TRUE(ui_->shown[0].startsWith("confirm: Delete this device? | ")) << ui_->shown[0];
    EXPECT_TRUE(ui_->shown[0].endsWith(" | Delete and sign out")) << ui_->shown[0];
    // The email and the password must go together or stay together; a refused deletion may not
    // leave the machine half signed out.
    EXPECT_EQ(AccountSlots(repo()).getAccountEmail().has_value(), !c.signedOut);
    EXPECT_EQ(secret(kPasswordKey).has_value(), !c.signedOut);
    EXPECT_EQ(model().errorText(), c.errorLine);
    if (c.signedOut) {
      EXPECT_EQ(ui_->shown.last(), "snack: Device deleted, you have been signed out");
      EXPECT_TRUE(showsView("noAccount"));
    }
  }
}

// ---- Sign-out and account deletion ----

TEST_F(AccountFlowsTest, SignOutRemovesTheLocalAccountOnlyWhenTheServiceAgrees) {
  struct Case {
    const char* name;
    bool confirmed;
    std::optional<Reply> reply;
    bool asks;
    bool signedOut;
    QString errorLine;
  };
  // The row that signs out is last, since the two before it must find the account still there. A
  // failing service keeps the user signed in locally, so the local account does not vanish while
  // the service still counts the device in.
  const std::vector<Case> cases = {
      {"cancelled", false, std::nullopt, false, false, ""},
      {"the service fails", true, Reply::detail(503, "Сервис недоступен"), true, false, "Сервис недоступен"},
      {"signed out", true, std::nullopt, true, true, ""},
  };
  signedInWithTwoDevices();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearReplies();
    service_.clearRequests();
    if (c.reply) service_.setReply("POST", accountPath("/logout"), *c.reply);
    ui_->shown.clear();
    ui_->confirmed = c.confirmed;
    runFlow(model().logoutFlow());
    EXPECT_TRUE(
        ui_->shown.value(0).startsWith("confirm: Sign out of account? | You will be signed out on this device."))
        << ui_->shown.value(0);
    EXPECT_TRUE(ui_->shown.value(0).endsWith(" | Sign out"));
    EXPECT_EQ(requestLines().contains("POST " + accountPath("/logout")), c.asks);
    EXPECT_EQ(AccountSlots(repo()).getAccountEmail().has_value(), !c.signedOut);
    EXPECT_EQ(secret(kPasswordKey).has_value(), !c.signedOut);
    EXPECT_EQ(model().errorText(), c.errorLine);
    EXPECT_FALSE(model().busy());
  }
  // Checked after the loop, so these describe the state left by the last row, the successful
  // sign-out.
  EXPECT_EQ(ui_->shown.last(), "snack: You have signed out");
  EXPECT_TRUE(showsView("noAccount"));
  // The slot itself, its client identifier and tokens stay.
  EXPECT_EQ(AccountSlots(repo()).getOrCreateClientId(), kSlot);
}

TEST_F(AccountFlowsTest, AccountDeletionAndTheCabinetWhenTheServiceRefusesIt) {
  struct Case {
    const char* name;
    bool confirmed;
    std::optional<Reply> reply;
    std::optional<Reply> cabinet;
    bool deleted;
    QString errorLine;
    QString opened;  // empty: nothing opened
  };
  // Of the refusals, 409 alone leads to the browser. The flow then asks for a one-time login
  // address and opens it; if that request fails, or the address is not one to hand to a browser,
  // such as a file: address, the account page opens instead. These rows leave the error line
  // empty. A 500 does the reverse: its text is shown and nothing opens.
  const std::vector<Case> cases = {
      {"cancelled", false, std::nullopt, std::nullopt, false, "", ""},
      {"refused (409): the personal cabinet opens", true, Reply::detail(409, "Есть активная подписка"),
       Reply::json({{"login_url", "https://cabinet.test/login?token=one-time"}}), false, "",
       "https://cabinet.test/login?token=one-time"},
      {"refused, no login address: the account page", true, Reply::detail(409, "Есть активная подписка"),
       Reply::detail(500, "Сбой"), false, "", "https://account-page.test/me"},
      {"a login address the browser is not given: the account page", true, Reply::detail(409, "Есть активная подписка"),
       Reply::json({{"login_url", "file:///etc/passwd"}}), false, "", "https://account-page.test/me"},
      {"another refusal", true, Reply::detail(500, "Сбой"), std::nullopt, false, "Сбой", ""},
      {"deleted", true, std::nullopt, std::nullopt, true, "", ""},
  };
  signedInWithTwoDevices();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearReplies();
    // The host's calls are cleared for each row, so the count of openUrl calls below belongs to
    // this row alone.
    host_.clearCalls();
    if (c.reply) service_.setReply("DELETE", accountPath(), *c.reply);
    if (c.cabinet) service_.setReply("POST", accountPath("/cabinet-login-token"), *c.cabinet);
    ui_->shown.clear();
    ui_->confirmed = c.confirmed;
    int busyChanges = 0;
    auto watch = QObject::connect(&model(), &PremiumViewModel::busyChanged, [&] { ++busyChanges; });
    runFlow(model().deleteAccountFlow());
    // The lambda writes to a counter that lives for one row. Without the disconnect, the next
    // row's flow would still call it after that counter is gone.
    QObject::disconnect(watch);
    // The busy flag is on while the question is open, whatever the answer.
    EXPECT_EQ(busyChanges, 2);
    EXPECT_TRUE(ui_->shown.value(0).startsWith("confirm: Delete account? | ")) << ui_->shown.value(0);
    EXPECT_EQ(AccountSlots(repo()).getAccountEmail().has_value(), !c.deleted);
    EXPECT_EQ(model().errorText(), c.errorLine);
    const auto opened = host_.callsOf("openUrl");
    if (c.opened.isEmpty()) {
      EXPECT_TRUE(opened.empty());
    } else {
      // Exactly one address may be opened: the account page replaces the login address and does
      // not come on top of it. ASSERT also guards the index below.
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].args.value("url").toString(), c.opened);
    }
    if (c.deleted) EXPECT_EQ(ui_->shown.last(), "snack: Account deleted");
  }
}

// ---- QR sign-in ----

// Waits on the event loop (inside a coroutine) until `done`, at most ~5 s.
QCoro::Task<bool> until(std::function<bool()> done) {
  for (int i = 0; i < 500 && !done(); ++i) co_await sleepMs(10);
  co_return done();
}

TEST_F(AccountFlowsTest, ASignInApprovedOnTheOtherDeviceSignsThisSlotIn) {
  serviceAccount(kEmail, "secret-pass");
  ASSERT_TRUE(showsView("noAccount"));
  bool closedWithLogin = false;
  // Plays the user while the flow has the screen open. The lambda uses the test's locals by
  // reference, which holds because runFlow finishes before they go out of scope.
  ui_->driveQrLink = [&](QrLinkViewModel& screen) -> QCoro::Task<void> {
    screen.start();
    std::function<bool()> hasCode = [&] { return screen.hasCode(); };
    // The ASSERT macros cannot be used in a coroutine, as they expand to a plain return. Leaving
    // early keeps closedWithLogin false, and the check after the flow reports it.
    if (!co_await until(std::move(hasCode))) co_return;
    // The signed-in device scans the code and approves it.
    service_.store().linkCodes[service_.store().linkCodes.begin()->first].approvedEmail = kEmail;
    // The screen learns of the approval by polling. Moving the test's timers on by one interval
    // triggers that poll without a real wait.
    timers_.advance(QrLinkViewModel::kPollMs);
    std::function<bool()> closed = [&] { return screen.result().has_value(); };
    closedWithLogin = co_await until(std::move(closed));
  };
  runFlow(model().qrLinkFlow(QrLinkMode::signIn));
  EXPECT_TRUE(closedWithLogin);
  EXPECT_EQ(ui_->shown, QStringList({"qr link: sign in", QStringLiteral("snack: Signed in: ") + kEmail}));
  EXPECT_EQ(AccountSlots(repo()).getAccountEmail(), std::optional<std::string>(kEmail));
  EXPECT_TRUE(secret("quilvpn.billing.access_token.v1").has_value());
  // The same two steps, in the same order, as after linking by code.
  EXPECT_EQ(steps, QStringList({"join mark", "refresh config"}));
  // Nothing of the screen runs on.
  EXPECT_EQ(timers_.pending(), 0);
  EXPECT_TRUE(showsView("account"));
}

TEST_F(AccountFlowsTest, ClosingTheQrScreenChangesNothing) {
  // Returns once a code is on show but before anyone approves it, so the screen has no result and
  // the flow treats it as closed by the user.
  ui_->driveQrLink = [&](QrLinkViewModel& screen) -> QCoro::Task<void> {
    screen.start();
    std::function<bool()> hasCode = [&] { return screen.hasCode(); };
    co_await until(std::move(hasCode));
  };
  runFlow(model().qrLinkFlow(QrLinkMode::signIn));
  EXPECT_EQ(ui_->shown, QStringList({"qr link: sign in"}));
  // A poll timer left running would go on asking the service about a code nobody is looking at.
  EXPECT_EQ(timers_.pending(), 0);
  EXPECT_EQ(AccountSlots(repo()).getAccountEmail(), std::nullopt);
  EXPECT_FALSE(model().busy());
}

}  // namespace
}  // namespace ql::test
