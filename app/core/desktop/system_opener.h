#pragma once

#include <QString>
#include <QUrl>

namespace ql {

class ProcessStarter;

// Opens a local file or folder with the desktop's default program for it
// (the viewers' "Open", an archive entry, a folder to share from).
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // False when nothing could be started; callers ignore failures.
  virtual bool openPath(const QString& path) = 0;
};

// The file URI xdg-open is given for `path` (made absolute); empty for an
// empty path. A URI never begins with "-", so no file name reads as an
// option of the program.
QUrl openerUriFor(const QString& path);

// Runs xdg-open (freedesktop's "open with the default program") detached,
// with the file's URI as its one argument, through the ProcessStarter:
// never a shell, so no name is ever parsed as a command.
class XdgSystemOpener final : public SystemOpener {
 public:
  explicit XdgSystemOpener(ProcessStarter& processes, QString program = QStringLiteral("xdg-open"))
      : processes_(processes), program_(std::move(program)) {}
  bool openPath(const QString& path) override;

 private:
  ProcessStarter& processes_;
  QString program_;
};

}  // namespace ql
