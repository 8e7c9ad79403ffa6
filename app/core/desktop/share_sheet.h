#pragma once

#include <QObject>
#include <QString>

namespace ql {

class SystemOpener;

// Hands a file to the desktop so the user can send it onward (the viewers'
// and the audio sheet's "Share").
class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  // Returns at once; failures are ignored by the callers.
  virtual void shareFile(const QString& path) = 0;
};

// The Linux desktop has no system share sheet. The nearest real thing is
// the file manager showing the file selected (freedesktop's
// org.freedesktop.FileManager1.ShowItems over the session bus), whose
// Send to / Share menu, drag and drop and copy take it anywhere. When no
// file manager answers there, the file's folder is opened with the system
// opener instead.
class FileManagerShareSheet final : public QObject, public ShareSheet {
  Q_OBJECT

 public:
  // `service`: the bus name asked (tests point it at a stand-in).
  explicit FileManagerShareSheet(SystemOpener& fallback,
                                 QString service = QStringLiteral("org.freedesktop.FileManager1"),
                                 QObject* parent = nullptr);
  void shareFile(const QString& path) override;

 signals:
  // The share went out (true) or fell back to opening the folder (false);
  // for tests.
  void handled(bool shownInFileManager);

 private:
  SystemOpener& fallback_;
  QString service_;
};

}  // namespace ql
