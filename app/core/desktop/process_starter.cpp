#include "app/core/desktop/process_starter.h"

#include <QProcess>

namespace ql {

bool QtProcessStarter::startDetached(const QString& program, const QStringList& args) {
  return QProcess::startDetached(program, args);
}

void QtProcessStarter::start(const QString& program, const QStringList& args) {
  auto* process = new QProcess(this);
  process->setProgram(program);
  process->setArguments(args);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) process->deleteLater();
  });
  process->start();
}

}  // namespace ql
