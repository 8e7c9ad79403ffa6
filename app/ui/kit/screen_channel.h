#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace ql {

class AppLocalizations;

// What a view-model asks of the page that shows it: a short message, a
// place to go to, going back, closing the page. Every view-model holds one
// as its `screen` (a CONSTANT property, so list models and plain objects
// offer it alike); the page puts the kit's `ScreenOutlet` (a snack bar) in
// once, which shows the messages and moves through `Navigator`:
//   // the view-model
//   Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
//   ScreenChannel* screen() { return &screen_; }
//   ScreenChannel screen_{this};
//   ...
//   screen_.sayKey(QStringLiteral("fbOpFailed"));
//   screen_.open(QStringLiteral("/settings"));
//   // the page
//   ScreenOutlet { id: snackBar; objectName: "homeSnackBar"; channel: page.viewModel.screen }
//
// Messages are worded here, never by the page: `say` takes a finished text,
// `sayKey` a catalogue key (with its one placeholder's value, if any) read
// from the catalogue of the page that shows the screen (the one its outlet
// sits in; English before any page has shown it). A message carries its text
// and, when it came from the catalogue, its key. Nothing waits for an
// answer: with no page (gone, or never made) a message goes nowhere.
//
// A view-model made of parts (the routing controls' two lists, the server
// form) adopts their channels: what a part asks goes out of its owner's
// channel too, and its keys are read from the owner's page, unless an outlet
// of the part's own holds them (`held`: the part's sheet while it is open).
class ScreenChannel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a view-model's own, as its `screen`")
  // Set by an outlet of this channel while it shows what the channel asks
  // in place of the owner's page.
  Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY heldChanged)
  // True while everything asked here goes on to the owner's channel, so
  // this channel's own outlet does nothing.
  Q_PROPERTY(bool passesOn READ passesOn NOTIFY heldChanged)
 public:
  // `viewModel` is the channel's parent; a member of it, it goes first.
  explicit ScreenChannel(QObject* viewModel);

  // What `part` asks from now on also goes out here.
  void adopt(ScreenChannel& part);

  // The catalogue of the page that shows the screen, else its owner's,
  // else English.
  const AppLocalizations& texts() const;

  // A finished text; an empty one shows nothing.
  void say(const QString& text);
  // The catalogue's message `key`: a text without placeholders, or, with
  // `argument`, the text of a message with one (a text, or a count for a
  // plural). A key the catalogue lacks shows nothing (and warns: it is a
  // fault of the caller).
  void sayKey(const QString& key, const QVariant& argument = {});
  // Going to `location` on top of the page, going back, closing the page.
  void open(const QString& location);
  void back();
  void close();

  bool held() const { return held_; }
  void setHeld(bool held);
  bool passesOn() const { return owner_ && !held_; }

  // The outlet that shows this channel (the last one to attach); its page's
  // catalogue words the keys.
  Q_INVOKABLE void attach(QQuickItem* outlet);

 signals:
  // `key` is empty for a finished text.
  void messageRequested(const QString& text, const QString& key);
  void navigationRequested(const QString& location);
  void backRequested();
  void closeRequested();
  void heldChanged();

 private:
  void deliver(const QString& text, const QString& key);
  const QObject& textObject() const;

  QPointer<ScreenChannel> owner_;
  QPointer<QQuickItem> outlet_;
  bool held_ = false;
};

}  // namespace ql
