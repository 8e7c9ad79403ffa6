#pragma once

// The group "Servers to connect to" of the "My server" page: the own
// servers this device connects to, each with its home network (subnet and
// probe), its internet role (all traffic through it, or another exit while
// the home network goes through it), connect, rename and remove; and the
// two ways to add one (a pasted link or client file, or typed fields). No
// routing logic: every change goes to OwnServerRoutes, the exit choice to
// the VPN controller.

#include "app/core/models/server.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/observable.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace ql {

class OwnServerRoutes;
class VpnController;
class VpnServices;

// The exit picker's rows: "Internet direct", the automatic foreign choice,
// then every listed server that is not an own server, in list order. An own
// server is never offered as the exit beside itself.
struct ExitRow {
  std::string value;
  std::string name;     // empty for the two special rows
  std::string address;  // address ":" port
};
std::vector<ExitRow> exitRows(const std::vector<Server>& servers, const std::vector<std::string>& ownIds);
// The row shown selected: the choice, the automatic foreign one without a
// choice, none while an own server is the choice.
std::optional<std::string> exitSelection(const std::optional<std::string>& choice,
                                         const std::vector<std::string>& ownIds);

class MyServerClientModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the My-server page")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  // {id, name, address, current, subnet ("—" when none), internetVia,
  // homeRoute, expanded}
  Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
  // The help box: some own server has no home network.
  Q_PROPERTY(bool lanHelpShown READ lanHelpShown NOTIFY changed)
  // The current exit's name, or empty for a special one (then
  // `exitKey` names the catalogue word).
  Q_PROPERTY(QString exitName READ exitName NOTIFY changed)
  Q_PROPERTY(QString exitKey READ exitKey NOTIFY changed)
  // {value, name, address}
  Q_PROPERTY(QVariantList exitChoices READ exitChoices NOTIFY changed)
  Q_PROPERTY(QString exitSelected READ exitSelected NOTIFY changed)

 public:
  MyServerClientModel(VpnServices& vpn, VpnController& controller, OwnServerRoutes& routes, QObject* parent = nullptr);
  ~MyServerClientModel() override;

  ScreenChannel* screen() { return &screen_; }
  QVariantList servers() const;
  bool lanHelpShown() const;
  QString exitName() const;
  QString exitKey() const;
  QVariantList exitChoices() const;
  QString exitSelected() const;

  Q_INVOKABLE void setExpanded(const QString& id, bool expanded);
  Q_INVOKABLE QString lanProbe(const QString& id) const;
  Q_INVOKABLE QString lanSubnetText(const QString& id) const;
  Q_INVOKABLE void setInternetVia(const QString& id, bool on);
  Q_INVOKABLE void saveLan(const QString& id, const QString& subnet, const QString& probe);
  Q_INVOKABLE void rename(const QString& id, const QString& name);
  Q_INVOKABLE void forget(const QString& id);
  Q_INVOKABLE void chooseExit(const QString& value);
  // The paste dialog's opening text from the clipboard.
  Q_INVOKABLE QString pasteDialogText() const;
  // A link or client file, saved under `name` (the page's word for "My
  // server").
  Q_INVOKABLE void add(const QString& text, const QString& name);
  // The manual-add dialog over the page; its link is added like a pasted one.
  Q_INVOKABLE void addManually(QQuickItem* page, const QString& name);

  // The operations, awaitable for tests; failures end in a message.
  QCoro::Task<void> storeLan(std::string id, std::string subnet, std::string probe);
  QCoro::Task<void> addLink(std::string text, std::string name);
  QCoro::Task<void> pickExit(std::string value);
  QCoro::Task<void> addTyped(QPointer<QQuickItem> page, std::string name);

 signals:
  void changed();

 private:
  void run(QCoro::Task<void> task, const char* what);
  const std::vector<Server>& list() const;

  VpnServices& vpn_;
  VpnController& controller_;
  OwnServerRoutes& routes_;
  ScreenChannel screen_{this};
  std::vector<std::string> expanded_;
  std::vector<Subscription> subs_;
  Lifetime life_;
};

}  // namespace ql
