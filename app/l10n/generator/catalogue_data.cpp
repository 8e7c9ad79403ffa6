#include "app/l10n/generator/catalogue_data.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace ql::l10n {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

bool isIdentifier(const std::string& s) {
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string joinNames(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "{" : ", {") + n + "}";
  return out.empty() ? "none" : out;
}

std::set<std::string> usedNames(const Pieces& pieces) {
  std::set<std::string> names;
  for (const auto& p : pieces) {
    if (p.placeholder) names.insert(p.text);
  }
  return names;
}

std::optional<Json> readJson(const std::string& path, Problems& problems) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problems.add(path + ": cannot be read");
    return std::nullopt;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  try {
    return Json::parse(buf.str());
  } catch (const Json::parse_error& e) {
    problems.add(path + ": not valid JSON: " + e.what());
    return std::nullopt;
  }
}

std::optional<PlaceholderKind> kindOf(const std::string& s) {
  if (s == "integer") return PlaceholderKind::integer;
  if (s == "text") return PlaceholderKind::text;
  if (s == "value") return PlaceholderKind::value;
  return std::nullopt;
}

// Reads one language's text of a message and checks it against the message's
// declaration. `where` names the place for problems.
std::optional<Text> readText(const Message& m, const std::string& lang, const Json& value, const std::string& where,
                             Problems& problems) {
  std::set<std::string> declared;
  for (const auto& p : m.placeholders) declared.insert(p.name);
  const std::string what = where + ": message \"" + m.key + "\" (" + lang + ")";

  auto checkNames = [&](const std::set<std::string>& used, bool mustUseAll, const std::string& form) {
    std::set<std::string> unknown, missing;
    for (const auto& n : used) {
      if (!declared.count(n)) unknown.insert(n);
    }
    if (mustUseAll) {
      for (const auto& n : declared) {
        if (!used.count(n)) missing.insert(n);
      }
    }
    if (unknown.empty() && missing.empty()) return true;
    std::string line = what + form + ": placeholders do not match the declared " + joinNames(declared) + ":";
    if (!unknown.empty()) line += " undeclared " + joinNames(unknown) + ";";
    if (!missing.empty()) line += " missing " + joinNames(missing) + ";";
    line.pop_back();
    problems.add(line);
    return false;
  };

  if (!m.plural) {
    if (!value.is_string()) {
      problems.add(what + ": the text must be a JSON string (only plural messages give forms)");
      return std::nullopt;
    }
    auto pieces = parseTemplate(value.get<std::string>(), what, problems);
    if (!pieces) return std::nullopt;
    if (!checkNames(usedNames(*pieces), true, "")) return std::nullopt;
    return Text(std::move(*pieces));
  }

  if (!value.is_object()) {
    problems.add(what +
                 ": a plural message needs an object of plural forms, for example {\"one\": ..., \"other\": ...}");
    return std::nullopt;
  }
  PluralForms forms;
  std::set<std::string> used;
  bool ok = true;
  for (const auto& [category, form] : value.items()) {
    if (!contains(kPluralCategories, category)) {
      problems.add(what + ": unknown plural category \"" + category +
                   "\" (the categories are zero, one, two, few, many and other)");
      ok = false;
      continue;
    }
    if (!form.is_string()) {
      problems.add(what + " form \"" + category + "\": the text must be a JSON string");
      ok = false;
      continue;
    }
    auto pieces = parseTemplate(form.get<std::string>(), what + " form \"" + category + "\"", problems);
    if (!pieces) {
      ok = false;
      continue;
    }
    const auto names = usedNames(*pieces);
    if (!checkNames(names, false, " form \"" + category + "\"")) ok = false;
    used.insert(names.begin(), names.end());
    forms[category] = std::move(*pieces);
  }
  if (!value.contains("other")) {
    problems.add(what + ": the plural forms lack \"other\", which every number without a form of its own uses");
    ok = false;
  }
  // A form may leave the number out (Arabic's zero, one and two forms are
  // words), but the message as a whole uses every placeholder.
  if (ok && !checkNames(used, true, " (all forms together)")) ok = false;
  if (!ok) return std::nullopt;
  return Text(std::move(forms));
}

