// The rules the texts of the 13 further languages follow, checked on the
// data files: the toolkit's own labels where a message is one, texts that two
// messages share in some languages, names that are never translated, where a
// placeholder stands and which marks surround it, and the marks that keep
// left-to-right pieces in order inside Arabic text.
#include "catalogue_data.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace ql {
namespace {

using test::catalogueTexts;
using test::Json;
using test::toolkitLabels;
using Texts = std::map<std::string, std::map<std::string, Json>>;

const std::vector<std::string> kAll = {"ar", "be", "de", "en", "es", "fr", "it", "ja",
                                       "kk", "ko", "pt", "ru", "tr", "uk", "zh"};

std::vector<std::string> allBut(std::set<std::string> except) {
  std::vector<std::string> out;
  for (const auto& lang : kAll) {
    if (!except.count(lang)) out.push_back(lang);
  }
  return out;
}

std::string text(const Texts& texts, const std::string& key, const std::string& lang) {
  const auto& value = texts.at(key).at(lang);
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// Every plain text of every message in every language.
template <typename F>
void forEachText(const Texts& texts, F f) {
  for (const auto& [key, langs] : texts) {
    for (const auto& [lang, value] : langs) {
      if (value.is_string()) {
        f(key, lang, value.template get<std::string>());
      } else {
        for (const auto& [form, t] : value.items()) f(key + "." + form, lang, t.template get<std::string>());
      }
    }
  }
}

TEST(TextRulesTest, TheToolkitTableHasEveryLabelInEveryLanguage) {
  const auto labels = toolkitLabels();
  for (const char* label : {"ok", "cancel", "close", "delete", "copy", "paste", "share", "back", "licenses", "refresh",
                            "searchWeb", "lookUp"}) {
    ASSERT_TRUE(labels.count(label)) << label;
    for (const auto& lang : kAll) {
      ASSERT_TRUE(labels.at(label).count(lang)) << label << " " << lang;
      EXPECT_FALSE(labels.at(label).at(lang).empty()) << label << " " << lang;
    }
  }
}

// Messages whose text is the toolkit's own standard label in some languages;
// in the languages an "all but" rule leaves out, a text of their own.
struct ToolkitRule {
  const char* key;
  const char* label;
  std::vector<std::string> labelIn;
  std::vector<std::string> ownTextIn;
};

TEST(TextRulesTest, MessagesThatAreTheToolkitsLabels) {
  const auto texts = catalogueTexts();
  const auto labels = toolkitLabels();
  const ToolkitRule rules[] = {
      {"commonCancel", "cancel", allBut({"ar"}), {"ar"}},
      {"commonClose", "close", kAll, {}},
      {"commonDelete", "delete", kAll, {}},
      {"commonOk", "ok", allBut({"ar", "ko"}), {"ar", "ko"}},
      {"aboutLicenses", "licenses", allBut({"zh"}), {"zh"}},
      {"miscCopy", "copy", allBut({"ru", "be", "uk"}), {"ru", "be", "uk"}},
      {"miscSearch", "lookUp", {"it", "kk", "pt", "tr"}, {}},
      {"miscSearch", "searchWeb", {"zh"}, {}},
      {"miscFind", "lookUp", {"ru", "be", "ko", "pt"}, {}},
      {"miscModeExcludeTitle", "delete", {"es", "pt"}, {}},
      {"homeRefresh", "refresh", {"en", "fr", "tr", "zh"}, {"ko"}},
      {"fbShare", "share", allBut({"be"}), {"be"}},
      {"cameraBack", "back", {"en"}, {}},
  };
  for (const auto& r : rules) {
    for (const auto& lang : r.labelIn) {
      EXPECT_EQ(text(texts, r.key, lang), labels.at(r.label).at(lang)) << r.key << " (" << lang << ")";
    }
    for (const auto& lang : r.ownTextIn) {
      EXPECT_NE(text(texts, r.key, lang), labels.at(r.label).at(lang)) << r.key << " (" << lang << ")";
    }
  }
}

// Two messages that read the same in some languages and differently in
// others. A row whose other message belongs to a text area without its texts
// yet is checked from the day they arrive.
struct SharedText {
  const char* a;
  const char* b;
  std::vector<std::string> sameIn;
  std::vector<std::string> differentIn;
};

TEST(TextRulesTest, TextsTwoMessagesShare) {
  const auto texts = catalogueTexts();
  const SharedText rows[] = {
      {"homeFolderInternet", "trayMenuWorldOn", {"ru", "be", "uk"}, {"en"}},
      {"homeCancelConnecting", "trayMenuDisconnect", {"tr"}, {"en"}},
      {"homeStatusDisconnected", "trayMenuDisconnect", {"ja"}, {"en"}},
      {"homeStatusDisconnected", "miscSplitTunnelDisabled", {"ru", "be"}, {"en"}},
      {"trayMenuQuit", "premiumLogout", {"it", "kk"}, {"en"}},
      {"ruWideDomains", "routingAllRuZones", allBut({"en", "de", "fr"}), {"en", "de", "fr"}},
      {"routingListEmpty", "miscEmptyListTitle", allBut({"en"}), {"en"}},
      {"routingCountrySelectionTitle", "routingSelectCountry", {"kk", "ko", "zh"}, {"en"}},
      {"routingComputing",
       "fbSizeCalculating",
       {"ar", "de", "es", "fr", "it", "ja", "ko", "pt", "tr", "zh"},
       {"en", "ru", "be", "kk", "uk"}},
      {"routingNotSet", "premiumEmailNotSet", {"ja", "ko", "zh"}, {}},
      {"routingNotSet", "premiumPasswordNotSet", {"ja", "ko", "zh"}, {}},
      {"serversTabManual", "myServerAddManual", {"ko"}, {"en"}},
      {"homeRefresh",
       "homeUpdateButton",
       {"ru", "be", "uk", "kk", "de", "es", "it", "pt", "ja", "ar"},
       {"en", "fr", "tr", "zh", "ko"}},
      // One English word, a verb and a noun elsewhere.
      {"serversEdit",
       "serversEditTitle",
       allBut({"ru", "be", "es", "fr", "pt", "tr", "uk"}),
       {"ru", "be", "es", "fr", "pt", "tr", "uk"}},
      {"serversTabImport",
       "serversImportButton",
       allBut({"ru", "be", "uk", "kk", "de", "fr"}),
       {"ru", "be", "uk", "kk", "de", "fr"}},
      {"fbOpFailed", "fsOpFailedGeneric", allBut({"en"}), {"en"}},
      {"fsConnection", "trayMenuConnect", {"kk"}, {"en"}},
      {"cameraBack", "routingMain", {"es", "it", "ja", "kk", "pt"}, {"en", "ru"}},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(texts.count(r.a)) << r.a;
    if (!texts.count(r.b)) continue;
    for (const auto& lang : r.sameIn) {
      EXPECT_EQ(text(texts, r.a, lang), text(texts, r.b, lang)) << r.a << " / " << r.b << " (" << lang << ")";
    }
    for (const auto& lang : r.differentIn) {
      EXPECT_NE(text(texts, r.a, lang), text(texts, r.b, lang)) << r.a << " / " << r.b << " (" << lang << ")";
    }
  }
}

TEST(TextRulesTest, NamesThatStayUntranslated) {
  const auto texts = catalogueTexts();
  for (const auto& lang : kAll) EXPECT_EQ(text(texts, "sectionVpn", lang), "VPN") << lang;

  // The WireGuard field labels keep the configuration file's names; only
  // the part after them is translated.
  const std::pair<const char*, const char*> fields[] = {{"serversFieldPrivateKey", "PrivateKey"},
                                                        {"serversFieldPeerPublicKey", "PublicKey"},
                                                        {"serversFieldWgAddress", "Address"},
                                                        {"serversFieldPsk", "PresharedKey"}};
  for (const auto& [key, name] : fields) {
    for (const auto& lang : kAll) {
      const std::string t = text(texts, key, lang);
      const std::string n = name;
      EXPECT_TRUE(t.rfind(n, 0) == 0 && t.size() > n.size() && !std::isalpha(static_cast<unsigned char>(t[n.size()])))
          << key << " (" << lang << "): " << t;
    }
  }
  const std::set<std::string> englishEndpoint = {"en", "ru", "be", "kk", "uk"};
  for (const auto& lang : kAll) {
    const bool english = text(texts, "serversFieldEndpointHost", lang) == "Endpoint host";
    EXPECT_EQ(english, englishEndpoint.count(lang) == 1) << lang;
  }

  // Product, protocol and file-format names, and the symbols a text points
  // at, appear in every language wherever the English text has them.
  const char* kept[] = {"Quillon Link", "WireGuard", "VLESS",       "XRay-core", "AdGuard", "Android",
                        "VPN",          "GPS",       "DNS",         "PSK",       "IP",      "RU",
                        "WG",           ".conf",     "[Interface]", "[Peer]",    "://",     ".ru",
                        ".su",          ".рф",       "#notes",      "☆",         "🌍",       "🇷🇺"};
  for (const auto& [key, langs] : texts) {
    if (!langs.at("en").is_string()) continue;
    const std::string en = langs.at("en").get<std::string>();
    for (const char* name : kept) {
      if (en.find(name) == std::string::npos) continue;
      for (const auto& [lang, value] : langs) {
        EXPECT_NE(value.get<std::string>().find(name), std::string::npos) << key << " (" << lang << ") lacks " << name;
      }
    }
  }
}

// Where a placeholder stands and what surrounds it.
TEST(TextRulesTest, PlaceholderPositions) {
  const auto texts = catalogueTexts();
  auto startsWith = [](const std::string& t, const std::string& p) { return t.rfind(p, 0) == 0; };
  auto endsWith = [](const std::string& t, const std::string& s) {
    return t.size() >= s.size() && t.compare(t.size() - s.size(), s.size(), s) == 0;
  };

  // The new version's name ends the text in some languages, begins it in
  // others, and stands inside it elsewhere.
  const std::set<std::string> versionLast = {"ru", "be", "uk", "it", "zh"};
  const std::set<std::string> versionFirst = {"kk", "tr"};
  for (const auto& lang : kAll) {
    const std::string t = text(texts, "homeUpdateAvailable", lang);
    EXPECT_EQ(endsWith(t, "{version}"), versionLast.count(lang) == 1) << lang << ": " << t;
    EXPECT_EQ(startsWith(t, "{version}"), versionFirst.count(lang) == 1) << lang << ": " << t;
  }

  // The name to delete, in the language's quotation marks, first in some
  // languages.
  const std::string nbsp = "\u00a0";
  const std::map<std::string, std::pair<std::string, std::string>> quotes = {
      {"en", {"“", "”"}},
      {"ja", {"「", "」"}},
      {"ko", {"「", "」"}},
      {"zh", {"「", "」"}},
      {"de", {"„", "“"}},
      {"tr", {"“", "”"}},
      {"fr", {"«" + nbsp, nbsp + "»"}},
      {"ru", {"«", "»"}},
      {"be", {"«", "»"}},
      {"uk", {"«", "»"}},
      {"kk", {"«", "»"}},
      {"es", {"«", "»"}},
      {"it", {"«", "»"}},
      {"pt", {"«", "»"}},
      {"ar", {"«", "»"}},
  };
  const std::set<std::string> nameFirst = {"de", "kk", "tr", "ja", "ko"};
  for (const auto& lang : kAll) {
    const std::string t = text(texts, "serversDeleteConfirm", lang);
    const auto& [open, close] = quotes.at(lang);
    const auto at = t.find(open + "{name}" + close);
    ASSERT_NE(at, std::string::npos) << lang << ": " << t;
    EXPECT_EQ(at == 0, nameFirst.count(lang) == 1) << lang << ": " << t;
  }

  // The percent sign: before the number in Turkish, after a space in some
  // languages, right after the number elsewhere.
  const std::set<std::string> spaced = {"de", "es", "fr", "it", "pt"};
  for (const auto& lang : kAll) {
    const std::string t = text(texts, "homeFolderSyncingPercent", lang);
    std::string expected = "{percent}%";
    if (lang == "tr") {
      expected = "%{percent}";
    } else if (spaced.count(lang)) {
      expected = t.find("{percent} %") != std::string::npos ? "{percent} %" : "{percent}" + nbsp + "%";
    }
    EXPECT_NE(t.find(expected), std::string::npos) << lang << ": " << t;
  }

  // The example domain is one domain, the same in both hints and every language.
  const std::regex domain(R"([a-z0-9-]+\.[a-z]{2,})");
  std::set<std::string> domains;
  for (const auto& lang : kAll) {
    for (const char* key : {"routingAddDomainHint", "routingInvalidDomain"}) {
      const std::string t = text(texts, key, lang);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(t, m, domain)) << key << " (" << lang << "): " << t;
      domains.insert(m.str());
    }
  }
  EXPECT_EQ(domains.size(), 1u);
}

// The layout of a text follows the English one: as many lines, no spaces at
// either end (but where the English text has one: a piece appended to another
// text, such as " (" {paths} ")"), and the ellipsis character rather than
// three dots.
TEST(TextRulesTest, EveryLanguageKeepsTheLayout) {
  const auto texts = catalogueTexts();
  auto spaceAt = [](const QString& s, bool front) { return !s.isEmpty() && (front ? s.front() : s.back()).isSpace(); };
  forEachText(texts, [&](const std::string& key, const std::string& lang, const std::string& t) {
    const auto plain = key.substr(0, key.find('.'));
    const auto& en = texts.at(plain).at("en");
    QString english;
    if (en.is_string()) {
      english = QString::fromStdString(en.get<std::string>());
      const auto lines = std::count(english.begin(), english.end(), '\n');
      EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), lines) << key << " (" << lang << ")";
    }
    const QString q = QString::fromStdString(t);
    EXPECT_FALSE(spaceAt(q, true) && !spaceAt(english, true)) << key << " (" << lang << ")";
    EXPECT_FALSE(spaceAt(q, false) && !spaceAt(english, false)) << key << " (" << lang << ")";
    EXPECT_EQ(t.find("..."), std::string::npos) << key << " (" << lang << ")";
  });
}

