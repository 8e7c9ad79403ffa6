#include "app/app.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/state/error_log.h"
#include "common/version.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace ql {

QWidget* createAppRoot(HostChannels& host) {
  (void)host;
  // Until the application's root view exists, a plain placeholder.
  auto* root = new QWidget;
  root->setObjectName("appRoot");
  auto* layout = new QVBoxLayout(root);
  auto* label = new QLabel(QString("Quillon Link %1").arg(productVersion()), root);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  return root;
}

void reportUiFailure(std::exception_ptr error, const QObject* receiver) noexcept {
  try {
    QString where;
    if (receiver != nullptr) {
      where = QString::fromLatin1(receiver->metaObject()->className());
      if (!receiver->objectName().isEmpty()) where += QLatin1Char(' ') + receiver->objectName();
    }
    if (ErrorReporter* reporter = ErrorReporter::current()) {
      reporter->recordException(error, where);
    } else {
      qWarning().noquote() << "unhandled exception in" << where << QString::fromStdString(describeError(error));
    }
  } catch (...) {
    // Reporting never throws back into the event dispatch.
  }
}

}  // namespace ql
