#pragma once
// A router for the pages' navigator in tests: a stack of locations, "/" at
// the bottom, that says when it moves.

#include "app/ui/kit/navigator.h"

#include <QObject>
#include <QString>

#include <vector>

namespace ql::test {

class StackRouter : public QObject, public PageNavigation {
  Q_OBJECT
 public:
  QString location() const override { return stack.back(); }
  int depth() const override { return static_cast<int>(stack.size()); }
  bool go(const QString& location) override {
    stack = {location};
    emit locationChanged();
    return true;
  }
  bool push(const QString& location) override {
    stack.push_back(location);
    emit locationChanged();
    return true;
  }
  bool pop() override {
    if (stack.size() <= 1) return false;
    stack.pop_back();
    emit locationChanged();
    return true;
  }
  std::vector<QString> stack{QStringLiteral("/")};
 signals:
  void locationChanged();
};

}  // namespace ql::test
