#pragma once

#include "app/core/network/billing_records.h"
#include "app/core/state/observable.h"
#include "app/ui/file_picker/file_picker.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ql {

class AccountServices;
class AccountSession;
class FileServerControl;
class FileServerControllers;
class RandomSource;
class RelayPickerModel;
class SettingsServices;

// Hands a text onward with a subject (the block's "Share access"). The
// Linux desktop has no share sheet for text; the product's opens the
// user's mail program with a new message holding both (a mailto: address).
using TextShare = std::function<void(const QString& text, const QString& subject)>;
void shareTextByMail(const QString& text, const QString& subject);

// The active slot's file-server settings block (in quick settings): access
// and remote access, remote access on launch and its auto-off, this
// device's name in the account, the shared folder, user name, password and
// port, the addresses with copy, share and QR, and the relay in use with
// its picker. Every change goes to the active slot's controller; the block
// shows that controller's state and follows a switch of account.
//
// The account check (the active account applied to the file server) runs
// when the account record changes, never on a redraw: applying it publishes
// a state, which would otherwise run the check again.
class FileServerContentModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the screen that shows the block")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QObject* relayPicker READ relayPicker CONSTANT)
  Q_PROPERTY(bool running READ running NOTIFY stateChanged)
  Q_PROPERTY(int boundPort READ boundPort NOTIFY stateChanged)
  Q_PROPERTY(bool accessSwitchEnabled READ accessSwitchEnabled NOTIFY stateChanged)
  Q_PROPERTY(bool remoteEnabled READ remoteEnabled NOTIFY stateChanged)
  Q_PROPERTY(QString rootPath READ rootPath NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(QStringList lanUrls READ lanUrls NOTIFY stateChanged)
  // The addresses after the first, behind the tile's head.
  Q_PROPERTY(QStringList otherLanUrls READ otherLanUrls NOTIFY stateChanged)
  Q_PROPERTY(QString remoteUrl READ remoteUrl NOTIFY stateChanged)
  Q_PROPERTY(QString relayUnreachableHost READ relayUnreachableHost NOTIFY stateChanged)
  Q_PROPERTY(QString relayHost READ relayHost NOTIFY stateChanged)
  Q_PROPERTY(QString username READ username NOTIFY stateChanged)
  Q_PROPERTY(QString password READ password NOTIFY stateChanged)
  Q_PROPERTY(int autoOffChoice READ autoOffChoice NOTIFY stateChanged)
  Q_PROPERTY(QVariantList autoOffChoices READ autoOffChoices CONSTANT)
  Q_PROPERTY(int autoOffIndex READ autoOffIndex NOTIFY stateChanged)
  Q_PROPERTY(bool remoteAutoStart READ remoteAutoStart NOTIFY switchesChanged)
  Q_PROPERTY(bool floatingButton READ floatingButton NOTIFY switchesChanged)
  Q_PROPERTY(bool hasDevice READ hasDevice NOTIFY accountChanged)
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY accountChanged)
  // The three fields, filled once from the configuration.
  Q_PROPERTY(QString usernameField READ usernameField WRITE setUsernameField NOTIFY fieldsChanged)
  Q_PROPERTY(QString passwordField READ passwordField WRITE setPasswordField NOTIFY fieldsChanged)
  Q_PROPERTY(QString portField READ portField WRITE setPortField NOTIFY fieldsChanged)
  Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY fieldsChanged)
 public:
  struct Options {
    FolderPicker pickFolder = pickFolderWithDialog;
    TextShare share = shareTextByMail;
    // The generated password's source; the system's secure one when null.
    RandomSource* random = nullptr;
  };
  FileServerContentModel(FileServerControllers& fileServers, SettingsServices& settings, AccountServices& accounts,
                         Options options, QObject* parent = nullptr);
  FileServerContentModel(FileServerControllers& fileServers, SettingsServices& settings, AccountServices& accounts,
                         QObject* parent = nullptr);
  ~FileServerContentModel() override;

  QObject* relayPicker() const;
  RelayPickerModel& relayPickerModel() { return *relayPicker_; }

  bool running() const;
  int boundPort() const;
  bool accessSwitchEnabled() const;
  bool remoteEnabled() const;
  QString rootPath() const;
  QString error() const;
  QStringList lanUrls() const;
  QStringList otherLanUrls() const;
  QString remoteUrl() const;
  QString relayUnreachableHost() const;
  QString relayHost() const;
  QString username() const;
  QString password() const;
  int autoOffChoice() const;
  QVariantList autoOffChoices() const;
  int autoOffIndex() const;
  bool remoteAutoStart() const;
  bool floatingButton() const;
  bool hasDevice() const { return device_.has_value(); }
  QString deviceName() const;

  QString usernameField() const { return usernameField_; }
  QString passwordField() const { return passwordField_; }
  QString portField() const { return portField_; }
  bool passwordHidden() const { return passwordHidden_; }
  void setUsernameField(const QString& text);
  void setPasswordField(const QString& text);
  void setPortField(const QString& text);
  void setPasswordHidden(bool hidden);

  // The page the dialogs are shown over; the first attach runs the block's
  // start-up (a default folder, the share agents, the relay list).
  Q_INVOKABLE void attach(QQuickItem* page);
  Q_INVOKABLE void toggleAccess();
  Q_INVOKABLE void setRemote(bool on);
  Q_INVOKABLE void setRemoteAutoStart(bool on);
  Q_INVOKABLE void toggleFloatingButton();
  Q_INVOKABLE void chooseAutoOff(int minutes);
  Q_INVOKABLE void generatePassword();
  Q_INVOKABLE void saveCredentials();
  Q_INVOKABLE void pickFolder();
  Q_INVOKABLE void renameDevice();
  Q_INVOKABLE void openRelayPicker();
  // The address actions: copy puts `text` on the clipboard ("Copied"),
  // share and QR carry the credentials inside the address.
  Q_INVOKABLE void copyText(const QString& text);
  Q_INVOKABLE QString withCredentials(const QString& address) const;
  Q_INVOKABLE void shareAddress(const QString& address);
  Q_INVOKABLE void showQr(const QString& address);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void stateChanged();
  void switchesChanged();
  void accountChanged();
  void fieldsChanged();
  // An action that waits ran to its end, for tests.
  void actionFinished();

 private:
  FileServerControl& control() const;
  void fillFields();
  void followAccount();
  void finish() { emit actionFinished(); }
  QCoro::Task<void> startUp();
  QCoro::Task<void> saveFlow(QString username, QString password, QString portText);
  QCoro::Task<void> pickFlow();
  QCoro::Task<void> renameFlow(BillingAccountDevice device);
  QCoro::Task<void> refreshRelays();

  ScreenChannel screen_{this};
  FileServerControllers& fileServers_;
  SettingsServices& settings_;
  AccountServices& accounts_;
  Options options_;
  std::unique_ptr<RandomSource> ownRandom_;
  std::shared_ptr<AccountSession> session_;
  RelayPickerModel* relayPicker_;
  QPointer<QQuickItem> page_;
  std::optional<BillingAccountDevice> device_;
  QString usernameField_;
  QString passwordField_;
  QString portField_;
  bool passwordHidden_ = true;
  bool fieldsTouched_ = false;
  bool started_ = false;
  std::vector<Subscription> subs_;
};

}  // namespace ql
