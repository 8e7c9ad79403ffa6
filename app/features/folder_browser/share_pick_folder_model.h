#pragma once

#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ql {

// The folders directly in `dir` by lower-case name, hidden ones left out
// unless `showHidden`; empty when it cannot be read.
std::vector<std::string> listSubfolders(const std::string& dir, bool showHidden);
// The folder above `dir`, never above `root`.
std::string pickerParent(const std::string& root, const std::string& dir);
// The components of `dir` below `root` (none at the root).
std::vector<std::string> pickerCrumbs(const std::string& root, const std::string& dir);

// The destination-folder picker: starts at a root and never leaves it,
// lists the subfolders of the folder shown, goes down and up, makes a
// folder (the name cleaned to be valid everywhere) and answers the folder
// shown. Its page, SharePickFolderPage, is opened over the whole window.
class SharePickFolderModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString dir READ dir NOTIFY dirChanged)
  Q_PROPERTY(bool atRoot READ atRoot NOTIFY dirChanged)
  // The components below the root, for the breadcrumbs.
  Q_PROPERTY(QStringList crumbs READ crumbs NOTIFY dirChanged)
  // The same joined by " / " (empty at the root).
  Q_PROPERTY(QString crumbPath READ crumbPath NOTIFY dirChanged)
  Q_PROPERTY(QStringList folders READ folders NOTIFY foldersChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY foldersChanged)
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)

 public:
  explicit SharePickFolderModel(QObject* parent = nullptr);

  QString dir() const { return QString::fromStdString(dir_); }
  bool atRoot() const { return dir_ == root_; }
  QStringList crumbs() const;
  QString crumbPath() const { return crumbs().join(QStringLiteral(" / ")); }
  QStringList folders() const;
  bool loading() const { return loading_; }
  ScreenChannel* screen() { return &screen_; }

  // Shows `root` afresh.
  Q_INVOKABLE void open(const QString& root, bool showHidden);
  Q_INVOKABLE void enter(const QString& name);
  Q_INVOKABLE void up();
  Q_INVOKABLE void newFolder(const QString& typed);
  // Completes when the listing of the folder shown is in.
  QCoro::Task<void> reload();
  QCoro::Task<void> makeFolder(QString typed);

 signals:
  void dirChanged();
  void foldersChanged();

 private:
  void setDir(std::string dir);

  std::string root_;
  std::string dir_;
  bool showHidden_ = false;
  std::vector<std::string> folders_;
  bool loading_ = true;
  std::uint64_t generation_ = 0;
  ScreenChannel screen_{this};
};

}  // namespace ql
