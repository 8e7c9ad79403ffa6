#pragma once

// The WebDAV client screen ("/webdav-client", WebDavClientPage.qml): the
// shown list of saved connections with the own file server first, and each
// card's actions. The page asks the form and the confirmations itself and
// hands their answers here.

#include "app/core/state/lifetime.h"
#include "app/core/state/observable.h"
#include "app/core/webdav_client/webdav_client_controller.h"
#include "app/features/webdav_client/webdav_browse_model.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace ql {

class LinkShare;
class UuidGenerator;
class WebDavClientServices;
class WebDavMount;

class WebDavClientModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // One map per card: id, own, title, subtitle, name, url, login, password,
  // authUrl, qrTitle.
  Q_PROPERTY(QVariantList connections READ connections NOTIFY connectionsChanged)
  Q_PROPERTY(bool mounting READ mounting NOTIFY mountingChanged)
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
 public:
  WebDavClientModel(WebDavClientServices& services, std::unique_ptr<LinkShare> share, UuidGenerator& uuids,
                    QObject* parent = nullptr);
  ~WebDavClientModel() override;

  QVariantList connections() const { return connections_; }
  bool mounting() const { return mounting_ > 0; }
  ScreenChannel* screen() { return &screen_; }

  // The form's answer for a new connection: it gets a fresh id.
  Q_INVOKABLE void add(const QVariantMap& form);
  // The form's answer for an existing one (its id inside).
  Q_INVOKABLE void save(const QVariantMap& form);
  // After the confirmation.
  Q_INVOKABLE void remove(const QString& id);
  Q_INVOKABLE void copyLink(const QString& id);
  Q_INVOKABLE void share(const QString& id);
  Q_INVOKABLE void mount(const QString& id);
  // The remote folder browser of a connection, over `page` until it is
  // closed.
  Q_INVOKABLE void browse(QQuickItem* page, const QString& id);

  // What each browser is built over (the program's run sets the window's
  // tools); without it a browser opens nothing with the system.
  void setBrowseDeps(std::function<WebDavBrowseDeps()> make) { browseDeps_ = std::move(make); }

 signals:
  void connectionsChanged();
  void mountingChanged();

 private:
  void refresh(const WebDavConnectionList& shown);
  const WebDavConnection* find(const QString& id) const;
  void runEdit(QCoro::Task<void> edit);

  WebDavClientController& controller_;
  WebDavMount& mount_;
  std::unique_ptr<LinkShare> share_;
  UuidGenerator& uuids_;
  WebDavConnectionList shown_;
  QVariantList connections_;
  int mounting_ = 0;
  std::function<WebDavBrowseDeps()> browseDeps_;
  Subscription follow_;
  ScreenChannel screen_{this};
};

}  // namespace ql
