#pragma once

#include "app/core/archive/archive_reader.h"
#include "app/features/file_viewer/file_opener.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

namespace ql {

// The archive browser's state: the archive at `path` listed on a worker,
// the level being shown (`prefix`), its folders and files, and the opening
// of one file (taken out on a worker into `extractFolder`, then handed to
// `fileOpener`).
//   ArchiveBrowserModel { id: archive; path: root.path; fileOpener: root.fileOpener }
class ArchiveBrowserModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  Q_PROPERTY(ql::FileOpener* fileOpener READ fileOpener WRITE setFileOpener NOTIFY fileOpenerChanged)
  Q_PROPERTY(QString extractFolder READ extractFolder WRITE setExtractFolder NOTIFY extractFolderChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  // While a file is being taken out (a large entry of a compressed tar
  // takes a while).
  Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
  Q_PROPERTY(QString prefix READ prefix NOTIFY changed)
  Q_PROPERTY(QStringList folders READ folders NOTIFY changed)
  // Each file as {"name": last piece, "size": size text, "entry": index}.
  Q_PROPERTY(QVariantList files READ files NOTIFY changed)

 public:
  explicit ArchiveBrowserModel(QObject* parent = nullptr);
  ~ArchiveBrowserModel() override;

  QString path() const { return path_; }
  void setPath(const QString& path);
  FileOpener* fileOpener() const { return opener_; }
  void setFileOpener(FileOpener* opener);
  QString extractFolder() const { return extractFolder_; }
  void setExtractFolder(const QString& folder);
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool opening() const { return opening_ > 0; }
  QString prefix() const { return QString::fromStdString(prefix_); }
  QStringList folders() const { return folders_; }
  QVariantList files() const { return files_; }

  // Steps into a folder of the current level.
  Q_INVOKABLE void enter(const QString& folder);
  // One level up; false at the root (where back closes the screen).
  Q_INVOKABLE bool goUp();
  // Takes entry `entry` out and opens it; openFailed when either fails.
  Q_INVOKABLE void openEntry(int entry);

  void classBegin() override { complete_ = false; }
  void componentComplete() override;

  // The default folder for taken-out files: one of this user's own below
  // the temporary folder, readable by no one else.
  static QString defaultExtractFolder();

 signals:
  void pathChanged();
  void fileOpenerChanged();
  void extractFolderChanged();
  void changed();
  void openFailed();
  void openingChanged();
  // After a file was handed to the opener (its path).
  void opened(const QString& file);

 private:
  void load();
  void relist();

  QString path_;
  QPointer<FileOpener> opener_;
  QString extractFolder_;
  bool complete_ = true;
  bool loading_ = true;
  bool failed_ = false;
  std::string prefix_;
  std::shared_ptr<const std::vector<ArchiveEntry>> entries_;
  QStringList folders_;
  QVariantList files_;
  unsigned generation_ = 0;
  int opening_ = 0;
};

}  // namespace ql
