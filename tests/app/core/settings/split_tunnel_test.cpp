/*
 * Checks how the split tunnel configuration is read from and written to its JSON text. The reading
 * tests put raw text under the key and expect either a configuration or one of two kinds of error.
 * The writing test compares the exact text and then reads it back from a reopened store. The last
 * test needs no store and looks at the value type alone: its text form, hash and comparison.
 */
#include "app/core/settings/setting_list.h"
#include "app/core/storage/storage_error.h"
#include "tests/app/core/settings/repository_fixture.h"

namespace ql {
namespace {

using test::wait;

class SplitTunnelReadTest : public test::RepositoryTest {};

TEST_F(SplitTunnelReadTest, ReadTable) {
  // "format" stands for text that is not JSON or an unknown mode name, "type" for valid JSON of
  // the wrong kind.
  enum class Fails { no, format, type };
  struct Case {
    std::string text;
    std::optional<SplitTunnelConfig> expected;  // nothing: the read fails
    Fails fails = Fails::no;
  };
  using M = SplitTunnelMode;
  // Empty text, missing fields and null fields give the defaults, and unknown fields are ignored.
  // Repeated packages are kept, mode names are case-sensitive, and 1 is not accepted for true. A
  // null inside the object is fine, but null as the whole text is a type error.
  const std::vector<Case> cases = {
      {"", SplitTunnelConfig{}},
      {"{}", SplitTunnelConfig{}},
      {R"({"enabled":true,"packages":["a.exe","a.exe"]})", SplitTunnelConfig{true, M::exclude, {"a.exe", "a.exe"}}},
      {R"({"enabled":null,"mode":null,"packages":null,"extra":1})", SplitTunnelConfig{}},
      {R"({"enabled":false,"mode":"include","packages":[]})", SplitTunnelConfig{false, M::include, {}}},
      {R"({"mode":"Exclude"})", std::nullopt, Fails::format},
      {R"({"mode":"other"})", std::nullopt, Fails::format},
      {R"({"mode":1})", std::nullopt, Fails::type},
      {R"({"enabled":"true"})", std::nullopt, Fails::type},
      {R"({"enabled":1})", std::nullopt, Fails::type},
      {R"({"packages":"a.exe"})", std::nullopt, Fails::type},
      {R"({"packages":["a.exe",2]})", std::nullopt, Fails::type},
      {"[]", std::nullopt, Fails::type},
      {"null", std::nullopt, Fails::type},
      {"{broken", std::nullopt, Fails::format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Stored as plain text, since setSplitTunnel() takes a finished configuration and could not
    // express the malformed cases.
    wait(repo->setString(settings::kSplitTunnel.key, c.text));
    if (c.expected) {
      EXPECT_EQ(repo->getSplitTunnel(), *c.expected);
    } else if (c.fails == Fails::format) {
      EXPECT_THROW(repo->getSplitTunnel(), FormatError);
    } else {
      EXPECT_THROW(repo->getSplitTunnel(), TypeError);
    }
  }
}

TEST_F(SplitTunnelReadTest, AbsentKeyIsTheDefault) {
  // The three values are spelled out because a comparison with SplitTunnelConfig{} would not show
  // what the defaults are.
  EXPECT_EQ(repo->getSplitTunnel(), SplitTunnelConfig(false, SplitTunnelMode::exclude, {}));
}

TEST_F(SplitTunnelReadTest, WritesFieldsInOrderAndReadsBack) {
  // The path holds single backslashes in memory; the JSON text expected below has them doubled by
  // escaping.
  const SplitTunnelConfig c{true, SplitTunnelMode::include, {"C:\\Apps\\x.exe", "y.exe"}};
  wait(repo->setSplitTunnel(c));
  EXPECT_EQ(repo->getString(settings::kSplitTunnel.key),
            R"({"enabled":true,"mode":"include","packages":["C:\\Apps\\x.exe","y.exe"]})");
  open();
  EXPECT_EQ(repo->getSplitTunnel(), c);
}

TEST(SplitTunnelConfigTest, DiagnosticTextAndHash) {
  const SplitTunnelConfig a{true, SplitTunnelMode::exclude, {"a", "b"}};
  EXPECT_EQ(a.toString(), "SplitTunnelConfig(enabled: true, mode: SplitTunnelMode.exclude, packages: [a, b])");
  EXPECT_EQ(toString(SplitTunnelMode::include), "SplitTunnelMode.include");
  const SplitTunnelConfig same{true, SplitTunnelMode::exclude, {"a", "b"}};
  // Equal configurations must hash alike, or lookups in unordered containers would miss them.
  EXPECT_EQ(std::hash<SplitTunnelConfig>{}(a), std::hash<SplitTunnelConfig>{}(same));
  // The order of packages is part of the value, so the same two names swapped compare as
  // different.
  EXPECT_NE(a, a.withPackages({"b", "a"}));
  EXPECT_NE(a, a.withMode(SplitTunnelMode::include));
}

}  // namespace
}  // namespace ql
