// The login dialog's rules: what submitting accepts, and what a scanned
// code does to the form.
#include "app/features/premium/login_form.h"

#include "tests/app/features/premium/premium_fixture.h"
#include "tests/support/qt_print.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// The login is judged and returned after trimming, so three blanks count as none. The password is
// taken character for character: "  " is accepted, and only an empty one is refused.
TEST(LoginForm, SubmitNeedsBothAndTrimsOnlyTheLogin) {
  struct Case {
    const char* name;
    QString login;
    QString password;
    std::optional<LoginQr> result;
  };
  const std::vector<Case> cases = {
      {"both", " anna@mail.test ", " pass ", LoginQr{"anna@mail.test", " pass "}},
      {"blank login", "   ", "pass", std::nullopt},
      {"empty password", "anna", "", std::nullopt},
      {"blank password is a password", "anna", "  ", LoginQr{"anna", "  "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUi ui;
    LoginForm form(ui);
    QSignalSpy accepted(&form, &LoginForm::accepted);
    form.setLogin(c.login);
    form.setPassword(c.password);
    form.submit();
    EXPECT_EQ(form.result(), c.result);
    // The signal goes with the result: a refused form stays silent and shows its error instead.
    EXPECT_EQ(accepted.count(), c.result ? 1 : 0);
    EXPECT_EQ(form.errorText(), c.result ? "" : "Enter login and password.");
  }
}

TEST(LoginForm, AScannedCodeSignsInFillsTheLoginOrIsRefused) {
  struct Case {
    const char* name;
    std::optional<QString> scanned;
    std::optional<LoginQr> result;
    QString login;  // in the field afterwards
    QString error;
    bool passwordFocus;
  };
  // In the first row each "+" decodes to a blank, and the result keeps " anna " untrimmed, unlike
  // a typed login. That row also leaves the login field as it was, because the scan gives the
  // result directly.
  const std::vector<Case> cases = {
      {"login and password: taken as they are", "quilvpn://login?u=+anna+&p=s%20p", LoginQr{" anna ", "s p"}, "typed",
       "", false},
      {"login only: asks for the password", "quilvpn://login?u=anna", std::nullopt, "anna",
       "The QR carries the login only — enter the password manually.", false /*set below*/},
      {"not a sign-in code", "https://example.test/", std::nullopt, "typed", "This is not a Quillon Link login QR",
       false},
      {"nothing scanned", std::nullopt, std::nullopt, "typed", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUi ui;
    ui.scanned = c.scanned;
    LoginForm form(ui);
    QSignalSpy focus(&form, &LoginForm::passwordFocusRequested);
    // A known text in the field shows whether the scan wrote to it: it must survive every outcome
    // except the login-only code.
    form.setLogin("typed");
    ql::test::waitFor(form.scanTask());
    EXPECT_EQ(form.result(), c.result);
    EXPECT_EQ(form.login(), c.login);
    EXPECT_EQ(form.errorText(), c.error);
    // Only the login-only code, which leaves "anna" in the field, moves the focus to the password,
    // the one thing still missing.
    EXPECT_EQ(focus.count(), c.login == "anna" ? 1 : 0);
    EXPECT_FALSE(form.scanning());
  }
}

TEST(LoginForm, AFormGoneWhileScanningIsLeftAlone) {
  ScriptedUi ui;
  ui.scanned = QStringLiteral("quilvpn://login?u=anna&p=x");
  // Held by pointer so that the form can be destroyed while its scan task is still held by the
  // test.
  auto form = std::make_unique<LoginForm>(ui);
  QCoro::Task<void> scan = form->scanTask();
  form.reset();
  ql::test::waitFor(std::move(scan));  // ends without touching the form
  // Getting here is the check: the task has to finish although its form is gone.
  SUCCEED();
}

}  // namespace
}  // namespace ql::test
