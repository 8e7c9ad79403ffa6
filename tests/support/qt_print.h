#pragma once

// QString in GoogleTest messages: streamed after an assertion (`<< text`)
// and printed as a value in failures.

#include <QByteArray>
#include <QString>

#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const QString& text) { return os << text.toStdString(); }
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << "bytes(" << bytes.size() << ") \"" << bytes.left(200).toStdString() << (bytes.size() > 200 ? "…" : "") << '"';
}
