#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace ql {

// What the viewer pages compute from a text or a number, for QML.
class FileViewText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit FileViewText(QObject* parent = nullptr) : QObject(parent) {}

  // linkifiedHtml (linkified_text.h).
  Q_INVOKABLE QString linkifiedHtml(const QString& text) const;
  // For an Internet shortcut (by its name) the address of its URL= line,
  // else the empty text.
  Q_INVOKABLE QString shortcutAddress(const QString& name, const QString& text) const;
  // fmtPlayTime and fmtSize (viewer_texts.h).
  Q_INVOKABLE QString fmtPlayTime(qint64 ms) const;
  Q_INVOKABLE QString fmtSize(qint64 bytes) const;
};

}  // namespace ql
