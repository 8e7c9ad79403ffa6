// The screens the e-mail links open: the login and contact-change
// confirmation and the password reset, against the stand-in account
// service, without a display.
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/settings_store.h"
#include "app/features/premium/confirm_login_screen.h"
#include "app/features/premium/reset_password_screen.h"
#include "tests/app/features/premium/premium_fixture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using fake::Reply;

// The tests read this key through secret() to see which account password the device keeps after a
// reset.
const char* const kPasswordKey = "quilvpn.billing.account_password.v1";

class ConfirmResetTest : public PremiumTest {
 protected:
  // The same settings container is handed to the view models, so an e-mail written through this
  // store is what a screen reads, and one a screen saves is found here.
  SettingsStore& repo() { return container().settings().settingsStore(); }
};

// The rows run in order against one token store: "login confirmed" uses up login-1, which is why
// the same token is a stale link two rows later. Moving those rows changes what they prove.
TEST_F(ConfirmResetTest, TheConfirmationShowsWhatTheServiceConfirmed) {
  struct Case {
    const char* name;
    bool contactChange;
    std::optional<QString> token;
    std::optional<Reply> reply;
    QString status;
    QString message;
    // The account e-mail expected in the slot after the run. A contact change leaves it unset, and
    // so does a confirmed login whose answer names no address.
    std::optional<std::string> storedEmail;
  };
  service_.store().loginTokens["login-1"] = "anna@mail.test";
  service_.store().contactChangeTokens["contact-1"] = "new@mail.test";
  const std::vector<Case> cases = {
      {"no token", false, std::nullopt, std::nullopt, "err", "The link has no token.", std::nullopt},
      {"an empty token", true, "", std::nullopt, "err", "The link has no token.", std::nullopt},
      {"login confirmed", false, "login-1", std::nullopt, "ok", "Login confirmed: anna@mail.test", "anna@mail.test"},
      {"login confirmed without an e-mail", false, "t", Reply::json(nlohmann::json::object()), "ok",
       "Login confirmed: ", std::nullopt},
      {"a stale link", false, "login-1", std::nullopt, "err", "Ссылка устарела", std::nullopt},
      {"contact changed", true, "contact-1", std::nullopt, "ok", "Email changed: new@mail.test", std::nullopt},
      {"the other address still to confirm", true, "t",
       Reply::json({{"applied", false}, {"waiting_for", "old@mail.test"}}), "ok",
       "Confirmed. To complete the change you also need to confirm old@mail.test (a message with a link). The email "
       "will change only after both confirmations.",
       std::nullopt},
      {"applied must be exactly true", true, "t", Reply::json({{"applied", "true"}}), "ok",
       "Confirmed. To complete the change you also need to confirm the second email (a message with a link). The "
       "email will change only after both confirmations.",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A scripted reply left from an earlier row would answer this one too, and an old request
    // would make the check for "no request sent" fail.
    service_.clearReplies();
    service_.clearRequests();
    // The row "login confirmed" stores an address. Without this reset the later rows, which expect
    // none, would find it.
    ql::test::waitFor(AccountSlots(repo()).setAccountEmail(std::nullopt));
    const QString path = c.contactChange ? "/auth/confirm-contact-change" : "/auth/confirm-login";
    // Rows without a scripted reply are answered from the tokens put in the store above.
    if (c.reply) service_.setReply("POST", path, *c.reply);
    ConfirmLoginViewModel screen(container().settings(), container().accounts(), c.token, c.contactChange);
    // Creating the screen decides nothing: even a missing token stays "pending" until run() is
    // called.
    EXPECT_EQ(screen.status(), "pending");
    runFlow(screen.run());
    EXPECT_EQ(screen.status(), c.status);
    EXPECT_EQ(screen.message(), c.message);
    EXPECT_EQ(AccountSlots(repo()).getAccountEmail(), c.storedEmail);
    // A missing token and an empty one are both refused on the device, so no request may go out
    // for them.
    const bool asked = c.token && !c.token->isEmpty();
    EXPECT_EQ(requestLines().contains("POST " + path), asked);
    // The whole body is compared, so a field sent besides the token would fail the row.
    if (asked) EXPECT_EQ(lastBody(path), nlohmann::json({{"token", c.token->toStdString()}}));
  }
}

TEST_F(ConfirmResetTest, TheResetScreenStartsWithTheStoredEmailAndTheLinksCode) {
  ql::test::waitFor(AccountSlots(repo()).setAccountEmail("anna@mail.test"));
  ResetPasswordViewModel fromLink(container().settings(), QStringLiteral("code-7"));
  EXPECT_EQ(fromLink.email(), "anna@mail.test");
  EXPECT_EQ(fromLink.code(), "code-7");
  // Opened without a link, the screen has an empty code field for the user to fill in.
  ResetPasswordViewModel bare(container().settings(), std::nullopt);
  EXPECT_EQ(bare.code(), "");
}

// The slot is not reset between rows, so the expected password carries over: "new pass" is still
// there after the reset for the other account, until "third-pass" replaces it.
TEST_F(ConfirmResetTest, TheResetChecksTheCodeThenThePasswordThenAsks) {
  service_.store().addAccount("anna@mail.test", "old-pass");
  ql::test::waitFor(AccountSlots(repo()).setAccountEmail("anna@mail.test"));
  struct Case {
    const char* name;
    QString email;
    QString code;
    QString password;
    QString error;
    std::optional<std::string> stored;  // the slot's password afterwards
  };
  // The first row breaks both rules, with a blank code and a two-letter password, and gets the
  // code's message, which shows that the code is checked first. Four blanks fail because the
  // length is taken after trimming: nothing is left of them.
  const std::vector<Case> cases = {
      {"no code, whatever the password", "anna@mail.test", "  ", "ab", "Paste the code from the email", std::nullopt},
      {"three characters", "anna@mail.test", "reset-1", "abc", "Password — at least 4 characters", std::nullopt},
      {"four blanks", "anna@mail.test", "reset-1", "    ", "Password — at least 4 characters", std::nullopt},
      {"a stale code", "anna@mail.test", "stale", "new-pass", "Ссылка устарела", std::nullopt},
      {"reset, trimmed", "anna@mail.test", " reset-1 ", " new pass ", "", "new pass"},
      // Another account's new password is not kept as this slot's.
      {"the e-mail names another account", "bob@mail.test", "reset-2", "bobs-pass", "", "new pass"},
      {"the e-mail in another case is the same account", "ANNA@mail.test", "reset-3", "third-pass", "", "third-pass"},
  };
  // The two rows with a too short password stop before a request is made, so reset-1 is still
  // unused when "reset, trimmed" sends it.
  service_.store().resetTokens["reset-1"] = "anna@mail.test";
  service_.store().addAccount("bob@mail.test", "bob-old");
  service_.store().resetTokens["reset-2"] = "bob@mail.test";
  service_.store().resetTokens["reset-3"] = "anna@mail.test";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearRequests();
    // A new screen for each row keeps fields and error text from carrying over, while the slot and
    // the service's store live on.
    ResetPasswordViewModel screen(container().settings(), std::nullopt);
    int done = 0;
    QObject::connect(&screen, &ResetPasswordViewModel::passwordReset, [&] { ++done; });
    screen.setEmail(c.email);
    screen.setCode(c.code);
    screen.setPassword(c.password);
    runFlow(screen.resetFlow());
    EXPECT_EQ(screen.errorText(), c.error);
    // The signal has to come exactly once after a reset and not at all after a refusal.
    EXPECT_EQ(done, c.error.isEmpty() ? 1 : 0);
    const bool asked = requestLines().contains("POST /auth/reset");
    // The stale code is the one failing row that gets as far as the service; the other errors come
    // from checks on the device. Wrapping the literal in std::string compares the characters, not
    // the pointers.
    EXPECT_EQ(asked, c.error.isEmpty() || c.name == std::string("a stale code"));
    if (c.error.isEmpty()) {
      // Both values are sent trimmed, but blanks inside stay: " new pass " goes out as "new pass".
      EXPECT_EQ(lastBody("/auth/reset"), nlohmann::json({{"token", c.code.trimmed().toStdString()},
                                                         {"password", c.password.trimmed().toStdString()}}));
    }
    // Checked after refused rows as well, where the kept password must not change.
    EXPECT_EQ(secret(kPasswordKey), c.stored);
    // The refusals that never reach the service have to leave the screen usable too.
    EXPECT_FALSE(screen.busy());
  }
  // The other account's password did change at the service, although this device did not keep it.
  EXPECT_EQ(service_.store().accounts["bob@mail.test"].password, "bobs-pass");
}

