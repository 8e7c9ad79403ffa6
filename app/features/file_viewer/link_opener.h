#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace ql {

class ErrorLog;
class VpnPlatformChannel;

// What the viewers call to open a link in the default browser
// (openExternalUrl: web addresses only). The viewer pager hands one to its
// pages as `linkOpener`.
class LinkOpener : public QObject {
  Q_OBJECT

 public:
  LinkOpener(VpnPlatformChannel& channel, std::weak_ptr<ErrorLog> errors, QObject* parent = nullptr)
      : QObject(parent), channel_(channel), errors_(std::move(errors)) {}

  Q_INVOKABLE void open(const QString& address);

 private:
  VpnPlatformChannel& channel_;
  std::weak_ptr<ErrorLog> errors_;
};

}  // namespace ql
