#pragma once

#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

namespace ql {

class BillingApiService;
class FileServerControllers;

// The relay ("access server") picker sheet of the active slot: the relays
// the slot knows with the one in force marked, the automatic choice
// (measure all, take the fastest) and a manual one. A choice is reported
// ("Server saved: ...") and sent to the account service only once the slot
// has stored it; the sheet closes then. Dismissed while measuring, the
// measurement still finishes and stores its result, silently.
class RelayPickerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the file-server block")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool open READ isOpen NOTIFY changed)
  Q_PROPERTY(bool detecting READ detecting NOTIFY changed)
  Q_PROPERTY(QStringList hosts READ hosts NOTIFY changed)
  Q_PROPERTY(QString selected READ selected NOTIFY changed)
 public:
  // The account's client identifier, asked when a choice is sent.
  using ClientId = std::function<std::string()>;
  RelayPickerModel(FileServerControllers& fileServers, BillingApiService& billing, ClientId clientId,
                   QObject* parent = nullptr);

  bool isOpen() const { return open_; }
  bool detecting() const { return detecting_; }
  QStringList hosts() const;
  QString selected() const;

  // Opens the sheet and refreshes the relay list from the account service.
  Q_INVOKABLE void show();
  Q_INVOKABLE void dismiss();
  Q_INVOKABLE void detectAutomatically();
  Q_INVOKABLE void choose(const QString& host);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void changed();
  // A choice ran to its end (stored or not), for tests.
  void choiceFinished();

 private:
  QCoro::Task<void> refreshRelays();
  QCoro::Task<void> autoFlow();
  QCoro::Task<void> manualFlow(std::string host);
  QCoro::Task<void> pushToServer(std::string host);
  void chosen(const std::string& host);

  ScreenChannel screen_{this};
  FileServerControllers& fileServers_;
  BillingApiService& billing_;
  ClientId clientId_;
  bool open_ = false;
  bool detecting_ = false;
  bool choosing_ = false;
};

}  // namespace ql
