#pragma once

#include "app/core/i18n/locale_code.h"
#include "app/l10n/catalogue/toolkit_translations.h"

#include <QQuickWidget>

namespace ql {

class AppTexts;
class ErrorReporter;
class LocalizationScope;
class ViewTexts;

// The application's root view, held by the host's main window: AppRoot.qml
// (the kit's self-heal scope around everything shown, the window's snack
// bar) in a QQuickWidget in the Material style. It carries the view tree's
// catalogue (a LocalizationScope, the QML texts, Qt's own labels), all in
// the language given, and records QML errors through the reporter, whose
// interface generation drives the self-heal.
class RootView : public QQuickWidget {
  Q_OBJECT
 public:
  // `reporter` may be null (nothing recorded, nothing heals).
  RootView(ErrorReporter* reporter, const LocaleCode& language, QWidget* parent = nullptr);
  ~RootView() override;

  LocalizationScope& localization() { return *scope_; }
  AppTexts& texts();
  // The catalogue, Qt's labels and every text the views show switch to
  // `language` (one of the catalogue's).
  void setLanguage(const LocaleCode& language);
  // Shows a message in the window's snack bar.
  void showSnackBar(const QString& message, const QString& action = {});

 private:
  LocalizationScope* scope_;
  ViewTexts* texts_;
  ToolkitTranslations toolkit_;
};

}  // namespace ql
