#include "app/core/session/paste_helper_launch.h"

#include "app/core/settings/setting_list.h"
#include "app/core/storage/prefs_store.h"
#include "common/paste_helper_lock.h"

#include <QFileInfo>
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

PasteHelperFormats pasteHelperFormats(const PrefsStore& prefs) {
  const QString image = QString::fromStdString(settings::kPasteImageFmt.read(prefs));
  const QString text = QString::fromStdString(settings::kPasteTextFmt.read(prefs));
  PasteHelperFormats formats;
  formats.image = (image == QLatin1String("jpg") || image == QLatin1String("png")) ? image : QStringLiteral("jpg");
  formats.text = (text == QLatin1String("txt") || text == QLatin1String("md")) ? text : QStringLiteral("txt");
  return formats;
}

int registerPasteHelper(ProcessStarter& starter, const QString& folder, const PrefsStore& prefs,
                        const QString& watchLock) {
  const QString program = folder + QLatin1Char('/') + QLatin1String(kPasteHelperProgram);
  const QFileInfo file(program);
  if (folder.isEmpty() || !file.isFile() || !file.isExecutable()) return 0;
  int started = 0;
  if (starter.startDetached(program, {QStringLiteral("--register-user")})) ++started;
  const PasteHelperFormats formats = pasteHelperFormats(prefs);
  starter.start(program, {QStringLiteral("--config"), formats.image, formats.text});
  ++started;
  if (settings::kPasteAsFile.read(prefs) && !runningPasteHelperWatcher(watchLock.toStdString())) {
    if (starter.startDetached(program, {QStringLiteral("--watch")})) ++started;
  }
  return started;
}

}  // namespace ql
