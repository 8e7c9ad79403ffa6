#pragma once

// The catalogue's data files as the tests read them, independently of the
// generator: the expected texts come from here.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace ql::test {

using Json = nlohmann::ordered_json;

// key -> language -> text (a JSON string, or an object of plural forms).
inline std::map<std::string, std::map<std::string, Json>> catalogueTexts() {
  std::map<std::string, std::map<std::string, Json>> texts;
  const std::filesystem::path root = std::filesystem::path(QL_SOURCE_DIR) / "app" / "l10n";
  for (const auto& entry : std::filesystem::directory_iterator(root / "messages")) {
    std::ifstream in(entry.path());
    const Json doc = Json::parse(in);
    for (const auto& m : doc["messages"]) {
      for (const char* lang : {"en", "ru"}) texts[m["key"]][lang] = m[lang];
    }
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "languages")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    const Json doc = Json::parse(in);
    for (const auto& [key, text] : doc["messages"].items()) texts[key][doc["language"]] = text;
  }
  return texts;
}

// The toolkit's standard labels: label -> language -> text.
inline std::map<std::string, std::map<std::string, std::string>> toolkitLabels() {
  std::ifstream in(std::filesystem::path(QL_SOURCE_DIR) / "app" / "l10n" / "toolkit_labels.json");
  const Json doc = Json::parse(in);
  std::map<std::string, std::map<std::string, std::string>> labels;
  for (const auto& [label, texts] : doc["labels"].items()) {
    for (const auto& [lang, text] : texts.items()) labels[label][lang] = text.get<std::string>();
  }
  return labels;
}

// Replaces every "{name}" of a data text with the value.
inline std::string fill(std::string text, const std::string& name, const std::string& value) {
  const std::string mark = "{" + name + "}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

}  // namespace ql::test
