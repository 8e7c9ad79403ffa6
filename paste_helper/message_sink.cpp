#include "paste_helper/message_sink.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace ql::paste {

void MessageBoxSink::inform(const QString& text) {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    return;
  }
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(kMessageCaption), text, QMessageBox::Ok);
  box.exec();
}

}  // namespace ql::paste
