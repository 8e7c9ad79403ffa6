#pragma once

#include <QByteArray>
#include <QJSEngine>
#include <QQmlEngine>
#include <QVariant>

namespace ql {

// The one instance of a C++ QML singleton `T` for `engine`, made on first use
// (T(QObject* parent), the engine as parent, so it goes with the engine) and
// kept on the engine: C++ can set it up before any QML has asked for it, and
// the type's `create` hands QML the same object.
//   static Navigator* create(QQmlEngine* engine, QJSEngine*) { return engineSingleton<Navigator>(*engine); }
// T's constructor takes its parent with no default: a default constructor
// would make QML build a second instance of its own instead of calling
// `create`.
template <class T>
T* engineSingleton(QQmlEngine& engine) {
  const QByteArray key = QByteArrayLiteral("_ql_singleton_") + T::staticMetaObject.className();
  if (auto* found = engine.property(key.constData()).template value<T*>()) return found;
  auto* made = new T(&engine);
  QJSEngine::setObjectOwnership(made, QJSEngine::CppOwnership);
  engine.setProperty(key.constData(), QVariant::fromValue(made));
  return made;
}

}  // namespace ql
