#include "tests/support/ui/view_harness.h"

#include "app/l10n/catalogue/localization_scope.h"
#include "app/ui/kit/view_setup.h"
#include "tests/support/time_scale.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

namespace ql::test {
QObject* findNamedObject(QObject* o, const QString& name) {
  if (o == nullptr) return nullptr;
  if (o->objectName() == name) return o;
  if (auto* item = qobject_cast<QQuickItem*>(o)) {
    for (QQuickItem* c : item->childItems()) {
      if (QObject* f = findNamedObject(c, name)) return f;
    }
  }
  for (QObject* c : o->children()) {
    auto* childItem = qobject_cast<QQuickItem*>(c);
    if (childItem != nullptr && childItem->parentItem() == o) continue;  // searched above
    if (QObject* f = findNamedObject(c, name)) return f;
  }
  return nullptr;
}

ViewHarness::ViewHarness(QSize size, LocaleCode language) : view_(std::make_unique<QQuickWidget>()) {
  useMaterialStyle();
  view_->setResizeMode(QQuickWidget::SizeRootObjectToView);
  view_->resize(size);
  prepareViewEngine(*view_->engine(), nullptr);
  QObject::connect(view_->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
    for (const QQmlError& e : list) errors_ << e.toString();
  });
  scope_ = LocalizationScope::install(view_.get(), language);
  texts_ = new ViewTexts(*scope_, *view_->engine(), view_.get());
}

ViewHarness::~ViewHarness() {
  viewGoing_ = true;
  view_.reset();
  if (!inlineFile_.isEmpty()) QFile::remove(inlineFile_);
}

void ViewHarness::setViewModel(const QString& name, QObject* model) {
  view_->rootContext()->setContextProperty(name, model);
  // A view-model outlives the view that binds it, or is owned by the page
  // that binds it and goes with it (docs/areas/ui.md): the engine releases
  // its guarded pointers to it while the view goes, so a view-model
  // destroyed before that leaves the engine holding freed memory.
  if (model != nullptr) {
    QObject::connect(model, &QObject::destroyed, view_.get(), [this, name] {
      if (viewGoing_) return;
      ADD_FAILURE() << "the view-model \"" << name.toStdString() << "\" was destroyed before the view that binds it";
    });
  }
}

void ViewHarness::setContextValue(const QString& name, const QVariant& value) {
  view_->rootContext()->setContextProperty(name, value);
}

bool ViewHarness::load(const QUrl& url) {
  view_->setSource(url);
  if (view_->status() != QQuickWidget::Ready || root() == nullptr) {
    for (const QQmlError& e : view_->errors()) errors_ << e.toString();
    return false;
  }
  view_->show();
  // Active as a focused window would be (a virtual display has no window
  // manager to do it), so keys reach the focused item.
  QApplication::setActiveWindow(view_.get());
  view_->setFocus();
  if (!QTest::qWaitForWindowExposed(view_.get())) return false;
  settle(100);
  return true;
}

bool ViewHarness::loadQml(const QByteArray& qml) {
  // A file of its own: errors then name a line of the test's QML.
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/ql-view-XXXXXX.qml"));
  file.setAutoRemove(false);
  if (!file.open()) return false;
  file.write(qml);
  file.close();
  if (!inlineFile_.isEmpty()) QFile::remove(inlineFile_);
  inlineFile_ = file.fileName();
  return load(QUrl::fromLocalFile(inlineFile_));
}

QObject* ViewHarness::findObject(const QString& objectName) const {
  if (QObject* found = findNamedObject(root(), objectName)) return found;
  // Popups put their items on the window's overlay.
  if (QQuickWindow* window = view_->quickWindow()) return findNamedObject(window->contentItem(), objectName);
  return nullptr;
}

void ViewHarness::click(QQuickItem* item) {
  if (item == nullptr) return;
  const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, at);
  restMouse();
}

void ViewHarness::drag(QPointF from, QPointF delta, bool release) {
  const int steps = 20;
  QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
  for (int i = 1; i <= steps; ++i) {
    QTest::mouseMove(view_.get(), (from + delta * (double(i) / steps)).toPoint(), 16);
  }
  if (release) {
    QTest::mouseRelease(view_.get(), Qt::LeftButton, Qt::NoModifier, (from + delta).toPoint(), 16);
    restMouse();
  }
}

void ViewHarness::restMouse() {
  // Away from the items, so no hover highlight stays in the screenshots.
  QTest::mouseMove(view_.get(), QPoint(view_->width() - 1, view_->height() - 1), 10);
  QTest::qWait(20);
}

bool ViewHarness::waitFor(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  const qint64 limit = qint64(limitMs) * timeScale();
  while (!done()) {
    if (clock.elapsed() > limit) return false;
    QTest::qWait(10);
  }
  return true;
}

void ViewHarness::settle(int ms) { QTest::qWait(ms); }

QImage ViewHarness::grab() { return view_->grabFramebuffer(); }

QString ViewHarness::savePng(const QString& area, const QString& name) {
  const QString folder = QStringLiteral(QL_BIN_DIR "/../test-artifacts/") + area;
  QDir().mkpath(folder);
  const QString path = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
  return grab().save(path) ? path : QString();
}

QString scanQrPng(const QString& path) {
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"),
             {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
  if (!zbar.waitForFinished(20000)) return QStringLiteral("<zbarimg did not finish>");
  if (zbar.exitCode() != 0) return QStringLiteral("<zbarimg exit %1>").arg(zbar.exitCode());
  QByteArray out = zbar.readAllStandardOutput();
  if (out.endsWith('\n')) out.chop(1);
  return QString::fromUtf8(out);
}

}  // namespace ql::test
