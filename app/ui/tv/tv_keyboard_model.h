#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ql {

// The on-screen keyboard's state: the text typed so far, the sticky shift
// (a caps lock: it stays on after typing) and the layout (letters or
// symbols). There is no text input behind it: only its keys change the
// text, so a hardware keyboard types nothing into it.
class TvKeyboardModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool secret READ secret WRITE setSecret NOTIFY textChanged)
  // The text as the text box shows it: one "•" per character when secret.
  Q_PROPERTY(QString shownText READ shownText NOTIFY textChanged)
  Q_PROPERTY(bool shift READ shift NOTIFY layoutChanged)
  Q_PROPERTY(bool symbols READ symbols NOTIFY layoutChanged)
  // The key rows of the current layout, each a list of key labels as shown
  // (upper case while shift is on). Typing leaves them alone, so the keys
  // (and the focused one) stay.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY layoutChanged)
 public:
  explicit TvKeyboardModel(QObject* parent = nullptr) : QObject(parent) {}

  QString text() const { return text_; }
  void setText(const QString& text);
  bool secret() const { return secret_; }
  void setSecret(bool secret);
  QString shownText() const;
  bool shift() const { return shift_; }
  bool symbols() const { return symbols_; }
  QVariantList rows() const;

  // Appends a key's text, upper-cased while shift is on.
  Q_INVOKABLE void type(const QString& key);
  Q_INVOKABLE void toggleShift();
  Q_INVOKABLE void toggleSymbols();
  Q_INVOKABLE void space() { type(QStringLiteral(" ")); }
  // Removes the last character; nothing when the text is empty.
  Q_INVOKABLE void backspace();

  // The layouts' rows, as typed without shift.
  static const QList<QStringList>& letterRows();
  static const QList<QStringList>& symbolRows();

 signals:
  void textChanged();
  void layoutChanged();

 private:
  QString text_;
  bool secret_ = false;
  bool shift_ = false;
  bool symbols_ = false;
};

}  // namespace ql
