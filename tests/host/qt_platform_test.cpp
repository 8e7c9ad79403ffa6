// Which Qt platform the host asks for before Qt starts.
#include "host/application/host_main.h"

#include <gtest/gtest.h>

namespace ql::host {
namespace {

TEST(QtPlatformTest, X11WhereBothWindowSystemsAreOffered) {
  struct Case {
    const char *qpa, *display, *wayland;
    std::optional<std::string> expected;
  } cases[] = {
      // A Wayland session with XWayland: the buttons need X11 to be placed
      // and kept on top.
      {nullptr, ":0", "wayland-0", "xcb"},
      {"", ":0", "wayland-0", "xcb"},
      // The user's choice (and the tests') stands.
      {"wayland", ":0", "wayland-0", std::nullopt},
      {"offscreen", ":0", "wayland-0", std::nullopt},
      // Only one of them: Qt finds it by itself.
      {nullptr, ":0", nullptr, std::nullopt},
      {nullptr, nullptr, "wayland-0", std::nullopt},
      {nullptr, "", "wayland-0", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreferredQtPlatform(c.qpa, c.display, c.wayland), c.expected)
        << (c.qpa ? c.qpa : "-") << " " << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
  }
}

}  // namespace
}  // namespace ql::host