void readAreaFile(const std::string& path, const std::string& area, const Json& doc, Catalogue& cat,
                  std::map<std::string, std::string>& keys, Problems& problems) {
  const Json& list = doc["messages"];
  if (!list.is_array()) {
    problems.add(path + ": \"messages\" must be an array of messages");
    return;
  }
  for (const auto& entry : list) {
    if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string()) {
      problems.add(path + ": every message needs a \"key\" text");
      continue;
    }
    Message m;
    m.key = entry["key"].get<std::string>();
    m.file = path;
    m.area = area;
    const std::string what = path + ": message \"" + m.key + "\"";
    if (!isIdentifier(m.key) || m.key == "localeName" || m.key == "of") {
      problems.add(what + ": a key is a lowerCamelCase name of letters and digits (and not localeName or of)");
      continue;
    }
    if (const auto [first, fresh] = keys.emplace(m.key, path); !fresh) {
      problems.add(what + ": declared twice (also in " + first->second + ")");
      continue;
    }
    for (const auto& [field, _] : entry.items()) {
      static const std::vector<std::string> known = {"key", "placeholders", "plural", "note", "en", "ru"};
      if (!contains(known, field)) problems.add(what + ": unknown field \"" + field + "\"");
    }
    bool ok = true;
    std::set<std::string> names;
    if (entry.contains("placeholders")) {
      if (!entry["placeholders"].is_array()) {
        problems.add(what + ": \"placeholders\" must be an array of {\"name\", \"kind\"}");
        ok = false;
      } else {
        for (const auto& p : entry["placeholders"]) {
          const bool shaped = p.is_object() && p.contains("name") && p["name"].is_string() && p.contains("kind") &&
                              p["kind"].is_string();
          const auto kind = shaped ? kindOf(p["kind"].get<std::string>()) : std::nullopt;
          if (!kind) {
            problems.add(what + ": a placeholder needs a \"name\" and a \"kind\" of integer, text or value");
            ok = false;
            continue;
          }
          const auto name = p["name"].get<std::string>();
          if (!isIdentifier(name) || !names.insert(name).second) {
            problems.add(what + ": placeholder name \"" + name + "\" is not a lowerCamelCase name or is repeated");
            ok = false;
            continue;
          }
          m.placeholders.push_back({name, *kind});
        }
      }
    }
    if (entry.contains("plural")) {
      const auto& pl = entry["plural"];
      auto it = pl.is_string() ? std::find_if(m.placeholders.begin(), m.placeholders.end(),
                                              [&](const Placeholder& p) { return p.name == pl.get<std::string>(); })
                               : m.placeholders.end();
      if (it == m.placeholders.end() || it->kind != PlaceholderKind::integer) {
        problems.add(what + ": \"plural\" must name one of its integer placeholders");
        ok = false;
      } else {
        m.plural = it->name;
      }
    }
    if (!ok) continue;
    for (const auto& lang : kAreaLanguages) {
      if (!entry.contains(lang)) {
        problems.add(what + ": has no \"" + lang + "\" text");
        continue;
      }
      if (auto text = readText(m, lang, entry[lang], path, problems)) m.texts[lang] = std::move(*text);
    }
    cat.messages.push_back(std::move(m));
  }
}

}  // namespace

std::optional<Pieces> parseTemplate(const std::string& text, const std::string& where, Problems& problems) {
  Pieces pieces;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) pieces.push_back({false, std::exchange(literal, {})});
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      literal += '{';
      ++i;
    } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
      literal += '}';
      ++i;
    } else if (c == '{') {
      const auto end = text.find('}', i);
      const std::string name = end == std::string::npos ? std::string() : text.substr(i + 1, end - i - 1);
      if (!isIdentifier(name)) {
        problems.add(where + ": a \"{\" that opens no {placeholder} (write \"{{\" for a brace) in: " + text);
        return std::nullopt;
      }
      flush();
      pieces.push_back({true, name});
      i = end;
    } else if (c == '}') {
      problems.add(where + ": a \"}\" that closes nothing (write \"}}\" for a brace) in: " + text);
      return std::nullopt;
    } else {
      literal += c;
    }
  }
  flush();
  return pieces;
}

