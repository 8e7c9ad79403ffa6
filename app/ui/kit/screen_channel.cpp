#include "app/ui/kit/screen_channel.h"

#include "app/l10n/app_texts.h"
#include "app/ui/kit/page_texts.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QQuickItem>
#include <QVariant>
#include <QtDebug>

#include <optional>

namespace ql {
namespace {

// What QML's `texts[key]` and `texts[key](argument)` give; none for a key
// the catalogue lacks or an argument its placeholder cannot take.
std::optional<QString> catalogueText(const QObject& texts, const QString& key, const QVariant& argument) {
  const QMetaObject& meta = *texts.metaObject();
  const QByteArray name = key.toLatin1();
  if (!argument.isValid()) {
    const int index = meta.indexOfProperty(name.constData());
    if (index < 0) return std::nullopt;
    return meta.property(index).read(&texts).toString();
  }
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    if (method.name() != name || method.parameterCount() != 1) continue;
    QVariant value = argument;
    if (!value.convert(method.parameterMetaType(0))) return std::nullopt;
    QString text;
    // The invokables only read the catalogue; the object is not changed.
    if (!method.invoke(const_cast<QObject*>(&texts), Qt::DirectConnection, Q_RETURN_ARG(QString, text),
                       QGenericArgument(method.parameterMetaType(0).name(), value.constData()))) {
      return std::nullopt;
    }
    return text;
  }
  return std::nullopt;
}

}  // namespace

ScreenChannel::ScreenChannel(QObject* viewModel) : QObject(viewModel) {}

void ScreenChannel::adopt(ScreenChannel& part) {
  part.owner_ = this;
  emit part.heldChanged();
}

const AppLocalizations& ScreenChannel::texts() const {
  if (outlet_ || !owner_) return pageTexts(outlet_);
  return owner_->texts();
}

const QObject& ScreenChannel::textObject() const {
  if (outlet_ || !owner_) return pageTextObject(outlet_);
  return owner_->textObject();
}

void ScreenChannel::say(const QString& text) { deliver(text, {}); }

void ScreenChannel::sayKey(const QString& key, const QVariant& argument) {
  const std::optional<QString> text = catalogueText(textObject(), key, argument);
  if (!text) {
    qWarning("ScreenChannel: no message \"%s\" in the catalogue taking that value", qPrintable(key));
    return;
  }
  deliver(*text, key);
}

void ScreenChannel::deliver(const QString& text, const QString& key) {
  if (text.isEmpty()) return;
  emit messageRequested(text, key);
  if (passesOn()) owner_->deliver(text, key);
}

void ScreenChannel::open(const QString& location) {
  emit navigationRequested(location);
  if (passesOn()) owner_->open(location);
}

void ScreenChannel::back() {
  emit backRequested();
  if (passesOn()) owner_->back();
}

void ScreenChannel::close() {
  emit closeRequested();
  if (passesOn()) owner_->close();
}

void ScreenChannel::setHeld(bool held) {
  if (held_ == held) return;
  held_ = held;
  emit heldChanged();
}

void ScreenChannel::attach(QQuickItem* outlet) { outlet_ = outlet; }

}  // namespace ql
