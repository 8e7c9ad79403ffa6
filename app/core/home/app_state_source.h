#pragma once

#include <QObject>

namespace ql {

// Whether the application is in front of the user, and when it comes back
// there. The product's is `GuiAppState`; tests move a double by hand.
class AppStateSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool inForeground() const = 0;

 signals:
  // The application became the active one again.
  void resumed();
};

// The GUI application's state: in front while it is Qt::ApplicationActive;
// every change to active is a resume.
class GuiAppState final : public AppStateSource {
  Q_OBJECT
 public:
  explicit GuiAppState(QObject* parent = nullptr);
  bool inForeground() const override;
};

}  // namespace ql
