#pragma once

#include "app/core/state/observable.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <vector>

namespace ql {

class AccountServices;
class FileServerContentModel;
class FileServerControllers;
class FloatingButtonNotifier;
class RoutingQuickControlsModel;
class RuAppsBypassNotifier;
class SettingsServices;
class VpnController;

// Quick settings ("/quick-settings"): the quick routing controls, the
// active account's file-server block, its five capture-button switches, the
// ignore rules and the sync reset. The switches show the active slot's stored flags and follow a
// switch of account.
class QuickSettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QObject* controls READ controls CONSTANT)
  // The active account's file-server block (FileServerContent.qml).
  Q_PROPERTY(QObject* fileServer READ fileServer CONSTANT)
  Q_PROPERTY(bool screenshotButton READ screenshotButton WRITE setScreenshotButton NOTIFY switchesChanged)
  Q_PROPERTY(bool photoButton READ photoButton WRITE setPhotoButton NOTIFY switchesChanged)
  Q_PROPERTY(bool notesButton READ notesButton WRITE setNotesButton NOTIFY switchesChanged)
  Q_PROPERTY(bool voiceButton READ voiceButton WRITE setVoiceButton NOTIFY switchesChanged)
  Q_PROPERTY(bool textNoteButton READ textNoteButton WRITE setTextNoteButton NOTIFY switchesChanged)
  Q_PROPERTY(bool resetting READ resetting NOTIFY resettingChanged)
 public:
  QuickSettingsModel(SettingsServices& settings, AccountServices& accounts, VpnController& vpn,
                     RuAppsBypassNotifier& ruApps, FileServerControllers& fileServers, QObject* parent = nullptr);
  ~QuickSettingsModel() override;

  QObject* controls() const;
  RoutingQuickControlsModel& controlsModel() { return *controls_; }
  QObject* fileServer() const;
  FileServerContentModel& fileServerModel() { return *fileServer_; }

  bool screenshotButton() const;
  bool photoButton() const;
  bool notesButton() const;
  bool voiceButton() const;
  bool textNoteButton() const;
  void setScreenshotButton(bool on);
  void setPhotoButton(bool on);
  void setNotesButton(bool on);
  void setVoiceButton(bool on);
  void setTextNoteButton(bool on);
  bool resetting() const { return resetting_; }

  // The page the reset question is shown over.
  Q_INVOKABLE void attach(QQuickItem* page);
  // "/ignore-rules".
  Q_INVOKABLE void openIgnoreRules();
  // Asks, then resets the active slot's sync index; "Sync reset" after.
  Q_INVOKABLE void resetSync();

  ScreenChannel* screen() { return &screen_; }

 signals:
  void switchesChanged();
  void resettingChanged();

 private:
  ScreenChannel screen_{this};
  FloatingButtonNotifier& button(int index) const;
  void setButton(int index, bool on);
  void setResetting(bool on);

  SettingsServices& settings_;
  FileServerControllers& fileServers_;
  RoutingQuickControlsModel* controls_;
  FileServerContentModel* fileServer_;
  QPointer<QQuickItem> page_;
  std::vector<Subscription> subs_;
  bool resetting_ = false;
};

}  // namespace ql
