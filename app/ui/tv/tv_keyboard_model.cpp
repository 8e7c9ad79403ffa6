#include "app/ui/tv/tv_keyboard_model.h"

namespace ql {

const QList<QStringList>& TvKeyboardModel::letterRows() {
  static const QList<QStringList> rows = {
      QStringLiteral("1 2 3 4 5 6 7 8 9 0").split(' '),
      QStringLiteral("q w e r t y u i o p").split(' '),
      QStringLiteral("a s d f g h j k l").split(' '),
      QStringLiteral("z x c v b n m").split(' '),
      QStringLiteral("@ . _ -").split(' '),
  };
  return rows;
}

const QList<QStringList>& TvKeyboardModel::symbolRows() {
  static const QList<QStringList> rows = {
      QStringLiteral("1 2 3 4 5 6 7 8 9 0").split(' '),
      QStringLiteral("@ . _ - + = # % & *").split(' '),
      QStringList{"!", "?", ",", ";", ":", "/", "\\", "(", ")"},
      QStringList{"$", "^", "~", "`", "'", "\"", "<", ">"},
  };
  return rows;
}

void TvKeyboardModel::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  emit textChanged();
}

void TvKeyboardModel::setSecret(bool secret) {
  if (secret_ == secret) return;
  secret_ = secret;
  emit textChanged();
}

QString TvKeyboardModel::shownText() const {
  if (!secret_) return text_;
  // One dot per character the user typed, not per UTF-16 unit.
  return QString(text_.toUcs4().size(), QChar(0x2022));
}

QVariantList TvKeyboardModel::rows() const {
  QVariantList out;
  for (const QStringList& row : symbols_ ? symbolRows() : letterRows()) {
    QStringList shown;
    for (const QString& key : row) shown.push_back(shift_ ? key.toUpper() : key);
    out.push_back(shown);
  }
  return out;
}

void TvKeyboardModel::type(const QString& key) {
  text_ += shift_ ? key.toUpper() : key;
  emit textChanged();
}

void TvKeyboardModel::toggleShift() {
  shift_ = !shift_;
  emit layoutChanged();
}

void TvKeyboardModel::toggleSymbols() {
  symbols_ = !symbols_;
  emit layoutChanged();
}

void TvKeyboardModel::backspace() {
  if (text_.isEmpty()) return;
  // A character outside the BMP goes whole.
  const qsizetype cut = text_.size() >= 2 && text_.back().isLowSurrogate() ? 2 : 1;
  text_.chop(cut);
  emit textChanged();
}

}  // namespace ql
