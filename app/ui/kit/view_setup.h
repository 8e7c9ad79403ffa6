#pragma once

#include "app/l10n/app_texts.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace ql {

class ErrorReporter;
class LocalizationScope;

// Selects the Material style; must run before any engine loads Qt Quick
// Controls (the style is the process's). Idempotent.
void useMaterialStyle();

// What every engine of the application's views needs before it loads QML:
// the kit's import path, and its QML
// errors and warnings recorded in the error log ("UI", with the file and
// line as the place) besides Qt's own output. `reporter` may be null.
void prepareViewEngine(QQmlEngine& engine, ErrorReporter* reporter);

// The QML singleton `TextsSource` (Quillon.Ui): one per engine, holding the
// engine's AppTexts (English until a ViewTexts sets the language). QML reads
// it through the generated singleton `Texts` (Texts.qml), never directly.
class TextsSource : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject* texts READ textsObject CONSTANT)
 public:
  // The engine's instance (made on first use; QML gets the same one).
  static TextsSource* of(QQmlEngine& engine);
  static TextsSource* create(QQmlEngine* engine, QJSEngine*);

  // For engineSingleton only (`of`).
  explicit TextsSource(QObject* parent);

  AppTexts& texts() { return *texts_; }
  QObject* textsObject() const;

 private:
  AppTexts* texts_;
};

// The catalogue of a view tree for its QML: the engine's `Texts` follows the
// LocalizationScope. When the language changes, the engine's AppTexts takes
// the new catalogue and emits `changed`, which re-evaluates every binding
// that reads `Texts`, also those that call a message with placeholders
// (Texts.qml's functions read the language before they call).
class ViewTexts : public QObject {
  Q_OBJECT
 public:
  ViewTexts(LocalizationScope& scope, QQmlEngine& engine, QObject* parent = nullptr);
  AppTexts& texts() { return *texts_; }

 private:
  void follow();

  QPointer<LocalizationScope> scope_;
  QPointer<AppTexts> texts_;
};

}  // namespace ql
