#include "app/app.h"

#include "common/version.h"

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

}  // namespace ql
