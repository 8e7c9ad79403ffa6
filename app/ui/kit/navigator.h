#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace ql {

// What a page asks of the router that shows it; the shell's router
// implements it (app/ui/shell/app_router.h).
class PageNavigation {
 public:
  virtual ~PageNavigation() = default;
  virtual QString location() const = 0;
  virtual int depth() const = 0;
  virtual bool go(const QString& location) = 0;
  virtual bool push(const QString& location) = 0;
  virtual bool pop() = 0;
};

// The QML singleton `Navigator` (Quillon.Ui): one per engine, the pages'
// way to the router of their view. Without a router (a page shown alone, as
// in tests) it has depth 0, nothing to go back to, and going anywhere does
// nothing and answers false.
//   header: AppBar { canGoBack: Navigator.canGoBack; onBack: Navigator.pop() }
//   onClicked: Navigator.push("/routing")
class Navigator : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString location READ location NOTIFY changed)
  Q_PROPERTY(int depth READ depth NOTIFY changed)
  // More than one entry on the router's stack.
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
 public:
  // The engine's instance (made on first use; QML gets the same one).
  static Navigator* of(QQmlEngine& engine);
  static Navigator* create(QQmlEngine* engine, QJSEngine*);
  // For engineSingleton only: a page's navigator is the engine's (`of`).
  explicit Navigator(QObject* parent);

  // `router` is the QObject behind `navigation`; its `locationChanged`
  // signal is followed, and when it goes the navigator has none.
  void setRouter(QObject* router, PageNavigation* navigation);

  QString location() const;
  int depth() const;
  bool canGoBack() const { return depth() > 1; }

  Q_INVOKABLE bool go(const QString& location);
  Q_INVOKABLE bool push(const QString& location);
  Q_INVOKABLE bool pop();

 signals:
  void changed();

 private:
  PageNavigation* navigation() const { return router_ ? navigation_ : nullptr; }

  QPointer<QObject> router_;
  PageNavigation* navigation_ = nullptr;
  QMetaObject::Connection follow_;
};

}  // namespace ql
