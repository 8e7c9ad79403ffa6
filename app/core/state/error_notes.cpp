#include "app/core/state/error_notes.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace ql {

namespace {

class LogNotes final : public ErrorNotes {
 public:
  void note(const std::string& text, const std::string& where) override {
    qWarning().noquote() << "NOTE" << QString::fromStdString(where) << QString::fromStdString(text);
  }
  bool noteIfFdExhaustion(const std::error_code& error, const std::string& text, const std::string& where) override {
    if (!looksLikeFdExhaustion(error, text)) return false;
    note("file descriptors exhausted: " + text, where);
    return true;
  }
};

}  // namespace

bool looksLikeFdExhaustion(const std::error_code& error, const std::string& text) {
  // The system category holds errno values too on POSIX systems (what
  // std::system_error and some std::filesystem calls report). Categories are
  // compared by address: the library's own objects.
  const std::error_category* category = &error.category();
  if (error && (category == &std::generic_category() || category == &std::system_category()) &&
      (error.value() == EMFILE || error.value() == ENFILE || error.value() == ENOBUFS)) {
    return true;
  }
  // Lower-cased text and system message; the Russian phrase is matched as
  // written (its letters are not ASCII, so they are not folded).
  std::string all = text + " " + (error ? error.message() : std::string());
  std::transform(all.begin(), all.end(), all.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* needle :
       {"too many open files", "too many open", "слишком много открытых файлов", "no buffer space"}) {
    if (all.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string describeFailure(const std::error_code& error, const std::string& text) {
  if (!text.empty() || !error) return text;
  return error.message();
}

ErrorNotes& ErrorNotes::standard() {
  static LogNotes notes;
  return notes;
}

}  // namespace ql
