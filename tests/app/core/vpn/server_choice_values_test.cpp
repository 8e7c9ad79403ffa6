/*
 * Checks how a stored server choice is understood: as an automatic mode, a group, a plain server
 * id or nothing at all. The first two tests classify the text alone. The third also compares a
 * choice with the servers on offer and their groups, to tell whether it can still be used. The
 * last test is separate from these and checks that the seeded random source repeats its sequence
 * and respects its bound.
 */
#include "app/core/vpn/server_choice_values.h"

#include "app/core/util/random_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ql {
namespace {

using Opt = std::optional<std::string>;

TEST(ServerChoiceValues, RecognisesAutomaticAndGroupChoices) {
  struct Case {
    Opt value;
    bool isAuto, isGroup;
    Opt group;
  };
  // The automatic choices are exact, case-sensitive values, so "__auto_de__" and "__AUTO__" are
  // not among them. A group needs the prefix with its colon. "__group__:" is therefore a group
  // with an empty name, which differs from having no group.
  const Case cases[] = {
      {"__auto__", true, false, std::nullopt},
      {"__auto_all__", true, false, std::nullopt},
      {"__auto_foreign__", true, false, std::nullopt},
      {"__auto_ru__", true, false, std::nullopt},
      {"__auto_de__", false, false, std::nullopt},
      {"__AUTO__", false, false, std::nullopt},
      {"__direct__", false, false, std::nullopt},
      {"managed-7", false, false, std::nullopt},
      {std::nullopt, false, false, std::nullopt},
      {"", false, false, std::nullopt},
      {"__group__:Europe", false, true, "Europe"},
      {"__group__: Europe ", false, true, " Europe "},  // kept as written
      {"__group__:", false, true, ""},
      {"__group__:a:b", false, true, "a:b"},  // only the prefix is cut
      {"__group__", false, false, std::nullopt},
      {"__groupEurope", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    EXPECT_EQ(isAutoServerId(c.value), c.isAuto);
    EXPECT_EQ(isGroupServerId(c.value), c.isGroup);
    EXPECT_EQ(isAutoOrGroupServerId(c.value), c.isAuto || c.isGroup);
    EXPECT_EQ(groupOfServerId(c.value), c.group);
  }
}

TEST(ServerChoiceValues, ScopeOfAChoice) {
  EXPECT_EQ(autoScopeOfChoice("__auto_all__"), AutoScope::all);
  EXPECT_EQ(autoScopeOfChoice("__auto_ru__"), AutoScope::russia);
  // Foreign is the fallback scope: it also applies to groups, single servers, the direct choice
  // and no choice.
  for (const Opt v :
       {Opt("__auto__"), Opt("__auto_foreign__"), Opt("__group__:x"), Opt("srv"), Opt("__direct__"), Opt()}) {
    EXPECT_EQ(autoScopeOfChoice(v), AutoScope::foreign) << v.value_or("(none)");
  }
  EXPECT_EQ(toString(AutoScope::russia), "AutoScope.russia");
}

TEST(ServerChoiceValues, UnavailableManagedSelection) {
  // The two collections overlap only in managed-1. managed-2 is offered without a group, while
  // managed-9 and own have groups but are not offered, so a group counts as available only through
  // an offered member.
  const std::set<std::string> offered{"managed-1", "managed-2"};
  const std::map<std::string, std::string> groups{{"managed-1", "Europe"}, {"managed-9", "Asia"}, {"own", "Home"}};
  struct Case {
    Opt selected;
    bool unavailable;
  };
  const Case cases[] = {
      {std::nullopt, false},       {"managed-1", false},
      {"managed-3", true},                                       // no longer offered
      {"managed-", true},          {"__group__:Europe", false},  // managed-1 is offered and in Europe
      {"__group__:Asia", true},                                  // only managed-9 is in Asia, and it is not offered
      {"__group__:Home", true},                                  // a group of a server the service does not offer
      {"__group__:europe", true},                                // names compare exactly
      {"__group__:", true},        {"own", false},               // a fixed server of the user's own
      {"__auto_foreign__", false}, {"__auto__", false},
      {"__direct__", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isUnavailableManagedSelection(c.selected, offered, groups), c.unavailable)
        << c.selected.value_or("(none)");
  }
  // With nothing on offer, even managed-1 becomes unavailable, although it still has a group.
  EXPECT_TRUE(isUnavailableManagedSelection("managed-1", {}, groups));
}

TEST(SeededRandom, OneSeedGivesOneSequenceWithinTheBound) {
  SeededRandom a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 200; ++i) {
    // The bounds run from 1 to 1394 in steps of 7. Both generators with seed 42 must be called in
    // step and with the same bound for their values to agree.
    const std::uint64_t bound = 1 + static_cast<std::uint64_t>(i) * 7;
    const auto x = a.below(bound);
    EXPECT_LT(x, bound);
    EXPECT_EQ(x, b.below(bound));
    // Different seeds may agree on single draws, above all at bound 1 where 0 is the only value,
    // so one difference in 200 is enough.
    differs = differs || x != c.below(bound);
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(a.below(1), 0u);
  // A bound of 0 leaves no valid value; the result is defined as 0.
  EXPECT_EQ(a.below(0), 0u);
}

}  // namespace
}  // namespace ql
