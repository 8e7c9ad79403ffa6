#include "app/core/state/error_notes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ql {
namespace {

TEST(ErrorNotesTest, DescriptorExhaustionTable) {
  struct Case {
    std::error_code error;
    const char* text;
    bool exhausted;
  };
  const Case cases[] = {
      {std::error_code(EMFILE, std::generic_category()), "", true},
      {std::error_code(ENFILE, std::generic_category()), "", true},
      {std::error_code(ENOBUFS, std::generic_category()), "", true},
      {std::error_code(EACCES, std::generic_category()), "/x: Permission denied", false},
      {{}, "Socket error: TOO MANY OPEN files", true},
      {{}, "ошибка: слишком много открытых файлов", true},
      {{}, "No buffer space available", true},
      {{}, "no such file", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeFdExhaustion(c.error, c.text), c.exhausted) << c.text << c.error;
}

}  // namespace
}  // namespace ql
