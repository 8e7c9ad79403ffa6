#pragma once

#include "app/ui/shell/data_notice_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace ql {

// The QML singleton `RootScope` (Quillon.Root): one per engine, what
// AppRoot.qml shows of its RootView: the error reporter its self-heal scope
// follows, the product's version, the theme in force, and once the start-up
// has made the session (`shellReady`) the shell's model, its router and the
// data-collection notice. AppRoot hands these on as properties; no page
// reads it.
//   UiSelfHealScope { reporter: RootScope.errorReporter }
class RootScope : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject* errorReporter READ errorReporter NOTIFY changed)
  Q_PROPERTY(QString productVersion READ productVersion CONSTANT)
  Q_PROPERTY(bool themeDark READ themeDark NOTIFY changed)
  Q_PROPERTY(bool shellReady READ shellReady NOTIFY changed)
  Q_PROPERTY(QObject* shellModel READ shellModel NOTIFY changed)
  Q_PROPERTY(QObject* router READ router NOTIFY changed)
  Q_PROPERTY(ql::DataNoticeModel* dataNotice READ dataNotice NOTIFY changed)
 public:
  static RootScope* of(QQmlEngine& engine);
  static RootScope* create(QQmlEngine* engine, QJSEngine*);
  // For engineSingleton only (`of`).
  explicit RootScope(QObject* parent);

  QObject* errorReporter() const { return errorReporter_; }
  QString productVersion() const;
  bool themeDark() const { return themeDark_; }
  bool shellReady() const { return shellReady_; }
  QObject* shellModel() const { return shellModel_; }
  QObject* router() const { return router_; }
  DataNoticeModel* dataNotice() const { return dataNotice_; }

  void setErrorReporter(QObject* reporter);
  void setThemeDark(bool dark);
  // The shell's objects, all at once: `shellReady` turns true with them.
  void setShell(QObject* shellModel, QObject* router, DataNoticeModel* dataNotice);

 signals:
  void changed();

 private:
  QPointer<QObject> errorReporter_;
  bool themeDark_ = false;
  bool shellReady_ = false;
  QPointer<QObject> shellModel_;
  QPointer<QObject> router_;
  QPointer<DataNoticeModel> dataNotice_;
};

}  // namespace ql
