#pragma once

#include "app/core/accounts/account_slots.h"
#include "app/core/settings/settings_store.h"
#include "app/features/premium/create_account_form.h"
#include "app/features/premium/login_form.h"
#include "app/features/premium/premium_ui.h"
#include "app/features/premium/premium_view_model.h"
#include "app/features/premium/qr_link_screen.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/support/loop_turns.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace ql::test {

// The account screen's dialogs answered by a script; everything shown is
// recorded in order as "kind: text".
class ScriptedUi final : public PremiumUi {
 public:
  const AppLocalizations& texts() const override { return *texts_; }

  QCoro::Task<std::optional<QString>> chooseSignIn() override {
    shown << "chooser";
    std::optional<QString> answer = choice;
    co_return answer;
  }
  QCoro::Task<bool> promptLogin(LoginForm* form, bool) override {
    shown << "login dialog";
    if (fillLogin) fillLogin(*form);
    const bool accepted = form->result().has_value();
    co_return accepted;
  }
  QCoro::Task<void> showLoginError(QString message) override {
    shown << "error dialog: " + message;
    co_return;
  }
  QCoro::Task<bool> showBoundDevice(QString body) override {
    shown << "bound dialog: " + body;
    const bool answer = recover;
    co_return answer;
  }
  QCoro::Task<void> showNotice(QString title, QString message) override {
    shown << "notice: " + title + " | " + message;
    co_return;
  }
  QCoro::Task<std::optional<QString>> promptQrPassword() override {
    shown << "qr password";
    std::optional<QString> answer = qrPassword;
    co_return answer;
  }
  QCoro::Task<void> showQr(QString data, QString hint, QString title) override {
    shown << "qr: " + data + " | " + hint + " | " + title;
    co_return;
  }
  QCoro::Task<std::optional<QString>> promptText(QString title, bool email) override {
    shown << QStringLiteral("prompt: %1%2").arg(title, email ? " (e-mail)" : "");
    std::optional<QString> answer = typed;
    co_return answer;
  }
  QCoro::Task<std::optional<QString>> scanQr() override {
    shown << "scan";
    std::optional<QString> answer = scanned;
    co_return answer;
  }
  QCoro::Task<bool> promptCreateAccount(CreateAccountForm* form, bool) override {
    shown << "create dialog: " + form->login();
    if (fillCreate) fillCreate(*form);
    const bool accepted = form->result().has_value();
    co_return accepted;
  }
  QCoro::Task<bool> confirm(QString title, QString body, QString confirmLabel) override {
    shown << "confirm: " + title + " | " + body + " | " + confirmLabel;
    const bool answer = confirmed;
    co_return answer;
  }
  QCoro::Task<std::optional<QString>> promptDeviceName(QString name) override {
    shown << "rename: " + name;
    std::optional<QString> answer = newName;
    co_return answer;
  }
  QCoro::Task<void> showQrLink(QrLinkViewModel* screen) override {
    shown << QStringLiteral("qr link: %1").arg(screen->signIn() ? "sign in" : "add device");
    if (driveQrLink) co_await driveQrLink(*screen);
  }
  void showSnackBar(const QString& message) override { shown << "snack: " + message; }
  void copyText(const QString& text) override { shown << "copied: " + text; }

  // Answers.
  std::optional<QString> choice;
  std::function<void(LoginForm&)> fillLogin;
  bool recover = false;
  std::optional<QString> qrPassword;
  std::optional<QString> typed;
  std::optional<QString> scanned;
  std::function<void(CreateAccountForm&)> fillCreate;
  bool confirmed = false;
  std::optional<QString> newName;
  // Plays the part of the user on the QR link screen; it is closed when
  // this ends.
  std::function<QCoro::Task<void>(QrLinkViewModel&)> driveQrLink;

  QStringList shown;

 private:
  std::unique_ptr<AppLocalizations> texts_ = lookupAppLocalizations(LocaleCode{"en", {}, {}});
};

