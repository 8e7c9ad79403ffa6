#include "app/ui/kit/view_setup.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/l10n/catalogue/localization_scope.h"
#include "app/ui/kit/qr_code_item.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickStyle>

namespace ql {

void useMaterialStyle() {
  if (QQuickStyle::name() != QLatin1String("Material")) QQuickStyle::setStyle(QStringLiteral("Material"));
}

void prepareViewEngine(QQmlEngine& engine, ErrorReporter* reporter) {
  // The kit's modules are in the library's resources.
  engine.addImportPath(QStringLiteral("qrc:/"));
  registerKitItems();
  if (reporter == nullptr) return;
  QObject::connect(&engine, &QQmlEngine::warnings, reporter, [reporter](const QList<QQmlError>& errors) {
    for (const QQmlError& e : errors) {
      QString where = e.url().toString();
      if (e.line() > 0) where += QLatin1Char(':') + QString::number(e.line());
      reporter->record(ErrorReporter::kUi, e.description(), {}, where);
    }
  });
}

ViewTexts::ViewTexts(LocalizationScope& scope, QQmlContext& context, QObject* parent)
    : QObject(parent), scope_(&scope), context_(&context), texts_(new AppTexts(scope.shared(), this)) {
  context.setContextProperty(QStringLiteral("texts"), texts_);
  connect(&scope, &LocalizationScope::changed, this, &ViewTexts::follow);
}

void ViewTexts::follow() {
  if (!scope_) return;
  texts_->setCatalogue(scope_->shared());
  if (context_) context_->setContextProperty(QStringLiteral("texts"), texts_);
}

}  // namespace ql
