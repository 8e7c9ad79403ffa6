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

// Two area files with one file per further language each, and an area with
// no messages yet; all sound.
struct DataSet {
  // messages/area.json and languages/area/<code>.json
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
  // messages/more.json and languages/more/<code>.json
  Json more = Json::parse(R"({"messages": [{"key": "bye", "en": "Bye", "ru": "Пока"}]})");
  std::map<std::string, Json> moreLanguages;
  // Further files by path below the data folder.
  std::map<std::string, Json> extra = {{"messages/empty.json", Json::parse(R"({"messages": []})")}};

  DataSet() {
    for (const auto& lang : kFurther) {
      languages[lang] = Json{{"language", lang},
                             {"messages",
                              {{"greet", "[" + lang + "] {name}"},
                               {"items", {{"other", "{count} [" + lang + "]"}}},
                               {"braces", "{{" + lang + "}}"}}}};
      moreLanguages[lang] = Json{{"language", lang}, {"messages", {{"bye", "[" + lang + "] bye"}}}};
    }
  }
};

class GeneratorTest : public ::testing::Test {
 protected:
  test::ProgramResult run(const DataSet& data) {
    std::vector<std::string> args = {"--out", out()};
    auto write = [&](const std::string& name, const Json& doc) {
      const fs::path path = fs::path(dir_.path().toStdString()) / "data" / name;
      fs::create_directories(path.parent_path());
      std::ofstream(path) << doc.dump(2);
      args.push_back(path.string());
    };
    write("messages/area.json", data.area);
    for (const auto& [lang, doc] : data.languages) write("languages/area/" + lang + ".json", doc);
    write("messages/more.json", data.more);
    for (const auto& [lang, doc] : data.moreLanguages) write("languages/more/" + lang + ".json", doc);
    for (const auto& [name, doc] : data.extra) write(name, doc);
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
  EXPECT_NE(header.find("virtual QString bye() const = 0;"), std::string::npos);
  EXPECT_NE(header.find("class AppLocalizationsZh final"), std::string::npos);
  // The views' texts object: properties for plain messages, calls for the rest.
  std::ifstream textsIn(fs::path(out()) / "app_texts.h");
  const std::string texts((std::istreambuf_iterator<char>(textsIn)), {});
  EXPECT_NE(texts.find("Q_PROPERTY(QString braces READ braces NOTIFY changed)"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Q_INVOKABLE QString items(qint64 count) const"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("Q_PROPERTY(QString items"), std::string::npos) << texts;
  // The QML singleton over it: properties for plain messages; functions that
  // read the language before the call, so a binding calling one follows it.
  std::ifstream qmlIn(fs::path(out()) / "Texts.qml");
  const std::string qml((std::istreambuf_iterator<char>(qmlIn)), {});
  EXPECT_NE(qml.find("pragma Singleton"), std::string::npos) << qml;
  EXPECT_NE(qml.find("readonly property string braces: catalogue.braces"), std::string::npos) << qml;
  EXPECT_NE(
      qml.find("function items(a0: real): string { void catalogue.catalogueLanguage; return catalogue.items(a0) }"),
      std::string::npos)
      << qml;
  EXPECT_NE(qml.find("function greet(a0: string): string"), std::string::npos) << qml;
  EXPECT_EQ(qml.find("property string items"), std::string::npos) << qml;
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
       {"area/de.json", "\"greet\"", "has no de text"}},
      {"Russian lacks a message",
       [](DataSet& d) { d.area["messages"][0].erase("ru"); },
       {"messages/area.json", "\"greet\"", "has no \"ru\" text"}},
      {"a placeholder is misspelt",
       [](DataSet& d) { d.languages["fr"]["messages"]["greet"] = "Bonjour, {nom} !"; },
       {"area/fr.json", "\"greet\" (fr)", "placeholders do not match", "undeclared {nom}", "missing {name}"}},
      {"a placeholder is left out",
       [](DataSet& d) { d.area["messages"][0]["en"] = "Hello!"; },
       {"messages/area.json", "\"greet\" (en)", "missing {name}"}},
      {"no plural form uses the number",
       [](DataSet& d) {
         d.languages["ja"]["messages"]["items"] = {{"other", "items"}};
       },
       {"area/ja.json", "\"items\" (ja)", "missing {count}"}},
      {"an unknown plural category",
       [](DataSet& d) { d.languages["uk"]["messages"]["items"]["several"] = "{count} x"; },
       {"area/uk.json", "\"items\" (uk)", "unknown plural category \"several\""}},
      {"plural forms without other",
       [](DataSet& d) {
         d.languages["be"]["messages"]["items"] = {{"one", "{count} x"}};
       },
       {"area/be.json", "\"items\" (be)", "lack \"other\""}},
      {"a plain message given plural forms",
       [](DataSet& d) {
         d.languages["it"]["messages"]["greet"] = {{"other", "{name}"}};
       },
       {"area/it.json", "\"greet\" (it)", "must be a JSON string"}},
      {"a plural message given a plain text",
       [](DataSet& d) { d.languages["pt"]["messages"]["items"] = "{count} itens"; },
       {"area/pt.json", "\"items\" (pt)", "object of plural forms"}},
      {"a key no area declares",
       [](DataSet& d) { d.languages["es"]["messages"]["farewell"] = "Adiós"; },
       {"area/es.json", "\"farewell\"", "not declared"}},
      {"a key declared twice",
       [](DataSet& d) { d.area["messages"].push_back(d.area["messages"][2]); },
       {"messages/area.json", "\"braces\"", "declared twice"}},
      {"a key declared in two area files",
       [](DataSet& d) { d.more["messages"].push_back(d.area["messages"][0]); },
       {"more.json", "\"greet\"", "declared twice", "also in", "messages/area.json"}},
      {"a lone opening brace",
       [](DataSet& d) { d.languages["tr"]["messages"]["braces"] = "{ oops"; },
       {"area/tr.json", "\"braces\" (tr)", "opens no {placeholder}"}},
      {"a lone closing brace",
       [](DataSet& d) { d.languages["ko"]["messages"]["braces"] = "oops }"; },
       {"area/ko.json", "\"braces\" (ko)", "closes nothing"}},
      {"an unknown placeholder kind",
       [](DataSet& d) { d.area["messages"][0]["placeholders"][0]["kind"] = "string"; },
       {"messages/area.json", "\"greet\"", "integer, text or value"}},
      {"plural on a text placeholder",
       [](DataSet& d) { d.area["messages"][0]["plural"] = "name"; },
       {"messages/area.json", "\"greet\"", "integer placeholders"}},
      {"a language file missing",
       [](DataSet& d) { d.languages.erase("kk"); },
       {"no kk file for area \"area\"", "languages/area/kk.json"}},
      {"a key given in two files of one language",
       [](DataSet& d) { d.moreLanguages["de"]["messages"]["greet"] = "Hallo, {name}!"; },
       {"\"greet\" (de) is given in two files", "area/de.json", "more/de.json"}},
      {"a text in another area's file",
       [](DataSet& d) {
         d.languages["fr"]["messages"].erase("greet");
         d.moreLanguages["fr"]["messages"]["greet"] = "Bonjour, {name} !";
       },
       {"more/fr.json", "\"greet\" belongs to area \"area\"", "languages/area/fr.json"}},
      {"a language file in no area's folder",
       [](DataSet& d) {
         d.extra["languages/de.json"] = Json{{"language", "de"}, {"messages", Json::object()}};
       },
       {"languages/de.json", "lies in no area's folder"}},
      {"a second file for a language in one area",
       [](DataSet& d) { d.extra["languages/more/de-copy.json"] = d.moreLanguages["de"]; },
       {"de-copy.json", "a second de file for area \"more\""}},
      {"two area files of one name",
       [](DataSet& d) { d.extra["elsewhere/more.json"] = d.more; },
       {"elsewhere/more.json", "a second area file named \"more\""}},
      {"a file for a language outside the catalogue",
       [](DataSet& d) {
         d.languages["pl"] = Json{{"language", "pl"}, {"messages", Json::object()}};
       },
       {"area/pl.json", "\"language\" must be one of"}},
      {"a key that is no C++ name",
       [](DataSet& d) { d.area["messages"][2]["key"] = "two words"; },
       {"messages/area.json", "\"two words\"", "lowerCamelCase"}},
      {"a key the views' texts object already has",
       [](DataSet& d) {
         d.area["messages"][2]["key"] = "deleteLater";
         for (auto& [lang, doc] : d.languages) {
           doc["messages"]["deleteLater"] = doc["messages"]["braces"];
           doc["messages"].erase("braces");
         }
       },
       {"messages/area.json", "deleteLater", "member of the views' texts object"}},
      {"a key QML takes for a signal handler",
       [](DataSet& d) {
         d.area["messages"][2]["key"] = "onBraces";
         for (auto& [lang, doc] : d.languages) {
           doc["messages"]["onBraces"] = doc["messages"]["braces"];
           doc["messages"].erase("braces");
         }
       },
       {"messages/area.json", "onBraces", "signal handler"}},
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
  EXPECT_NE(r.output.find("area/de.json"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\"lots\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 problem(s)"), std::string::npos) << r.output;
}

// A language still being translated may lack messages only when the file
// that should hold them says so; English stands in and the run names what is
// missing.
TEST_F(GeneratorTest, AnIncompleteLanguageMustBeMarked) {
  DataSet data;
  data.languages["ko"]["messages"].erase("items");
  EXPECT_EQ(run(data).exitCode, 1);
  // The mark counts for its own file only.
  data.moreLanguages["ko"]["incomplete"] = true;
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
