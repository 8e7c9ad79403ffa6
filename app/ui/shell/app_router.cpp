#include "app/ui/shell/app_router.h"

#include "app/ui/shell/screen_registry.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

namespace ql {

AppRouter::AppRouter(const ScreenRegistry& screens, QObject* parent) : QObject(parent), screens_(screens) {
  stack_.push_back({*matchLocation(QString::fromLatin1(route::kHome)), {}});
}

AppRouter::~AppRouter() {
  for (Entry& e : stack_) dropPage(e);
}

QString AppRouter::location() const { return stack_.back().match.location; }

std::vector<QString> AppRouter::locations() const {
  std::vector<QString> out;
  for (const Entry& e : stack_) out.push_back(e.match.location);
  return out;
}

QQuickItem* AppRouter::currentPage() const { return stack_.back().page; }

bool AppRouter::go(const QString& location) {
  std::optional<RouteMatch> match = matchLocation(location);
  if (!match) return false;
  const QString before = this->location();
  if (stack_.front().match.location == location) {
    // The first entry stays as it is; what was pushed over it goes.
    while (stack_.size() > 1) {
      dropPage(stack_.back());
      stack_.pop_back();
    }
  } else {
    for (Entry& e : stack_) dropPage(e);
    stack_.clear();
    stack_.push_back({std::move(*match), {}});
  }
  showTop();
  if (before != this->location()) emit locationChanged();
  return true;
}

bool AppRouter::push(const QString& location) {
  std::optional<RouteMatch> match = matchLocation(location);
  if (!match) return false;
  stack_.push_back({std::move(*match), {}});
  showTop();
  emit locationChanged();
  return true;
}

bool AppRouter::pop() {
  if (stack_.size() <= 1) return false;
  dropPage(stack_.back());
  stack_.pop_back();
  showTop();
  emit locationChanged();
  return true;
}

void AppRouter::popToFirst() {
  if (stack_.size() <= 1) return;
  while (stack_.size() > 1) {
    dropPage(stack_.back());
    stack_.pop_back();
  }
  showTop();
  emit locationChanged();
}

void AppRouter::attach(QQuickItem* area) {
  if (area == area_) return;
  disconnect(areaGone_);
  for (Entry& e : stack_) dropPage(e);
  area_ = area;
  if (area_) {
    if (QQmlEngine* engine = qmlEngine(area_)) Navigator::of(*engine)->setRouter(this, this);
    areaGone_ = connect(area_, &QObject::destroyed, this, [this] {
      // Its pages went with it.
      area_ = nullptr;
      emit pagesChanged();
    });
  }
  showTop();
}

void AppRouter::showTop() {
  if (area_) {
    for (Entry& e : stack_) {
      if (!e.page) makePage(e);
    }
  }
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    if (stack_[i].page) stack_[i].page->setVisible(i + 1 == stack_.size());
  }
  emit pagesChanged();
}

void AppRouter::makePage(Entry& entry) {
  QQmlEngine* engine = qmlEngine(area_);
  if (engine == nullptr) return;
  ScreenPage spec = screens_.make(entry.match);
  QQmlComponent component(engine, spec.qml, QQmlComponent::PreferSynchronous);
  QVariantMap properties = spec.properties;
  if (spec.viewModel != nullptr) properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(spec.viewModel));
  QObject* made = component.isReady() ? component.createWithInitialProperties(properties, qmlContext(area_)) : nullptr;
  auto* page = qobject_cast<QQuickItem*>(made);
  if (page == nullptr) {
    delete made;
    delete spec.viewModel;
    if (pageError_) pageError_(entry.match.pattern + QStringLiteral(": ") + component.errorString());
    return;
  }
  if (spec.viewModel != nullptr) spec.viewModel->setParent(page);
  page->setParent(area_);
  page->setParentItem(area_);
  QQmlProperty(page, QStringLiteral("anchors.fill")).write(QVariant::fromValue(area_.data()));
  entry.page = page;
}

void AppRouter::dropPage(Entry& entry) {
  if (!entry.page) return;
  QQuickItem* page = entry.page;
  entry.page = nullptr;
  page->setVisible(false);
  page->setParentItem(nullptr);
  // Later: the page may be the sender of the signal that led here.
  page->deleteLater();
}

}  // namespace ql
