#include "app/features/premium/quick_premium_ui.h"

#include "app/features/premium/create_account_form.h"
#include "app/features/premium/login_form.h"
#include "app/features/premium/login_qr.h"
#include "app/features/premium/qr_link_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/device_rename/rename_device.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/page_texts.h"

#include <QClipboard>
#include <QGuiApplication>

// Every coroutine here copies what it needs into locals before its first
// wait and touches nothing of the object after it: the object may go while
// a dialog is open (the screen closed), and the wait then ends with no
// answer.
namespace ql {
namespace {

std::optional<QString> textAnswer(const std::optional<QVariant>& answer) {
  if (!answer || answer->typeId() != QMetaType::QString) return std::nullopt;
  return answer->toString();
}

bool isTrue(const std::optional<QVariant>& answer) {
  return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

}  // namespace

QString PasswordSource::next() const { return randomPassword(); }

QuickPremiumUi::QuickPremiumUi(QQuickItem* page) : page_(page) {}

QUrl QuickPremiumUi::pageUrl(const QString& name) {
  return QUrl(QStringLiteral("qrc:/Quillon/Premium/%1.qml").arg(name));
}

const AppLocalizations& QuickPremiumUi::texts() const { return pageTexts(page_.data()); }

QCoro::Task<std::optional<QString>> QuickPremiumUi::chooseSignIn() {
  QQuickItem* page = page_.data();
  QVariantMap p;
  p.insert(QStringLiteral("codeOffered"), true);
  const std::optional<QVariant> answer = co_await askDialog(page, pageUrl(QStringLiteral("SignInChooser")), p);
  co_return textAnswer(answer);
}

QCoro::Task<bool> QuickPremiumUi::promptLogin(LoginForm* form, bool tv) {
  QQuickItem* page = page_.data();
  QPointer<LoginForm> held(form);
  QVariantMap p;
  p.insert(QStringLiteral("form"), QVariant::fromValue<QObject*>(form));
  p.insert(QStringLiteral("tv"), tv);
  const std::optional<QVariant> answer = co_await askDialog(page, pageUrl(QStringLiteral("LoginDialog")), p);
  const bool submitted = isTrue(answer) && held && held->result().has_value();
  co_return submitted;
}

QCoro::Task<void> QuickPremiumUi::showLoginError(QString message) {
  QQuickItem* page = page_.data();
  QVariantMap p;
  p.insert(QStringLiteral("text"), message);
  co_await askDialog(page, pageUrl(QStringLiteral("LoginErrorDialog")), p);
}

QCoro::Task<bool> QuickPremiumUi::showBoundDevice(QString body) {
  QQuickItem* page = page_.data();
  const AppLocalizations& t = texts();
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("boundDeviceDialog"));
  p.insert(QStringLiteral("title"), t.premiumBoundDeviceTitle());
  p.insert(QStringLiteral("text"), body);
  p.insert(QStringLiteral("cancelText"), t.commonClose());
  p.insert(QStringLiteral("confirmText"), t.premiumRecoverAccess());
  const std::optional<QVariant> answer = co_await askDialog(page, kitComponentUrl(QStringLiteral("ModalDialog")), p);
  co_return isTrue(answer);
}

QCoro::Task<void> QuickPremiumUi::showNotice(QString title, QString message) {
  QQuickItem* page = page_.data();
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("noticeDialog"));
  p.insert(QStringLiteral("title"), title);
  p.insert(QStringLiteral("text"), message);
  p.insert(QStringLiteral("confirmText"), texts().commonOk());
  co_await askDialog(page, kitComponentUrl(QStringLiteral("ModalDialog")), p);
}

QCoro::Task<std::optional<QString>> QuickPremiumUi::promptQrPassword() {
  QQuickItem* page = page_.data();
  // The dialog owns the source: made with it, gone with it.
  auto* passwords = new PasswordSource();
  QVariantMap p;
  p.insert(QStringLiteral("passwords"), QVariant::fromValue<QObject*>(passwords));
  p.insert(QStringLiteral("initialPassword"), randomPassword());
  QPointer<PasswordSource> source(passwords);
  const std::optional<QVariant> answer = co_await askDialog(page, pageUrl(QStringLiteral("QrPasswordDialog")), p);
  if (source) source->deleteLater();
  co_return textAnswer(answer);
}

QCoro::Task<void> QuickPremiumUi::showQr(QString data, QString hint, QString title) {
  QQuickItem* page = page_.data();
  co_await showQrDialog(page, std::move(data), std::move(hint), std::move(title));
}

QCoro::Task<std::optional<QString>> QuickPremiumUi::promptText(QString title, bool email) {
  QQuickItem* page = page_.data();
  QVariantMap p;
  p.insert(QStringLiteral("title"), title);
  p.insert(QStringLiteral("email"), email);
  const std::optional<QVariant> answer =
      co_await askDialog(page, kitComponentUrl(QStringLiteral("TextPromptDialog")), p);
  co_return textAnswer(answer);
}

QCoro::Task<std::optional<QString>> QuickPremiumUi::scanQr() {
  // This system has no camera: the scan page only says so, and nothing is
  // ever read.
  QQuickItem* page = page_.data();
  const std::optional<QVariant> answer = co_await askDialog(page, pageUrl(QStringLiteral("QrScanPage")), {});
  co_return textAnswer(answer);
}

QCoro::Task<bool> QuickPremiumUi::promptCreateAccount(CreateAccountForm* form, bool tv) {
  QQuickItem* page = page_.data();
  QPointer<CreateAccountForm> held(form);
  QVariantMap p;
  p.insert(QStringLiteral("form"), QVariant::fromValue<QObject*>(form));
  p.insert(QStringLiteral("tv"), tv);
  const std::optional<QVariant> answer = co_await askDialog(page, pageUrl(QStringLiteral("CreateAccountDialog")), p);
  const bool submitted = isTrue(answer) && held && held->result().has_value();
  co_return submitted;
}

QCoro::Task<bool> QuickPremiumUi::confirm(QString title, QString body, QString confirmLabel) {
  QQuickItem* page = page_.data();
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("confirmDialog"));
  p.insert(QStringLiteral("title"), title);
  p.insert(QStringLiteral("text"), body);
  p.insert(QStringLiteral("cancelText"), texts().commonCancel());
  p.insert(QStringLiteral("confirmText"), confirmLabel);
  const std::optional<QVariant> answer = co_await askDialog(page, kitComponentUrl(QStringLiteral("ModalDialog")), p);
  co_return isTrue(answer);
}

QCoro::Task<std::optional<QString>> QuickPremiumUi::promptDeviceName(QString name) {
  QQuickItem* page = page_.data();
  const QString label = texts().premiumDeviceNameLabel();
  std::optional<QString> typed = co_await askDeviceName(page, name, label);
  co_return typed;
}

QCoro::Task<void> QuickPremiumUi::showQrLink(QrLinkViewModel* screen) {
  QQuickItem* page = page_.data();
  QVariantMap p;
  p.insert(QStringLiteral("screen"), QVariant::fromValue<QObject*>(screen));
  co_await askDialog(page, pageUrl(QStringLiteral("QrLinkPage")), p);
}

void QuickPremiumUi::showSnackBar(const QString& message) {
  if (page_) QMetaObject::invokeMethod(page_.data(), "showSnackBar", Q_ARG(QVariant, message));
}

void QuickPremiumUi::copyText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace ql
