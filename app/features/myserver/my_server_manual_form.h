#pragma once

// The manual-add dialog of an own VLESS server (MyServerManualDialog.qml):
// the parameters that the other computer's page lists for manual entry,
// checked and turned into the share link the caller imports like a pasted
// one. The dialog stores nothing.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

class QQuickItem;

namespace ql {

// The fields as typed.
struct ManualServerFields {
  QString host;
  QString port;
  QString uuid;
  QString publicKey;
  QString shortId;
  QString sni;
  QString lanSubnet;
};

enum class ManualServerProblem {
  none,
  // Address, port (1..65535), access key or public key missing.
  required,
  // A home network that is not a private network: it would be routed
  // through that server at every connect.
  lanNotPrivate,
};

struct ManualServerResult {
  std::string link;  // empty unless the fields are accepted
  ManualServerProblem problem = ManualServerProblem::none;
};

// The fields trimmed; an empty site is the default decoy host. The link
// carries "sid" only with a short id and "lan" only with a home network.
ManualServerResult manualServerLink(const ManualServerFields& fields);

// The dialog's state: what it shows under the fields once Save was refused.
// A refusal's message stays until Save succeeds.
class MyServerManualForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool showRequired READ showRequired NOTIFY changed)
  Q_PROPERTY(bool showLanNotPrivate READ showLanNotPrivate NOTIFY changed)
  Q_PROPERTY(QString defaultDecoy READ defaultDecoy CONSTANT)
 public:
  explicit MyServerManualForm(QObject* parent = nullptr);

  bool showRequired() const { return showRequired_; }
  bool showLanNotPrivate() const { return showLanNotPrivate_; }
  QString defaultDecoy() const;

  // The link, or the empty text when the fields are refused.
  Q_INVOKABLE QString submit(const QString& host, const QString& port, const QString& uuid, const QString& publicKey,
                             const QString& shortId, const QString& sni, const QString& lanSubnet);

 signals:
  void changed();

 private:
  bool showRequired_ = false;
  bool showLanNotPrivate_ = false;
};

// Opens the dialog over `page`; the link, or none when the user cancelled
// or dismissed it.
QCoro::Task<std::optional<std::string>> showMyServerManualDialog(QQuickItem* page);

}  // namespace ql