// In Arabic, a "#" or "." that opens a left-to-right word after right-to-left
// text ("#notes", ".conf", ".ru") would be drawn on the wrong side of that
// word; a left-to-right mark (U+200E) before it keeps it in place.
TEST(TextRulesTest, ArabicMarksLeftToRightPieces) {
  const auto texts = catalogueTexts();
  int checked = 0;
  forEachText(texts, [&](const std::string& key, const std::string& lang, const std::string& t) {
    if (lang != "ar") return;
    const auto cps = QString::fromStdString(t).toUcs4();
    for (qsizetype i = 0; i + 1 < cps.size(); ++i) {
      if ((cps[i] != '#' && cps[i] != '.') || u_charDirection(UChar32(cps[i + 1])) != U_LEFT_TO_RIGHT) continue;
      // The nearest strong character before it (the mark itself aside) decides.
      qsizetype j = i - 1;
      auto strong = [](char32_t c) {
        if (c == 0x200E) return false;
        const auto d = u_charDirection(UChar32(c));
        return d == U_LEFT_TO_RIGHT || d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
      };
      while (j >= 0 && !strong(cps[j])) --j;
      if (j >= 0 && u_charDirection(UChar32(cps[j])) == U_LEFT_TO_RIGHT) continue;
      ++checked;
      EXPECT_TRUE(i > 0 && cps[i - 1] == 0x200E)
          << key << ": no left-to-right mark before position " << i << " in " << t;
    }
  });
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace ql