// Types a login and a password into the form and submits it.
inline std::function<void(LoginForm&)> typeLogin(QString login, QString password) {
  return [login, password](LoginForm& form) {
    form.setLogin(login);
    form.setPassword(password);
    form.submit();
  };
}

// The account screen's model over a state container on the stand-in
// service. The active slot is the installation's first; `signIn` puts an
// account on the service and binds this device to it.
class PremiumTest : public ContainerTest {
 public:
  using ContainerTest::service_;

  static constexpr const char* kSlot = "11111111-1111-4111-8111-111111111111";
  static constexpr const char* kSecondSlot = "22222222-2222-4222-8222-222222222222";

  PremiumTest() { seedSlots({kSlot, kSecondSlot}, kSlot); }
  ~PremiumTest() override { closeScreen(); }

  fake::StoredAccount& serviceAccount(const QString& email, const QString& password) {
    return service_.store().addAccount(email, password);
  }
  // This device signed in to `email` at the service.
  void bindThisDevice(const QString& email, const char* slot = kSlot) {
    service_.store().ensureDevice(QString::fromLatin1(slot)).accountEmail = email;
  }

  PremiumViewModel& model() {
    if (!model_) {
      PremiumScreenDeps deps;
      deps.settings = &container().settings();
      deps.accounts = &container().accounts();
      // Each step notes whether what it follows is already stored.
      deps.refreshConfigAfterLogin = [this]() -> QCoro::Task<void> {
        steps << (secret("quilvpn.billing.access_token.v1") ? "refresh config" : "refresh config before the tokens");
        co_return;
      };
      deps.markAccountJoin = [this]() -> QCoro::Task<void> {
        const bool stored = AccountSlots(container().settings().settingsStore()).getAccountEmail().has_value();
        steps << (stored ? "join mark" : "join mark before the e-mail");
        co_return;
      };
      model_ = std::make_unique<PremiumViewModel>(std::move(deps));
      if (scriptedUi_) model_->setUi(ui_);
    }
    return *model_;
  }
  // Closes the screen; the loads it started that nobody watches any more
  // still run, and end here (the service client must outlive them).
  void closeScreen() {
    model_.reset();
    settleService();
  }
  // Waits until the service has answered everything and nothing new came
  // for a while (a load may chain a second request to the first).
  void settleService() {
    qsizetype seen = -1;
    while (seen != static_cast<qsizetype>(service_.requests().size())) {
      seen = static_cast<qsizetype>(service_.requests().size());
      spinUntil([&] { return service_.answersSent() >= static_cast<int>(service_.requests().size()); }, 5000);
      ql::test::waitFor(sleepMs(200));
    }
  }

  // Runs the loop until the screen shows `view` (and no reload is running).
  bool showsView(const QString& view) {
    return ql::test::spinUntil([&] { return model().view() == view && !model().refreshing(); }, 10000);
  }
  void runFlow(QCoro::Task<void> flow) { ql::test::waitFor(std::move(flow)); }

  // The requests the service got, as "VERB path".
  QStringList requestLines() const {
    QStringList lines;
    for (const auto& r : service_.requests()) lines << QString::fromLatin1(r.verb) + " " + r.path;
    return lines;
  }
  // The body of the last request to `path`.
  nlohmann::json lastBody(const QString& path) const {
    for (auto it = service_.requests().rbegin(); it != service_.requests().rend(); ++it) {
      if (it->path == path) return nlohmann::json::parse(it->body.toStdString(), nullptr, false);
    }
    return nullptr;
  }
  std::optional<std::string> secret(const std::string& key) {
    auto it = secure_.entries().find(key);
    if (it == secure_.entries().end()) return std::nullopt;
    return it->second;
  }

  std::shared_ptr<ScriptedUi> ui_ = std::make_shared<ScriptedUi>();
  // False: the page's own dialogs (set before the model is made).
  bool scriptedUi_ = true;
  QStringList steps;
  std::unique_ptr<PremiumViewModel> model_;
};

}  // namespace ql::test
