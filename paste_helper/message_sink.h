#pragma once
// How a paste tells the user that nothing was saved.

#include <QString>

namespace ql::paste {

inline constexpr const char* kNothingToPasteText = "В буфере обмена нет данных для вставки в файл.";
inline constexpr const char* kMessageCaption = "Quillon Link";

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Returns once the user has seen it.
  virtual void inform(const QString& text) = 0;
};

// The product's: a message box with the information icon and an OK button,
// without owner window, waited for. Where no one can see a window (the
// offscreen and minimal platforms) the text goes to standard error instead,
// so the program never waits for a box no one can close.
class MessageBoxSink final : public MessageSink {
 public:
  void inform(const QString& text) override;
};

}  // namespace ql::paste
