#include "app/ui/kit/navigator.h"

#include "app/ui/kit/engine_singleton.h"

#include <QQmlEngine>

namespace ql {

Navigator::Navigator(QObject* parent) : QObject(parent) {}

// Kept on the engine, so the router can reach it before any QML has asked
// for the singleton.
Navigator* Navigator::of(QQmlEngine& engine) { return engineSingleton<Navigator>(engine); }

Navigator* Navigator::create(QQmlEngine* engine, QJSEngine*) { return of(*engine); }

void Navigator::setRouter(QObject* router, PageNavigation* navigation) {
  disconnect(follow_);
  router_ = router;
  navigation_ = router != nullptr ? navigation : nullptr;
  if (router != nullptr) {
    follow_ = connect(router, SIGNAL(locationChanged()), this, SIGNAL(changed()));
    connect(router, &QObject::destroyed, this, [this, router] {
      if (router_ == nullptr || router_ == router) emit changed();
    });
  }
  emit changed();
}

QString Navigator::location() const { return navigation() ? navigation()->location() : QString(); }

int Navigator::depth() const { return navigation() ? navigation()->depth() : 0; }

bool Navigator::go(const QString& location) { return navigation() && navigation()->go(location); }

bool Navigator::push(const QString& location) { return navigation() && navigation()->push(location); }

bool Navigator::pop() { return navigation() && navigation()->pop(); }

}  // namespace ql
