#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace ql {

// Starts programs for the application, always with an argument list (never
// through a shell). The product's is QtProcessStarter; tests record the
// starts.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts the program on its own (it outlives the application); false when
  // it could not be started.
  virtual bool startDetached(const QString& program, const QStringList& args) = 0;
  // Starts it as a child of the application without waiting for its end.
  virtual void start(const QString& program, const QStringList& args) = 0;
};

class QtProcessStarter final : public QObject, public ProcessStarter {
 public:
  using QObject::QObject;
  bool startDetached(const QString& program, const QStringList& args) override;
  void start(const QString& program, const QStringList& args) override;
};

}  // namespace ql
