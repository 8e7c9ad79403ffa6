/*
 * Holds a note's name and text while they are edited. The setters ignore an equal value, so a
 * two-way binding doesn't loop.
 */
#include "app/features/capture/text_note_editor_model.h"

#include "app/core/capture/capture_name.h"
#include "app/core/capture/text_note_name.h"

namespace ql {

TextNoteEditorModel::TextNoteEditorModel(Now now, QObject* parent)
    : QObject(parent), now_(now ? std::move(now) : Now([] { return QDateTime::currentDateTime(); })) {
  fileName_ = captureFileName(now_(), QStringLiteral("txt"));
}

void TextNoteEditorModel::setFileName(const QString& name) {
  if (name == fileName_) return;
  fileName_ = name;
  emit fileNameChanged();
}

void TextNoteEditorModel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  emit textChanged();
}

QVariantMap TextNoteEditorModel::note() const {
  // Reads the clock again, so the time passed is that of this call, not the constructor's.
  return {{QStringLiteral("fileName"), textNoteFileName(fileName_, now_())}, {QStringLiteral("text"), text_}};
}

}  // namespace ql
