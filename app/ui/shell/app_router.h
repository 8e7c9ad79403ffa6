#pragma once

#include "app/ui/kit/navigator.h"
#include "app/ui/shell/routes.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <vector>

namespace ql {

class ScreenRegistry;

// The application's router: a stack of locations, each shown by a page its
// route's factory makes. `go` replaces the stack (every page on it is
// destroyed, the home screen with its run-time duties included) unless the
// location is already the stack's first entry, whose page then stays and
// only the pages above it go; `push` puts a page on top (the one below keeps
// its state, hidden); `pop` removes the top. The start location is "/"; a
// location no route takes changes nothing.
//
// Pages are made in the engine of the item they are shown in (`attach`, the
// shell's content area), as its children: when that item goes (a self-heal
// rebuilds the shell) its pages go with it, and the next item gets fresh
// pages for the same stack. No page outlives its route or its area. Pages
// reach it through their engine's `Navigator` singleton (Quillon.Ui), which
// `attach` points at it.
class AppRouter : public QObject, public PageNavigation {
  Q_OBJECT
  Q_PROPERTY(QString location READ location NOTIFY locationChanged)
  Q_PROPERTY(int depth READ depth NOTIFY locationChanged)
  // The page shown; follows `pagesChanged`.
  Q_PROPERTY(QQuickItem* currentPage READ currentPage NOTIFY pagesChanged)
 public:
  explicit AppRouter(const ScreenRegistry& screens, QObject* parent = nullptr);
  ~AppRouter() override;

  // The top entry's location (the shell highlights its tab from it).
  QString location() const override;
  int depth() const override { return static_cast<int>(stack_.size()); }
  std::vector<QString> locations() const;

  Q_INVOKABLE bool go(const QString& location) override;
  Q_INVOKABLE bool push(const QString& location) override;
  // False when only the first entry is left.
  Q_INVOKABLE bool pop() override;
  // Pops back to the first entry.
  Q_INVOKABLE void popToFirst();

  // Shows the stack's pages in `area` from now on (null: nowhere).
  Q_INVOKABLE void attach(QQuickItem* area);
  QQuickItem* area() const { return area_; }
  // The page shown (the top entry's), null while none is made.
  QQuickItem* currentPage() const;

  // A page that could not be made (its QML's errors); the route then shows
  // nothing.
  void setPageErrorSink(std::function<void(const QString&)> sink) { pageError_ = std::move(sink); }

 signals:
  void locationChanged();
  // A page was made or destroyed.
  void pagesChanged();

 private:
  struct Entry {
    RouteMatch match;
    QPointer<QQuickItem> page;
  };
  void makePage(Entry& entry);
  void dropPage(Entry& entry);
  void showTop();

  const ScreenRegistry& screens_;
  std::vector<Entry> stack_;
  QPointer<QQuickItem> area_;
  QMetaObject::Connection areaGone_;
  std::function<void(const QString&)> pageError_;
};

}  // namespace ql
