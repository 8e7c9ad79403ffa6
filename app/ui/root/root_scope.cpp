#include "app/ui/root/root_scope.h"

#include "app/ui/kit/engine_singleton.h"
#include "common/version.h"

namespace ql {

RootScope::RootScope(QObject* parent) : QObject(parent) {}

RootScope* RootScope::of(QQmlEngine& engine) { return engineSingleton<RootScope>(engine); }

RootScope* RootScope::create(QQmlEngine* engine, QJSEngine*) { return of(*engine); }

QString RootScope::productVersion() const { return QString::fromLatin1(ql::productVersion()); }

void RootScope::setErrorReporter(QObject* reporter) {
  errorReporter_ = reporter;
  emit changed();
}

void RootScope::setThemeDark(bool dark) {
  if (themeDark_ == dark) return;
  themeDark_ = dark;
  emit changed();
}

void RootScope::setShell(QObject* shellModel, QObject* router, DataNoticeModel* dataNotice) {
  shellModel_ = shellModel;
  router_ = router;
  dataNotice_ = dataNotice;
  shellReady_ = true;
  emit changed();
}

}  // namespace ql
