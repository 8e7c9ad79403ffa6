#pragma once

#include "app/features/premium/premium_ui.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include <memory>

namespace ql {

// Offers fresh passwords to the QR password dialog.
class PasswordSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString next() const;
};

// The account screen's dialogs as QML popups over its page (module
// Quillon.Premium and the kit's ModalDialog and QrDialog), its snack bar
// (the page's showSnackBar) and the system clipboard. The texts are the
// page's (`pageTexts`). When the page goes every open question ends with no
// answer, and later ones answer nothing at once.
class QuickPremiumUi final : public PremiumUi {
 public:
  explicit QuickPremiumUi(QQuickItem* page);

  const AppLocalizations& texts() const override;
  QCoro::Task<std::optional<QString>> chooseSignIn() override;
  QCoro::Task<bool> promptLogin(LoginForm* form, bool tv) override;
  QCoro::Task<void> showLoginError(QString message) override;
  QCoro::Task<bool> showBoundDevice(QString body) override;
  QCoro::Task<void> showNotice(QString title, QString message) override;
  QCoro::Task<std::optional<QString>> promptQrPassword() override;
  QCoro::Task<void> showQr(QString data, QString hint, QString title) override;
  QCoro::Task<std::optional<QString>> promptText(QString title, bool email) override;
  QCoro::Task<std::optional<QString>> scanQr() override;
  QCoro::Task<bool> promptCreateAccount(CreateAccountForm* form, bool tv) override;
  QCoro::Task<bool> confirm(QString title, QString body, QString confirmLabel) override;
  QCoro::Task<std::optional<QString>> promptDeviceName(QString name) override;
  QCoro::Task<void> showQrLink(QrLinkViewModel* screen) override;
  void showSnackBar(const QString& message) override;
  void copyText(const QString& text) override;

  // A page of this module by file name ("LoginDialog").
  static QUrl pageUrl(const QString& name);

 private:
  QPointer<QQuickItem> page_;
};

}  // namespace ql
