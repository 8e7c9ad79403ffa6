#include "app/features/servers/server_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

Server wg(const std::string& id, const std::string& name) {
  return Server::wireGuard({.id = id, .name = name, .address = "h", .port = 1});
}
Server vless(const std::string& id, const std::string& name) {
  return Server::vless({.id = id, .name = name, .address = "h", .port = 1});
}

TEST(ServerPicker, ButtonLabel) {
  const std::vector<Server> servers = {vless("s1", "Amsterdam")};
  struct Case {
    std::optional<std::string> value;
    PickerText expected;
  };
  const std::vector<Case> cases = {
      {"__direct__", {"routingBypassVpn", ""}},
      {"__group__:Finland", {"", "Finland"}},
      {"__group__:", {"", ""}},
      {"__auto_all__", {"", "Авто (все)"}},
      {"__auto_ru__", {"", "Авто (российские)"}},
      {"__auto_foreign__", {"", "Авто (иностранные)"}},
      {"__auto__", {"", "Авто (иностранные)"}},
      {"s1", {"", "Amsterdam"}},
      {"deleted", {"routingSelectCountry", ""}},
      {std::nullopt, {"routingSelectCountry", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    EXPECT_EQ(pickerLabel(c.value, servers), c.expected);
  }
}

// One line per entry: "#key" a header; "value" a choice or server row, with
// "*" when marked, and " ~tone" / " !note" / " +bold" where they apply.
std::vector<std::string> shape(const std::vector<PickerEntry>& entries) {
  static const char* const kTones[] = {"", "unreachable", "hub", "domestic", "accent"};
  std::vector<std::string> out;
  for (const PickerEntry& e : entries) {
    if (e.kind == PickerEntry::Kind::header) {
      out.push_back("#" + e.title.key.toStdString());
      continue;
    }
    std::string line = e.value + (e.selected ? "*" : "");
    if (e.tone != PickerTone::normal) line += std::string(" ~") + kTones[int(e.tone)];
    if (!e.note.key.isEmpty()) line += " !" + e.note.key.toStdString();
    if (!e.subtitle.key.isEmpty() && e.kind == PickerEntry::Kind::choice && e.value.starts_with("__group__"))
      line += " !" + e.subtitle.key.toStdString();
    if (e.bold) line += " +bold";
    out.push_back(line);
  }
  return out;
}

const std::vector<std::string> kChoices = {"__direct__", "__auto_all__", "__auto_foreign__", "__auto_ru__ ~domestic"};

std::vector<std::string> withChoices(std::vector<std::string> rest, std::vector<std::string> choices = kChoices) {
  choices.insert(choices.end(), rest.begin(), rest.end());
  return choices;
}

TEST(ServerPicker, Sections) {
  struct Case {
    const char* what;
    ServerPickerInputs in;
    std::vector<std::string> expected;
  };
  const std::vector<Server> fleet = {vless("b", "b"),          vless("A", "A"),          vless("g1", "x-germany"),
                                     vless("f1", "z-finland"), vless("f2", "a-finland"), vless("r1", "Moscow"),
                                     vless("by", "Bypass")};
  const std::map<std::string, std::string> groups = {{"g1", "germany"}, {"f1", "Finland"}, {"f2", " Finland "}};
  std::vector<Case> cases;
  {
    ServerPickerInputs in;
    in.servers = fleet;
    in.groups = groups;
    in.domesticIds = {"r1", "by"};
    in.bypassIds = {"by"};
    in.showBypass = true;
    cases.push_back({"names and countries in name order; bypass beats domestic", in,
                     withChoices({"#serversTitle", "A", "b", "#routingCountries", "__group__:Finland ~accent +bold",
                                  "__group__:germany ~accent +bold", "#routingRussianServers", "r1 ~domestic",
                                  "#routingBypassBlocking", "by ~domestic"})});
    in.showBypass = false;
    cases.push_back({"bypass servers only under show bypass, and never among the domestic ones", in,
                     withChoices({"#serversTitle", "A", "b", "#routingCountries", "__group__:Finland ~accent +bold",
                                  "__group__:germany ~accent +bold", "#routingRussianServers", "r1 ~domestic"})});
    in.showServers = false;
    in.showBypass = true;
    cases.push_back({"show servers off: the user's own servers, countries and bypass servers stay", in,
                     withChoices({"#serversTitle", "A", "b", "#routingCountries", "__group__:Finland ~accent +bold",
                                  "__group__:germany ~accent +bold", "#routingRussianServers", "r1 ~domestic",
                                  "#routingBypassBlocking", "by ~domestic"})});
  }
  {
    ServerPickerInputs in;
    in.servers = {vless("managed-1", "Service NL"), vless("managed-ru", "Service RU"), vless("own", "Frankfurt DE"),
                  vless("managed-g", "Service FI")};
    in.groups = {{"managed-g", "Finland"}};
    in.domesticIds = {"managed-ru"};
    in.showServers = false;
    cases.push_back({"show servers off: the service's single servers are not offered, an imported one is", in,
                     withChoices({"#serversTitle", "own", "#routingCountries", "__group__:Finland ~accent +bold"})});
    in.showServers = true;
    cases.push_back(
        {"show servers on: every server is offered", in,
         withChoices({"#serversTitle", "own", "managed-1", "#routingCountries", "__group__:Finland ~accent +bold",
                      "#routingRussianServers", "managed-ru ~domestic"})});
  }
  {
    ServerPickerInputs in;
    in.servers = {wg("hub", "Hub"), wg("managed-7", "Service WG"), wg("dead", "Dead hub"), vless("g", "G")};
    in.groups = {{"g", "Gone"}};
    in.unreachable = {"dead", "g"};
    in.value = "__group__:Gone";
    cases.push_back({"unreachable wins over the personal hub; a dead country is greyed and still offered", in,
                     withChoices({"#serversTitle", "dead ~unreachable !routingNoInternetFromNetwork",
                                  "hub ~hub !routingLegacyWgCenter", "managed-7", "#routingCountries",
                                  "__group__:Gone* ~unreachable !routingNoInternetFromNetwork +bold"})});
  }
  {
    ServerPickerInputs in;
    in.servers = {vless("s", "S")};
    in.value = "__auto__";
    cases.push_back({"\"__auto__\" marks no choice", in, withChoices({"#serversTitle", "s"})});
    in.value = "__auto_ru__";
    cases.push_back({"an automatic choice is marked", in,
                     withChoices({"#serversTitle", "s"},
                                 {"__direct__", "__auto_all__", "__auto_foreign__", "__auto_ru__* ~domestic"})});
    in.value = "s";
    cases.push_back({"a server is marked", in, withChoices({"#serversTitle", "s*"})});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shape(pickerSections(c.in)), c.expected);
  }
}

TEST(ServerPicker, ByNameIgnoresCase) {
  EXPECT_TRUE(byName("A", "b"));
  EXPECT_TRUE(byName("Finland", "germany"));
  EXPECT_FALSE(byName("germany", "Finland"));
  EXPECT_FALSE(byName("a", "A"));
}

}  // namespace
}  // namespace ql
