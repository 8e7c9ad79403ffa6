// The catalogue generator run as the build runs it, on small data sets: a
// sound set generates code; each kind of broken data stops it with a message
// that names the file, the message and the fault.
#include "tests/support/run_program.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace ql {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::vector<std::string> kFurther = {"ar", "be", "de", "es", "fr", "it", "ja",
                                           "kk", "ko", "pt", "tr", "uk", "zh"};

// One area file and one file per further language, all sound.
struct DataSet {
  Json area = Json::parse(R"({
    "messages": [
      {"key": "greet", "placeholders": [{"name": "name", "kind": "text"}],
       "en": "Hello, {name}!", "ru": "Привет, {name}!"},
      {"key": "items", "placeholders": [{"name": "count", "kind": "integer"}], "plural": "count",
       "en": {"one": "{count} item", "other": "{count} items"},
       "ru": {"one": "{count} объект", "few": "{count} объекта", "many": "{count} объектов", "other": "{count} объекта"}},
      {"key": "braces", "en": "{{literal}}", "ru": "{{буквально}}"}
    ]})");
  std::map<std::string, Json> languages;

  DataSet() {
    for (const auto& lang : kFurther) {
      languages[lang] = Json{{"language", lang},
                             {"messages",
                              {{"greet", "[" + lang + "] {name}"},
                               {"items", {{"other", "{count} [" + lang + "]"}}},
                               {"braces", "{{" + lang + "}}"}}}};
    }
  }
};

class GeneratorTest : public ::testing::Test {
 protected:
  test::ProgramResult run(const DataSet& data) {
    std::vector<std::string> args = {"--out", out()};
    auto write = [&](const std::string& name, const Json& doc) {
      const fs::path path = fs::path(dir_.path().toStdString()) / name;
      std::ofstream(path) << doc.dump(2);
      args.push_back(path.string());
    };
    write("area.json", data.area);
    for (const auto& [lang, doc] : data.languages) write(lang + ".json", doc);
    return test::runBuiltProgram("ql_l10n_gen", args);
  }

  std::string out() const { return (fs::path(dir_.path().toStdString()) / "out").string(); }
  bool generated() const { return fs::exists(fs::path(out()) / "app_localizations.cpp"); }

  QTemporaryDir dir_;
};

