#include "app/core/home/app_state_source.h"

#include <QGuiApplication>

namespace ql {

GuiAppState::GuiAppState(QObject* parent) : AppStateSource(parent) {
  if (qGuiApp == nullptr) return;
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) emit resumed();
  });
}

bool GuiAppState::inForeground() const {
  return qGuiApp != nullptr && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}  // namespace ql
