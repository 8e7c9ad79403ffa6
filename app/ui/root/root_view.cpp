#include "app/ui/root/root_view.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/l10n/catalogue/localization_scope.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/view_setup.h"
#include "common/version.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace ql {

RootView::RootView(ErrorReporter* reporter, const LocaleCode& language, QWidget* parent)
    : QQuickWidget(parent), scope_(nullptr), texts_(nullptr) {
  useMaterialStyle();
  setObjectName(QStringLiteral("appRoot"));
  setResizeMode(QQuickWidget::SizeRootObjectToView);
  prepareViewEngine(*engine(), reporter);
  scope_ = LocalizationScope::install(this, language);
  texts_ = new ViewTexts(*scope_, *rootContext(), this);
  toolkit_.setLanguage(scope_->catalogue().localeName());
  rootContext()->setContextProperty(QStringLiteral("errorReporter"), reporter);
  rootContext()->setContextProperty(QStringLiteral("productVersion"), QString::fromLatin1(productVersion()));
  setSource(QUrl(QStringLiteral("qrc:/Quillon/Root/AppRoot.qml")));
}

RootView::~RootView() = default;

AppTexts& RootView::texts() { return texts_->texts(); }

void RootView::setLanguage(const LocaleCode& language) {
  scope_->setLanguage(language);
  toolkit_.setLanguage(scope_->catalogue().localeName());
}

void RootView::showSnackBar(const QString& message, const QString& action) {
  if (QQuickItem* root = rootObject()) {
    QMetaObject::invokeMethod(root, "showSnackBar", Q_ARG(QVariant, message), Q_ARG(QVariant, action));
  }
}

}  // namespace ql