TEST_F(GeneratorTest, SoundDataGeneratesTheCatalogue) {
  const auto r = run(DataSet());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(generated());
  std::ifstream in(fs::path(out()) / "app_localizations.h");
  const std::string header((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(header.find("virtual QString greet(const QString& name) const = 0;"), std::string::npos);
  EXPECT_NE(header.find("virtual QString items(qint64 count) const = 0;"), std::string::npos);
  EXPECT_NE(header.find("class AppLocalizationsZh final"), std::string::npos);
}

struct BrokenCase {
  const char* name;
  std::function<void(DataSet&)> breakIt;
  std::vector<std::string> expectedInMessage;
};

TEST_F(GeneratorTest, BrokenDataStopsTheBuildWithAClearMessage) {
  const BrokenCase cases[] = {
      {"a language lacks a message",
       [](DataSet& d) { d.languages["de"]["messages"].erase("greet"); },
       {"de.json", "\"greet\"", "has no de text"}},
      {"Russian lacks a message",
       [](DataSet& d) { d.area["messages"][0].erase("ru"); },
       {"area.json", "\"greet\"", "has no \"ru\" text"}},
      {"a placeholder is misspelt",
       [](DataSet& d) { d.languages["fr"]["messages"]["greet"] = "Bonjour, {nom} !"; },
       {"fr.json", "\"greet\" (fr)", "placeholders do not match", "undeclared {nom}", "missing {name}"}},
      {"a placeholder is left out",
       [](DataSet& d) { d.area["messages"][0]["en"] = "Hello!"; },
       {"area.json", "\"greet\" (en)", "missing {name}"}},
      {"no plural form uses the number",
       [](DataSet& d) {
         d.languages["ja"]["messages"]["items"] = {{"other", "items"}};
       },
       {"ja.json", "\"items\" (ja)", "missing {count}"}},
      {"an unknown plural category",
       [](DataSet& d) { d.languages["uk"]["messages"]["items"]["several"] = "{count} x"; },
       {"uk.json", "\"items\" (uk)", "unknown plural category \"several\""}},
      {"plural forms without other",
       [](DataSet& d) {
         d.languages["be"]["messages"]["items"] = {{"one", "{count} x"}};
       },
       {"be.json", "\"items\" (be)", "lack \"other\""}},
      {"a plain message given plural forms",
       [](DataSet& d) {
         d.languages["it"]["messages"]["greet"] = {{"other", "{name}"}};
       },
       {"it.json", "\"greet\" (it)", "must be a JSON string"}},
      {"a plural message given a plain text",
       [](DataSet& d) { d.languages["pt"]["messages"]["items"] = "{count} itens"; },
       {"pt.json", "\"items\" (pt)", "object of plural forms"}},
      {"a key no area declares",
       [](DataSet& d) { d.languages["es"]["messages"]["farewell"] = "Adiós"; },
       {"es.json", "\"farewell\"", "not declared"}},
      {"a key declared twice",
       [](DataSet& d) { d.area["messages"].push_back(d.area["messages"][2]); },
       {"area.json", "\"braces\"", "declared twice"}},
      {"a lone opening brace",
       [](DataSet& d) { d.languages["tr"]["messages"]["braces"] = "{ oops"; },
       {"tr.json", "\"braces\" (tr)", "opens no {placeholder}"}},
      {"a lone closing brace",
       [](DataSet& d) { d.languages["ko"]["messages"]["braces"] = "oops }"; },
       {"ko.json", "\"braces\" (ko)", "closes nothing"}},
      {"an unknown placeholder kind",
       [](DataSet& d) { d.area["messages"][0]["placeholders"][0]["kind"] = "string"; },
       {"area.json", "\"greet\"", "integer, text or value"}},
      {"plural on a text placeholder",
       [](DataSet& d) { d.area["messages"][0]["plural"] = "name"; },
       {"area.json", "\"greet\"", "integer placeholders"}},
      {"a language file missing", [](DataSet& d) { d.languages.erase("kk"); }, {"no language file for \"kk\""}},
      {"a file for a language outside the catalogue",
       [](DataSet& d) {
         d.languages["pl"] = Json{{"language", "pl"}, {"messages", Json::object()}};
       },
       {"pl.json", "\"language\" must be one of"}},
      {"a key that is no C++ name",
       [](DataSet& d) { d.area["messages"][2]["key"] = "two words"; },
       {"area.json", "\"two words\"", "lowerCamelCase"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataSet data;
    c.breakIt(data);
    fs::remove_all(out());
    const auto r = run(data);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_FALSE(generated()) << "code was generated from broken data";
    for (const auto& part : c.expectedInMessage) {
      EXPECT_NE(r.output.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << r.output;
    }
    EXPECT_NE(r.output.find("nothing was generated"), std::string::npos) << r.output;
  }
}

TEST_F(GeneratorTest, EveryProblemIsReportedInOneRun) {
  DataSet data;
  data.languages["de"]["messages"].erase("greet");
  data.languages["fr"]["messages"]["items"]["lots"] = "{count}";
  const auto r = run(data);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("de.json"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\"lots\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 problem(s)"), std::string::npos) << r.output;
}

// A language still being translated may lack messages only when its file says
// so; English stands in and the run names what is missing.
TEST_F(GeneratorTest, AnIncompleteLanguageMustBeMarked) {
  DataSet data;
  data.languages["ko"]["messages"].erase("items");
  EXPECT_EQ(run(data).exitCode, 1);

  data.languages["ko"]["incomplete"] = true;
  const auto r = run(data);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("ko is marked incomplete"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("items"), std::string::npos) << r.output;
  // Texts it has are still checked.
  data.languages["ko"]["messages"]["greet"] = "{nam}";
  EXPECT_EQ(run(data).exitCode, 1);
}

TEST_F(GeneratorTest, UnreadableInputAndBadUsage) {
  EXPECT_EQ(test::runBuiltProgram("ql_l10n_gen", {"--out", out()}).exitCode, 2);
  EXPECT_EQ(test::runBuiltProgram("ql_l10n_gen", {"--bogus", "x.json"}).exitCode, 2);
  const auto missing = test::runBuiltProgram("ql_l10n_gen", {"--out", out(), "/nonexistent/area.json"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("/nonexistent/area.json: cannot be read"), std::string::npos) << missing.output;
  const fs::path bad = fs::path(dir_.path().toStdString()) / "bad.json";
  std::ofstream(bad) << "{ not json";
  const auto parse = test::runBuiltProgram("ql_l10n_gen", {"--out", out(), bad.string()});
  EXPECT_EQ(parse.exitCode, 1);
  EXPECT_NE(parse.output.find("not valid JSON"), std::string::npos) << parse.output;
}

}  // namespace
}  // namespace ql
