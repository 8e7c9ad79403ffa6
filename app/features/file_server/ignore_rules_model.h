#pragma once

#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ql {

class FileServerControllers;

// The ignore-rules editor ("/ignore-rules"): the active slot's rules file
// loaded once when the page is made (the root is read once, not followed),
// saved back whole, deleted when the text is blank. A file that exists but
// is no UTF-8 text is never overwritten unasked: the editor says so and a
// save over it asks first.
class IgnoreRulesModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool hasRoot READ hasRoot NOTIFY changed)
  Q_PROPERTY(bool unreadable READ unreadable NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  // The text the editor starts with.
  Q_PROPERTY(QString loadedText READ loadedText NOTIFY changed)
 public:
  explicit IgnoreRulesModel(FileServerControllers& fileServers, QObject* parent = nullptr);

  bool loaded() const { return loaded_; }
  bool hasRoot() const { return !root_.isEmpty(); }
  bool unreadable() const { return unreadable_; }
  bool saving() const { return saving_; }
  QString loadedText() const { return loadedText_; }
  QString rulesPath() const;

  // The page the overwrite question is shown over; loads the rules the
  // first time.
  Q_INVOKABLE void attach(QQuickItem* page);
  Q_INVOKABLE void load();
  // What the editor shows for typed or pasted text.
  Q_INVOKABLE QString cleaned(const QString& text) const;
  Q_INVOKABLE void save(const QString& text);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void changed();
  // After each save attempt, for tests and the page.
  void saveFinished(bool ok);

 private:
  QCoro::Task<void> saveFlow(QString text);
  void finishSave(bool ok);

  ScreenChannel screen_{this};
  FileServerControllers& fileServers_;
  QPointer<QQuickItem> page_;
  QString root_;
  QString loadedText_;
  bool loaded_ = false;
  bool unreadable_ = false;
  bool saving_ = false;
};

}  // namespace ql