Catalogue loadCatalogue(const std::vector<std::string>& files, Problems& problems) {
  Catalogue cat;
  std::map<std::string, std::string> keys;       // key -> the area file that declares it
  std::map<std::string, std::string> areaFiles;  // area name -> its file
  std::vector<std::pair<std::string, Json>> languageFiles;
  for (const auto& path : files) {
    auto doc = readJson(path, problems);
    if (!doc) continue;
    if (doc->is_object() && doc->contains("messages") && !doc->contains("language")) {
      const std::string area = fs::path(path).stem().string();
      if (const auto [it, fresh] = areaFiles.emplace(area, path); !fresh) {
        problems.add(path + ": a second area file named \"" + area + "\" (the first is " + it->second + ")");
        continue;
      }
      readAreaFile(path, area, *doc, cat, keys, problems);
    } else if (doc->is_object() && doc->contains("language")) {
      languageFiles.emplace_back(path, std::move(*doc));
    } else {
      problems.add(path + ": neither an area file ({\"messages\": [...]}) nor a language file ({\"language\": ...})");
    }
  }
  std::sort(cat.messages.begin(), cat.messages.end(), [](const Message& a, const Message& b) { return a.key < b.key; });

  // A language's texts are split by area like the messages: the texts of
  // messages/<area>.json in language xx are languages/<area>/xx.json. Each
  // text is given once, in the file of its message's area.
  struct LanguageFile {
    std::string path;
    const Json* texts = nullptr;
    bool incomplete = false;
  };
  std::map<std::pair<std::string, std::string>, LanguageFile> byAreaAndLanguage;
  std::map<std::pair<std::string, std::string>, std::vector<const LanguageFile*>> givenIn;  // (language, key)
  for (auto& [path, doc] : languageFiles) {
    const Json& langField = doc["language"];
    const std::string lang = langField.is_string() ? langField.get<std::string>() : std::string();
    if (!contains(kLanguages, lang) || contains(kAreaLanguages, lang)) {
      problems.add(path + ": \"language\" must be one of the catalogue's languages other than en and ru, not \"" +
                   lang + "\"");
      continue;
    }
    const std::string area = fs::path(path).parent_path().filename().string();
    if (!areaFiles.count(area)) {
      problems.add(path + ": lies in no area's folder: the " + lang +
                   " texts of the messages of messages/<area>.json go to languages/<area>/" + lang +
                   ".json, and there is no area file named \"" + area + "\"");
      continue;
    }
    const Json& texts = doc["messages"];
    if (!texts.is_object()) {
      problems.add(path + ": \"messages\" must be an object of key -> text");
      continue;
    }
    const auto [it, fresh] = byAreaAndLanguage.emplace(std::pair(area, lang), LanguageFile{path, &texts});
    if (!fresh) {
      problems.add(path + ": a second " + lang + " file for area \"" + area + "\" (the first is " + it->second.path +
                   ")");
      continue;
    }
    it->second.incomplete = doc.value("incomplete", false);
    for (const auto& [key, _] : texts.items()) {
      if (!keys.count(key)) {
        problems.add(path + ": message \"" + key + "\" is not declared in any area file");
      } else {
        givenIn[{lang, key}].push_back(&it->second);
      }
    }
  }

  std::set<std::pair<std::string, std::string>> missingFiles;
  for (auto& m : cat.messages) {
    for (const auto& lang : kLanguages) {
      if (contains(kAreaLanguages, lang)) continue;
      const auto given = givenIn.find({lang, m.key});
      if (given != givenIn.end() && given->second.size() > 1) {
        std::string line = "message \"" + m.key + "\" (" + lang + ") is given in two files: ";
        for (size_t i = 0; i < given->second.size(); ++i) line += (i ? " and " : "") + given->second[i]->path;
        problems.add(line + " (its text belongs in languages/" + m.area + "/" + lang + ".json only)");
        continue;
      }
      const auto own = byAreaAndLanguage.find({m.area, lang});
      if (given != givenIn.end()) {
        const LanguageFile& file = *given->second.front();
        if (own == byAreaAndLanguage.end() || &own->second != &file) {
          problems.add(file.path + ": message \"" + m.key + "\" belongs to area \"" + m.area +
                       "\": its text goes to languages/" + m.area + "/" + lang + ".json");
          continue;
        }
        if (auto text = readText(m, lang, (*file.texts)[m.key], file.path, problems)) m.texts[lang] = std::move(*text);
        continue;
      }
      if (own == byAreaAndLanguage.end()) {
        // One line per missing file rather than one per message.
        if (missingFiles.insert({m.area, lang}).second) {
          problems.add("no " + lang + " file for area \"" + m.area + "\" among the inputs (expected: languages/" +
                       m.area + "/" + lang + ".json)");
        }
      } else if (own->second.incomplete) {
        cat.standIns[lang].push_back(m.key);
      } else {
        problems.add(own->second.path + ": message \"" + m.key + "\" has no " + lang +
                     " text (a file still being translated says \"incomplete\": true)");
      }
    }
  }
  return cat;
}

}  // namespace ql::l10n
