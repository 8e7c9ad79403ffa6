#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ql::l10n {

// The catalogue's languages, in the order of the generated classes.
inline const std::vector<std::string> kLanguages = {"ar", "be", "de", "en", "es", "fr", "it", "ja",
                                                    "kk", "ko", "pt", "ru", "tr", "uk", "zh"};
// English and Russian come with each message in the area files; every other
// language has one file per area.
inline const std::vector<std::string> kAreaLanguages = {"en", "ru"};
// Plural categories of the Unicode CLDR; "other" is required in every plural text.
inline const std::vector<std::string> kPluralCategories = {"zero", "one", "two", "few", "many", "other"};

enum class PlaceholderKind { integer, text, value };

struct Placeholder {
  std::string name;
  PlaceholderKind kind = PlaceholderKind::text;
};

// A literal piece of text or the name of a placeholder.
struct Piece {
  bool placeholder = false;
  std::string text;
};
using Pieces = std::vector<Piece>;
// category -> pieces, in the order of kPluralCategories.
using PluralForms = std::map<std::string, Pieces>;
using Text = std::variant<Pieces, PluralForms>;

struct Message {
  std::string key;
  std::string file;  // the area file that declares it
  std::string area;  // that file's name without ".json"
  std::vector<Placeholder> placeholders;
  std::optional<std::string> plural;  // the integer placeholder that picks the form
  std::map<std::string, Text> texts;  // language -> text
};

struct Catalogue {
  std::vector<Message> messages;  // sorted by key
  // Languages whose file is marked incomplete, with the keys English stands in for.
  std::map<std::string, std::vector<std::string>> standIns;
};

// Every problem found, one line each; empty when the data is sound.
struct Problems {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  bool empty() const { return lines.empty(); }
};

// Reads the area files (messages/<area>.json: messages with English and
// Russian) and the language files (languages/<area>/<code>.json: the further
// languages' texts of that area's messages), and checks that every message
// has a sound text in every language, given once and in its area's file.
Catalogue loadCatalogue(const std::vector<std::string>& files, Problems& problems);

// Splits a text with {name} placeholders ("{{" and "}}" stand for braces).
// Returns nothing and adds a problem when the text is malformed.
std::optional<Pieces> parseTemplate(const std::string& text, const std::string& where, Problems& problems);

}  // namespace ql::l10n
