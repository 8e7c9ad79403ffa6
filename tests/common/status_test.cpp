#include "common/status.h"

#include <gtest/gtest.h>

#include <string>

namespace ql {
namespace {

TEST(Status, OnlyAnEmptyTextFromTheOlderFormIsSuccess) {
  struct Case {
    const char* name;
    Status status;
    bool ok;
    std::string error;
  } cases[] = {
      {"default", Status(), true, ""},
      {"failure", Status::failure("boot_profile_write_failed"), false, "boot_profile_write_failed"},
      {"failure without a text", Status::failure(""), false, Status::kUnknownError},
      {"older form, empty", Status::fromErrorText(""), true, ""},
      {"older form, text", Status::fromErrorText("ERR text\nwith a line"), false, "ERR text\nwith a line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status.ok(), c.ok);
    EXPECT_EQ(c.status.error(), c.error);
  }
  EXPECT_EQ(Status::failure("a"), Status::fromErrorText("a"));
  EXPECT_NE(Status::failure("a"), Status::failure("b"));
  EXPECT_EQ(Status(), Status::fromErrorText(""));
}

}  // namespace
}  // namespace ql
