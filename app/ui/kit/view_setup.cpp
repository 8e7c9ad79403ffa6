#include "app/ui/kit/view_setup.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/l10n/catalogue/localization_scope.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "app/ui/kit/engine_singleton.h"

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
  if (reporter == nullptr) return;
  QObject::connect(&engine, &QQmlEngine::warnings, reporter, [reporter](const QList<QQmlError>& errors) {
    for (const QQmlError& e : errors) {
      QString where = e.url().toString();
      if (e.line() > 0) where += QLatin1Char(':') + QString::number(e.line());
      reporter->record(ErrorReporter::kUi, e.description(), {}, where);
    }
  });
}

TextsSource::TextsSource(QObject* parent)
    : QObject(parent), texts_(new AppTexts(lookupAppLocalizations(LocaleCode{"en", {}, {}}), this)) {}

// Kept on the engine, so a view can set the language before any QML has
// asked for the singleton.
TextsSource* TextsSource::of(QQmlEngine& engine) { return engineSingleton<TextsSource>(engine); }

TextsSource* TextsSource::create(QQmlEngine* engine, QJSEngine*) { return of(*engine); }

QObject* TextsSource::textsObject() const { return texts_; }

ViewTexts::ViewTexts(LocalizationScope& scope, QQmlEngine& engine, QObject* parent)
    : QObject(parent), scope_(&scope), texts_(&TextsSource::of(engine)->texts()) {
  texts_->setCatalogue(scope.shared());
  connect(&scope, &LocalizationScope::changed, this, &ViewTexts::follow);
}

void ViewTexts::follow() {
  if (scope_ && texts_) texts_->setCatalogue(scope_->shared());
}

}  // namespace ql
