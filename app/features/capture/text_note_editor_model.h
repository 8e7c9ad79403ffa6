#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace ql {

// The text-note editor's state: the name field (the capture name of the
// moment the editor opened, ".txt") and the note. It writes nothing: the
// editor answers the note, and whoever opened it saves.
class TextNoteEditorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the capture tools")
  Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool canSave READ canSave NOTIFY textChanged)

 public:
  using Now = std::function<QDateTime()>;

  explicit TextNoteEditorModel(Now now = {}, QObject* parent = nullptr);

  const QString& fileName() const { return fileName_; }
  void setFileName(const QString& name);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  // Something more than blanks was typed.
  bool canSave() const { return !text_.trimmed().isEmpty(); }

  // The editor's answer: "fileName" (the field made a file name, at the
  // time of saving) and "text" exactly as typed.
  Q_INVOKABLE QVariantMap note() const;
  // Leaving asks first only when something was typed.
  Q_INVOKABLE bool leavesWithoutAsking() const { return !canSave(); }

 signals:
  void fileNameChanged();
  void textChanged();

 private:
  Now now_;
  QString fileName_;
  QString text_;
};

}  // namespace ql
