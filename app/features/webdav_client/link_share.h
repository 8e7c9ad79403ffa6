#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ql {

class ProcessStarter;
class ShareSheet;

// Hands a link onward with the desktop's share (the card's "Share").
class LinkShare {
 public:
  virtual ~LinkShare() = default;
  // Returns at once; failures are not reported.
  virtual void shareLink(const QString& link, const QString& subject) = 0;
};

// The Linux desktop shares files, not texts: the link goes into a text file
// named after the subject, in a folder only this user can read (the link
// carries the password), which the file manager then shows for sending on.
// The folder goes with this object.
class FileLinkShare final : public LinkShare {
 public:
  explicit FileLinkShare(ShareSheet& files);
  void shareLink(const QString& link, const QString& subject) override;

  // The file of the last share (tests).
  const QString& lastFile() const { return lastFile_; }

 private:
  ShareSheet& files_;
  std::unique_ptr<QTemporaryDir> dir_;
  QString lastFile_;
};

// The product's: FileLinkShare over the file manager (the folder opened
// with xdg-open where none answers), programs started through `processes`
// (a starter of its own when null).
std::unique_ptr<LinkShare> makeDesktopLinkShare(ProcessStarter* processes);

}  // namespace ql
