// How the account screen words failures.
#include "app/features/premium/account_errors.h"

#include "app/core/network/billing_api_exception.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

// Wraps a value with its own static type, so a BillingApiException stays one inside the pointer.
// Both functions under test take this form, as does the screen after catching a failure of unknown
// type.
template <typename E>
std::exception_ptr error(E e) {
  return std::make_exception_ptr(std::move(e));
}

TEST(AccountErrors, TheErrorLineAndTheTextForm) {
  const auto texts = lookupAppLocalizations(LocaleCode{"en", {}, {}});
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::optional<QString> line;
    QString form;
  };
  // The two wordings are compared side by side because they may differ. A tunnel held by another
  // account gives no line at all, yet still has a text form; a refused permission has a different
  // sentence in each. The int shows that a thrown value not derived from std::exception still gets
  // a wording.
  const std::vector<Case> cases = {
      {"service detail as it stands", error(BillingApiException("<b>Нет</b> доступа", 403)), "<b>Нет</b> доступа",
       "<b>Нет</b> доступа"},
      {"tunnel of another account: no line", error(VpnOwnedByOtherAccount("slot-2")), std::nullopt,
       "VPN is already connected under another account"},
      {"permission refused", error(VpnPermissionDenied()), "VPN permission not granted",
       "VPN permission was denied by the user"},
      {"anything else", error(std::runtime_error("disk full")), "disk full", "disk full"},
      {"not an exception", std::make_exception_ptr(42), "unknown error", "unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line is an optional, so "no line" matches std::nullopt alone; an empty string would fail
    // that row.
    EXPECT_EQ(accountErrorText(c.error, *texts), c.line);
    EXPECT_EQ(errorTextForm(c.error), c.form);
  }
}

TEST(AccountErrors, BoundToAnotherAccountOnlyFor409WithThePhrase) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool bound;
  };
  // Each false row breaks one part of the rule: the phrase, the status, the presence of a status,
  // or the exception type. The first row has words before the phrase, so it is found inside a
  // longer message.
  const std::vector<Case> cases = {
      {"409 with the phrase", error(BillingApiException("Устройство привязано к другому аккаунту", 409)), true},
      {"409 without it", error(BillingApiException("Конфликт", 409)), false},
      {"the phrase with another status", error(BillingApiException("привязано к другому аккаунту", 400)), false},
      {"no answer", error(BillingApiException("другому аккаунту")), false},
      {"another error", error(std::runtime_error("другому аккаунту")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isBoundToOtherAccount(c.error), c.bound);
  }
}

}  // namespace
}  // namespace ql
