#pragma once

#include "app/core/network/billing_records.h"
#include "app/core/state/observable.h"
#include "app/features/file_server/file_server_content_model.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace ql {

class AccountServices;
class FileServerControl;
class FileServerControllers;

// The compact access panel the folder browser shows at its root, with the
// trash tile: open or close access, change the password, the internet and
// sync switches with the sync line (progress, outcome, failed files and
// rescan), the trash's size and retention, and the addresses, whose copy
// carries the credentials. A sync pass with the account's devices is asked
// for when the server comes to run with internet access and sync on (the
// controller limits unforced passes), not on every redraw.
class RemoteAccessBlockModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the screen that shows the block")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool running READ running NOTIFY stateChanged)
  Q_PROPERTY(bool remoteEnabled READ remoteEnabled NOTIFY stateChanged)
  Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY stateChanged)
  Q_PROPERTY(bool syncing READ syncing NOTIFY stateChanged)
  Q_PROPERTY(QString syncText READ syncText NOTIFY stateChanged)
  Q_PROPERTY(bool syncBusy READ syncBusy NOTIFY stateChanged)
  // -1 while busy without a percentage (an indeterminate bar).
  Q_PROPERTY(double syncProgress READ syncProgress NOTIFY stateChanged)
  Q_PROPERTY(bool syncIsError READ syncIsError NOTIFY stateChanged)
  Q_PROPERTY(int syncMaxLines READ syncMaxLines NOTIFY stateChanged)
  Q_PROPERTY(bool syncErrorActions READ syncErrorActions NOTIFY stateChanged)
  Q_PROPERTY(QStringList syncErrors READ syncErrors NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(QStringList lanUrls READ lanUrls NOTIFY stateChanged)
  Q_PROPERTY(QString remoteUrl READ remoteUrl NOTIFY stateChanged)
  Q_PROPERTY(QString trashSize READ trashSize NOTIFY stateChanged)
  Q_PROPERTY(bool trashEmpty READ trashEmpty NOTIFY stateChanged)
  Q_PROPERTY(QVariantList retentionChoices READ retentionChoices CONSTANT)
  Q_PROPERTY(int retentionIndex READ retentionIndex NOTIFY retentionChanged)
 public:
  RemoteAccessBlockModel(FileServerControllers& fileServers, AccountServices& accounts, QObject* parent = nullptr);
  RemoteAccessBlockModel(FileServerControllers& fileServers, AccountServices& accounts, TextShare share,
                         QObject* parent = nullptr);
  ~RemoteAccessBlockModel() override;

  bool running() const;
  bool remoteEnabled() const;
  bool syncEnabled() const;
  bool syncing() const;
  QString syncText() const;
  bool syncBusy() const;
  double syncProgress() const;
  bool syncIsError() const;
  int syncMaxLines() const;
  bool syncErrorActions() const;
  QStringList syncErrors() const;
  QString error() const;
  QStringList lanUrls() const;
  QString remoteUrl() const;
  QString trashSize() const;
  bool trashEmpty() const;
  QVariantList retentionChoices() const;
  int retentionIndex() const;

  // The page the questions are shown over; refreshes the trash size once.
  Q_INVOKABLE void attach(QQuickItem* page);
  Q_INVOKABLE void openAccess();
  Q_INVOKABLE void closeAccess();
  Q_INVOKABLE void changePassword();
  Q_INVOKABLE void setRemote(bool on);
  Q_INVOKABLE void setSync(bool on);
  Q_INVOKABLE void rescanAll();
  Q_INVOKABLE void showSyncErrors();
  Q_INVOKABLE void chooseRetention(int days);
  Q_INVOKABLE void emptyTrash();
  // Copy puts the address with the credentials on the clipboard.
  Q_INVOKABLE QString withCredentials(const QString& address) const;
  Q_INVOKABLE void copyAddress(const QString& address);
  // Share and QR carry the credentials too; the QR dialog is titled `label`.
  Q_INVOKABLE void shareAddress(const QString& address);
  Q_INVOKABLE void showQr(const QString& address, const QString& label);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void stateChanged();
  void retentionChanged();
  // An action that waits ran to its end, for tests.
  void actionFinished();

 private:
  FileServerControl& control() const;
  void kickSyncWhenDue();
  QCoro::Task<void> changePasswordFlow();
  QCoro::Task<void> emptyTrashFlow();
  QCoro::Task<void> openFlow();
  QCoro::Task<void> retentionFlow(int days);
  QCoro::Task<bool> confirm(QString title, QString text, QString confirmText);

  ScreenChannel screen_{this};
  FileServerControllers& fileServers_;
  AccountServices& accounts_;
  TextShare share_;
  QPointer<QQuickItem> page_;
  bool syncDue_ = false;
  bool trashRefreshed_ = false;
  std::vector<Subscription> subs_;
};

}  // namespace ql
