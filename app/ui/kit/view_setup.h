#pragma once

#include "app/l10n/app_texts.h"

#include <QObject>
#include <QPointer>

class QQmlContext;
class QQmlEngine;

namespace ql {

class ErrorReporter;
class LocalizationScope;

// Selects the Material style; must run before any engine loads Qt Quick
// Controls (the style is the process's). Idempotent.
void useMaterialStyle();

// What every engine of the application's views needs before it loads QML:
// the kit's import path and painted items (Quillon.Ui.Items), and its QML
// errors and warnings recorded in the error log ("UI", with the file and
// line as the place) besides Qt's own output. `reporter` may be null.
void prepareViewEngine(QQmlEngine& engine, ErrorReporter* reporter);

// The catalogue of a view tree for its QML: an AppTexts published as the
// context property "texts", following the LocalizationScope. When the
// language changes, the texts object switches and the property is set
// again, which re-evaluates every binding that reads `texts` (also those
// that call a message with placeholders, which a property signal alone
// would not reach).
class ViewTexts : public QObject {
  Q_OBJECT
 public:
  ViewTexts(LocalizationScope& scope, QQmlContext& context, QObject* parent = nullptr);
  AppTexts& texts() { return *texts_; }

 private:
  void follow();

  QPointer<LocalizationScope> scope_;
  QPointer<QQmlContext> context_;
  AppTexts* texts_;
};

}  // namespace ql
