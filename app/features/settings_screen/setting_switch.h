#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace ql {

// One switch of the settings screen over the holder it shows: `on` reads
// the holder, `set` asks the holder for a change (`write` returns the task
// that stores it; `run` starts that task). It stores nothing itself, so a
// refused or reverted change shows the stored value again; `changed` is
// emitted by its screen whenever one of the screen's holders changes.
//   SettingsSwitchRow { setting: viewModel.switches.launchOnBoot; title: ... }
class SettingSwitch : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings screen")
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(bool on READ on NOTIFY changed)
 public:
  using Read = std::function<bool()>;
  using Write = std::function<QCoro::Task<void>(bool)>;
  using Run = std::function<void(QCoro::Task<void>, const QString& name)>;

  SettingSwitch(QString name, Read read, Write write, Run run, QObject* parent)
      : QObject(parent),
        name_(std::move(name)),
        read_(std::move(read)),
        write_(std::move(write)),
        run_(std::move(run)) {}

  QString name() const { return name_; }
  bool on() const { return read_(); }
  Q_INVOKABLE void set(bool on) { run_(write_(on), name_); }

 signals:
  void changed();

 private:
  QString name_;
  Read read_;
  Write write_;
  Run run_;
};

}  // namespace ql
