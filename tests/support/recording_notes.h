#pragma once

// Notes for the error log, kept for the test to read instead of written.

#include "app/core/state/error_notes.h"

#include <string>
#include <utility>
#include <vector>

namespace ql::test {

class RecordingNotes final : public ErrorNotes {
 public:
  void note(const std::string& text, const std::string& where) override { notes.emplace_back(where, text); }
  bool noteIfFdExhaustion(const std::error_code& error, const std::string& text, const std::string& where) override {
    if (!looksLikeFdExhaustion(error, text)) return false;
    exhaustion.emplace_back(where, text);
    return true;
  }
  // (where, text), in the order noted.
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<std::pair<std::string, std::string>> exhaustion;
};

}  // namespace ql::test