// An address with an account and one without expect the same text, so the screen does not tell
// which addresses are registered.
TEST_F(ConfirmResetTest, SendingTheLinkNeedsAnEmailAndSaysTheSameEitherWay) {
  service_.store().addAccount("anna@mail.test", "x");
  struct Case {
    const char* name;
    QString email;
    std::optional<Reply> reply;
    QString error;
    QString info;
  };
  const QString sent = "If an account exists for this email, a message with a link and code will arrive.";
  const std::vector<Case> cases = {
      {"no e-mail", "  ", std::nullopt, "Enter an email", ""},
      {"an account", " anna@mail.test ", std::nullopt, "", sent},
      {"no such account", "nobody@mail.test", std::nullopt, "", sent},
      {"refused", "anna@mail.test", Reply::detail(429, "Слишком часто"), "Слишком часто", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearReplies();
    service_.clearRequests();
    // Only the refused row overrides the answer; its 429 text has to appear in the error line word
    // for word.
    if (c.reply) service_.setReply("POST", "/auth/forgot", *c.reply);
    ResetPasswordViewModel screen(container().settings(), std::nullopt);
    screen.setEmail(c.email);
    runFlow(screen.sendLinkFlow());
    EXPECT_EQ(screen.errorText(), c.error);
    EXPECT_EQ(screen.infoText(), c.info);
    const bool asked = !c.email.trimmed().isEmpty();
    EXPECT_EQ(requestLines().contains("POST /auth/forgot"), asked);
    if (asked) EXPECT_EQ(lastBody("/auth/forgot"), nlohmann::json({{"email", c.email.trimmed().toStdString()}}));
  }
}

}  // namespace
}  // namespace ql::test
