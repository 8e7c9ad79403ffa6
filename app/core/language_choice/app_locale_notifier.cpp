#include "app/core/language_choice/app_locale_notifier.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/detached.h"

#include <stdexcept>

namespace ql {

namespace {

// The canonical language of a code ("iw" -> "he", "de_AT" -> "de"); nothing
// for a text that is not a locale code.
std::optional<std::string> canonicalLanguage(const std::string& text) {
  const auto locale = LocaleCode::parse(text);
  if (!locale) return std::nullopt;
  return locale->canonical().language;
}

AppLocaleNotifier::Value readStored(SettingsStore& settings) {
  const auto stored = AppSettings(settings).getAppLocale();
  if (!stored) return std::nullopt;
  return canonicalLanguage(*stored);
}

// Sends the choice as the account's "ui_locale". Takes what it needs by
// value and counts down `inFlight` only while its notifier lives, so the
// notifier may go while the request is on its way; every failure (no
// network, an error status, no account) leaves the local choice as it is.
QCoro::Task<void> pushToServer(BillingApiService& api, QString clientId, QString uiLocale, int& inFlight,
                               LifeToken token) {
  try {
    co_await api.updateFsSettings(clientId, std::nullopt, std::nullopt, uiLocale);
  } catch (...) {
    // The local choice stands (see above).
  }
  if (token.alive()) --inFlight;
}

}  // namespace

AppLocaleNotifier::AppLocaleNotifier(SettingsStore& settings, BillingApiService& accountService)
    : Notifier([&settings] { return readStored(settings); }), settings_(settings), accountService_(accountService) {}

QCoro::Task<void> AppLocaleNotifier::store(Value code) {
  co_await AppSettings(settings_).setAppLocale(code);
  publish(std::move(code));
}

QCoro::Task<void> AppLocaleNotifier::set(Value language) {
  const LifeToken token = life_.token();
  // Before the first wait, so that no adoption started from now on overrides
  // the user, even when this call fails.
  userChose_ = true;
  Value code;
  if (language && !language->empty()) {
    code = canonicalLanguage(*language);
    if (!code) throw std::invalid_argument("not a language code: " + *language);
  }
  const Value* next = &code;
  auto step = [this, next]() { return store(*next); };
  co_await run(step);
  if (token.gone()) co_return;
  ++inFlight_;
  runDetached(pushToServer(accountService_, QString::fromStdString(AccountSlots(settings_).getOrCreateClientId()),
                           QString::fromStdString(code.value_or(std::string())), inFlight_, life_.token()),
              "sending the language choice to the account service");
}

QCoro::Task<void> AppLocaleNotifier::adoptFromServer(std::optional<std::string> uiLocale) {
  const std::optional<std::string>* incoming = &uiLocale;
  auto step = [this, incoming]() { return adoptStep(incoming); };
  co_await run(step);
}

QCoro::Task<void> AppLocaleNotifier::adoptStep(const std::optional<std::string>* incoming) {
  // Checked when its turn comes: a choice the user made while this waited
  // for an earlier change wins too.
  if (userChose_) co_return;
  Value next;
  if (*incoming && !(*incoming)->empty()) next = canonicalLanguage(**incoming);
  if (next == value()) co_return;
  co_await store(std::move(next));
}

}  // namespace ql
