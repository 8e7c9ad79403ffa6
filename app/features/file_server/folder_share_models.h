#pragma once

// The user side of folder links: the share sheet of one folder of the
// browser (view-only switch, open, renew and close the link, the links of
// the folders below) and the panel at the browser's root listing every open
// link. Both read the active slot's state on every change, so a link made,
// renewed or reconnected elsewhere shows at once; neither keeps a state of
// its own. A link is handed on (copy, share, QR) without the server's
// credentials: whoever has it reaches that one folder.

#include "app/core/slot/folder_share.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/observable.h"
#include "app/features/file_server/file_server_content_model.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace ql {

class FileServerControl;
class FileServerControllers;
struct FileServerState;

// One link as a view shows it: "connected" (the agent is connected and the
// address known: only then copy, share and QR are offered), "label" ("📁 "
// and the sub-path, or the root's name), "qrTitle", "address", "id".
QVariantMap shareLinkEntry(const FileServerState& state, const FolderShare& share, const QString& qrTitle,
                           const QString& rootName);

// Copy, share and QR of a link, and the page their dialogs show over.
class ShareLinkActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the share sheet's and the links panel's common part")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
 public:
  ShareLinkActions(FileServerControllers& servers, TextShare share, QObject* parent);
  ~ShareLinkActions() override;

  Q_INVOKABLE void attach(QQuickItem* page);
  Q_INVOKABLE void copyAddress(const QString& address);
  Q_INVOKABLE void shareAddress(const QString& address);
  Q_INVOKABLE void showQr(const QString& address, const QString& title);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void changed();
  // An action that waits ran to its end, for tests.
  void actionFinished();

 protected:
  FileServerControl& control() const;
  const FileServerState& state() const;
  // A change of the share list failed (it could not be stored, or the slot
  // went meanwhile): the controller's error when it has one, else a
  // general one.
  void sayFailure();

  ScreenChannel screen_{this};
  FileServerControllers& servers_;
  TextShare share_;
  QPointer<QQuickItem> page_;
  std::vector<Subscription> subs_;
};

// The share sheet of the folder at `path` (absolute; the root or a folder
// below it). For the root the view-only switch is the server's read-only
// flag (its own link's flag aside); for another folder it is its link's,
// and without a link there is none. (The base is named in full: the QML
// type tools do not find it otherwise, and QML would not see its members.)
class FolderShareSheetModel : public ql::ShareLinkActions {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by showFolderShareSheet")
  Q_PROPERTY(QString path READ path CONSTANT)
  Q_PROPERTY(bool isRoot READ isRoot NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool hasShare READ hasShare NOTIFY changed)
  Q_PROPERTY(bool showReadOnly READ showReadOnly NOTIFY changed)
  Q_PROPERTY(bool readOnly READ readOnly NOTIFY changed)
  Q_PROPERTY(QString hint READ hint NOTIFY changed)
  Q_PROPERTY(QVariantMap link READ link NOTIFY changed)
  Q_PROPERTY(QVariantList below READ below NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
 public:
  FolderShareSheetModel(FileServerControllers& servers, QString path, TextShare share = shareTextByMail,
                        QObject* parent = nullptr);
  ~FolderShareSheetModel() override;

  QString path() const { return path_; }
  bool isRoot() const;
  QString title() const;
  bool hasShare() const;
  bool showReadOnly() const;
  bool readOnly() const;
  QString hint() const;
  QVariantMap link() const;
  QVariantList below() const;
  bool busy() const { return busy_; }

  Q_INVOKABLE void setReadOnly(bool on);
  Q_INVOKABLE void openLink();
  // Asks first: the old address and QR stop working.
  Q_INVOKABLE void refreshLink();
  // Closes the link, then the sheet.
  Q_INVOKABLE void closeLink();

 signals:
  void busyChanged();
  // The sheet has nothing left to show (its link was closed).
  void finished();

 private:
  std::optional<FolderShare> share() const;
  std::string root() const;
  void setBusy(bool busy);
  QCoro::Task<void> readOnlyFlow(bool on);
  QCoro::Task<void> openFlow();
  QCoro::Task<void> refreshFlow();
  QCoro::Task<void> closeFlow();

  QString path_;
  bool busy_ = false;
  Lifetime life_;
};

// The links panel of the browser's root (every open link, the root's own
// included, by sub-path), and the browser's other link actions by folder:
// whether a folder is shared, stopping its link, opening its sheet.
class FolderShareLinksModel : public ql::ShareLinkActions {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the folder browser")
  Q_PROPERTY(QVariantList links READ links NOTIFY changed)
 public:
  FolderShareLinksModel(FileServerControllers& servers, TextShare share = shareTextByMail, QObject* parent = nullptr);
  ~FolderShareLinksModel() override;

  QVariantList links() const;

  Q_INVOKABLE bool isShared(const QString& folder) const;
  // Closes the folder's link, if it has one, and says so.
  Q_INVOKABLE void stopSharing(const QString& folder);
  // The folder's share sheet over the attached page; its messages come out
  // of this panel's channel.
  Q_INVOKABLE void openSheet(const QString& folder);

 private:
  QCoro::Task<void> stopFlow(QString folder);
  QCoro::Task<void> sheetFlow(QString folder);

  Lifetime life_;
};

// The share sheet of `path` over `over`'s window, awaited until it is
// closed or dismissed. What it says goes out of `owner`'s channel when one
// is given.
QCoro::Task<void> showFolderShareSheet(QQuickItem* over, FileServerControllers& servers, QString path,
                                       ScreenChannel* owner = nullptr, TextShare share = shareTextByMail);

}  // namespace ql
