/*
 * Holds the editor's state between loading the rules and saving them. attach() loads if nothing
 * was loaded before, and save() starts saveFlow, which may ask before overwriting and reports its
 * result through finishSave. Reading and writing both use root_ as it was at load time, so a later
 * change of the configured root does not redirect a save.
 */
#include "app/features/file_server/ignore_rules_model.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "app/features/file_server/ignore_rules_file.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

namespace ql {

IgnoreRulesModel::IgnoreRulesModel(FileServerControllers& fileServers, QObject* parent)
    : QObject(parent), fileServers_(fileServers) {}

QString IgnoreRulesModel::rulesPath() const { return ignoreRulesPath(root_); }

void IgnoreRulesModel::attach(QQuickItem* page) {
  page_ = page;
  if (!loaded_) load();
}

void IgnoreRulesModel::load() {
  root_ = QString::fromStdString(fileServers_.active().state().config.rootPath);
  if (!root_.isEmpty()) {
    IgnoreRulesLoad read = loadIgnoreRules(rulesPath());
    loadedText_ = std::move(read.text);
    unreadable_ = read.unreadable;
  }
  // Set even when no root is configured; hasRoot() tells that case apart.
  loaded_ = true;
  emit changed();
}

QString IgnoreRulesModel::cleaned(const QString& text) const { return withoutTabs(text); }

void IgnoreRulesModel::save(const QString& text) {
  // A call dropped here emits no saveFinished of its own.
  if (root_.isEmpty() || saving_) return;
  saving_ = true;
  emit changed();
  QCoro::connect(saveFlow(withoutTabs(text)), this, [] {});
}

QCoro::Task<void> IgnoreRulesModel::saveFlow(QString text) {
  // Turns null if the model is destroyed while the question is open; no member may be touched
  // after that.
  QPointer<IgnoreRulesModel> self(this);
  if (unreadable_) {
    const AppLocalizations& texts = screen_.texts();
    QVariantMap p;
    p.insert(QStringLiteral("objectName"), QStringLiteral("ignoreRulesOverwriteDialog"));
    p.insert(QStringLiteral("title"), texts.fsIgnoreRules());
    p.insert(QStringLiteral("text"), texts.fsIgnoreRulesUnreadable());
    p.insert(QStringLiteral("cancelText"), texts.commonCancel());
    p.insert(QStringLiteral("confirmText"), texts.premiumSave());
    p.insert(QStringLiteral("destructive"), true);
    const QUrl dialog = kitComponentUrl(QStringLiteral("ModalDialog"));
    const std::optional<QVariant> answer = co_await askDialog(page_.data(), dialog, p);
    if (!self) co_return;
    const bool yes = answer && answer->typeId() == QMetaType::Bool && answer->toBool();
    if (!yes) {
      finishSave(false);
      co_return;
    }
  }
  const Status saved = saveIgnoreRules(rulesPath(), text);
  if (saved.ok()) {
    // The file now holds what the editor shows.
    unreadable_ = false;
    screen_.sayKey(QStringLiteral("fsIgnoreRulesSaved"));
  } else {
    // unreadable_ stays as it was, so the next save over an unreadable file asks again.
    screen_.sayKey(QStringLiteral("fsIgnoreRulesSaveError"));
  }
  finishSave(saved.ok());
}

void IgnoreRulesModel::finishSave(bool ok) {
  // Cleared before the signals, so a slot connected to them can start a new save.
  saving_ = false;
  emit changed();
  emit saveFinished(ok);
}

}  // namespace ql
