#pragma once

#include "app/core/i18n/locale_code.h"

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSize>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace ql {
class LocalizationScope;
class ViewTexts;
}  // namespace ql

namespace ql::test {

// A view for tests, prepared like the application's: a QQuickWidget in the
// Material style that imports the kit, with the catalogue as `texts`
// (English unless told) and a view-model as a context property. It loads a
// QML file or inline QML, shows it, finds items (popups included) by
// objectName, drives them with real mouse events and saves PNGs of what it
// shows into <build>/test-artifacts/<area>/.
//   ViewHarness h;
//   h.setViewModel("vm", &model);
//   ASSERT_TRUE(h.loadQml("import Quillon.Ui\nSnackBar { }"));
//   h.click(h.find("snackBarAction"));
//   h.savePng("ui", "snack-bar-with-action");

// The object named `name` in `root`'s tree (itself, its QObject children and
// its child items), or null. Each object is visited once: a child item is
// mostly a QObject child too, and walking both at every level makes the
// search exponential in the tree's depth.
QObject* findNamedObject(QObject* root, const QString& name);

class ViewHarness {
 public:
  explicit ViewHarness(QSize size = {420, 720}, LocaleCode language = {"en", {}, {}});
  ~ViewHarness();

  QQuickWidget& view() { return *view_; }
  LocalizationScope& localization() { return *scope_; }
  // `model` must outlive the view: its destruction first fails the test.
  void setViewModel(const QString& name, QObject* model);
  void setContextValue(const QString& name, const QVariant& value);

  // Loads and shows; false (with the errors in errors()) when it cannot.
  bool load(const QUrl& url);
  bool loadQml(const QByteArray& qml);
  QQuickItem* root() const { return view_->rootObject(); }

  // The first object with that objectName below the root, in the item tree
  // or among QObject children (popups and what they hold).
  QObject* findObject(const QString& objectName) const;
  QQuickItem* find(const QString& objectName) const { return qobject_cast<QQuickItem*>(findObject(objectName)); }

  // A press and release in the middle of the item.
  void click(QQuickItem* item);
  // Drags from `from` by `delta` (window coordinates) in small steps.
  void drag(QPointF from, QPointF delta, bool release = true);
  // Moves the pointer to the view's bottom-right corner.
  void restMouse();
  // Runs the event loop until `done` holds or `limitMs` pass (scaled by
  // QL_TEST_TIME_SCALE). The bound only ends a test that would otherwise
  // wait for ever, so it is far above what a loaded machine takes.
  bool waitFor(const std::function<bool()>& done, int limitMs = 20000);
  // Lets animations and transitions finish.
  void settle(int ms = 400);

  // QML errors and warnings seen so far.
  const QStringList& errors() const { return errors_; }

  QImage grab();
  // Writes grab() to <build>/test-artifacts/<area>/<name>.png; its path.
  QString savePng(const QString& area, const QString& name);

 private:
  std::unique_ptr<QQuickWidget> view_;
  // Set while the view goes: a view-model owned by the page that binds it
  // goes with that page, which is the other allowed order.
  bool viewGoing_ = false;
  LocalizationScope* scope_ = nullptr;
  ViewTexts* texts_ = nullptr;
  QStringList errors_;
  QString inlineFile_;
};

// What a real scanner (zbarimg) reads in a PNG, its raw bytes as UTF-8, or
// a text in angle brackets saying why nothing was read.
QString scanQrPng(const QString& path);

}  // namespace ql::test
