// The texts of the WebDAV client and of the "My server" screen: the rules
// their further languages follow, and the error text an own server's failed
// start shows for each code the host and the helper service report.
#include "app/l10n/catalogue/self_server_error_text.h"
#include "catalogue_data.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ql {
namespace {

using test::catalogueTexts;
using Texts = std::map<std::string, std::map<std::string, test::Json>>;

const std::vector<std::string> kAll = {"ar", "be", "de", "en", "es", "fr", "it", "ja",
                                       "kk", "ko", "pt", "ru", "tr", "uk", "zh"};

std::vector<std::string> allBut(const std::set<std::string>& except) {
  std::vector<std::string> out;
  for (const auto& lang : kAll) {
    if (!except.count(lang)) out.push_back(lang);
  }
  return out;
}

std::string text(const Texts& texts, const std::string& key, const std::string& lang) {
  return texts.at(key).at(lang).get<std::string>();
}

bool ownKey(const std::string& key) { return key.rfind("wc", 0) == 0 || key.rfind("myServer", 0) == 0; }

const std::string kNbsp = "\u00a0";

// The quotation marks of each language around a quoted name.
const std::map<std::string, std::pair<std::string, std::string>>& quotes() {
  static const std::map<std::string, std::pair<std::string, std::string>> q = {
      {"en", {"“", "”"}},
      {"tr", {"“", "”"}},
      {"de", {"„", "“"}},
      {"ja", {"「", "」"}},
      {"ko", {"「", "」"}},
      {"zh", {"「", "」"}},
      {"fr", {"«" + kNbsp, kNbsp + "»"}},
      {"ru", {"«", "»"}},
      {"be", {"«", "»"}},
      {"uk", {"«", "»"}},
      {"kk", {"«", "»"}},
      {"es", {"«", "»"}},
      {"it", {"«", "»"}},
      {"pt", {"«", "»"}},
      {"ar", {"«", "»"}},
  };
  return q;
}

std::string quoted(const std::string& lang, const std::string& inner) {
  const auto& [open, close] = quotes().at(lang);
  return open + inner + close;
}

TEST(WebDavAndOwnServerTextsTest, ErrorCodesPickTheirTexts) {
  using Member = QString (AppLocalizations::*)() const;
  const std::vector<std::pair<QString, Member>> cases = {
      {"no_helper", &AppLocalizations::myServerErrNoHelper},
      {"port_busy", &AppLocalizations::myServerErrPortBusy},
      {"nat_conflict", &AppLocalizations::myServerErrNatConflict},
      {"keygen_failed", &AppLocalizations::myServerErrKeygen},
      {"start_failed", &AppLocalizations::myServerErrStartFailed},
      // A value the host refused before sending: nothing closer than a
      // failed start.
      {"invalid_value", &AppLocalizations::myServerErrStartFailed},
      // A helper service that predates the server commands: reinstalling
      // brings the one that has them.
      {"not_supported", &AppLocalizations::myServerErrNoHelper},
      // Anything else, however close to a known code.
      {"", &AppLocalizations::myServerErrStartFailed},
      {"PORT_BUSY", &AppLocalizations::myServerErrStartFailed},
      {"port_busy\n", &AppLocalizations::myServerErrStartFailed},
      {"HELPER", &AppLocalizations::myServerErrStartFailed},
      {"boot_vpn_failed", &AppLocalizations::myServerErrStartFailed},
  };
  for (auto lang : kCatalogueLanguages) {
    const auto l10n = createAppLocalizations(lang);
    for (const auto& [code, member] : cases) {
      EXPECT_EQ(selfServerErrorText(*l10n, code), ((*l10n).*member)()) << lang << " " << code.toStdString();
    }
  }
  // The five texts differ from one another, so every kind reads as its own.
  const auto en = createAppLocalizations("en");
  std::set<QString> distinct;
  for (auto kind : {SelfServerErrorKind::noHelper, SelfServerErrorKind::portBusy, SelfServerErrorKind::natConflict,
                    SelfServerErrorKind::keygenFailed, SelfServerErrorKind::startFailed}) {
    distinct.insert(selfServerErrorText(*en, kind));
  }
  EXPECT_EQ(distinct.size(), 5u);
  EXPECT_EQ(selfServerErrorText(*en, u"port_busy"),
            QStringLiteral("The port is taken by another program. Pick a different one — 8443, for example."));
}

// Two messages that read the same in some languages and differently in
// others. A row whose other message belongs to an area without its texts yet
// is checked once they arrive.
TEST(WebDavAndOwnServerTextsTest, TextsShared) {
  struct Row {
    const char* a;
    const char* b;
    std::vector<std::string> sameIn;
    std::vector<std::string> differentIn;
  };
  const auto texts = catalogueTexts();
  const Row rows[] = {
      {"wcLogin", "fsLogin", allBut({"en", "fr", "pt"}), {"en", "fr", "pt"}},
      {"wcLogin", "premiumLoginField", allBut({"zh"}), {"zh"}},
      {"wcEditTitle", "fsConnection", allBut({"kk"}), {"kk"}},
      {"wcEmptyFolder",
       "fbEmpty",
       {"ru", "ar", "be", "de", "ja", "kk", "ko", "tr", "uk", "zh"},
       {"en", "es", "fr", "it", "pt"}},
      {"myServerLinkTitle", "qrLinkTitleAddDevice", {"ko", "zh"}, {"en"}},
      {"myServerRecheck", "commonOk", {"ko"}, {"en"}},
      {"myServerAddManual", "serversTabManual", {"ko"}, {"en"}},
      {"myServerCopied", "wcCopied", kAll, {}},
      {"myServerCopy", "wcCopyLink", kAll, {}},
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

  // Japanese removes an own server with the toolkit's delete label.
  EXPECT_EQ(text(texts, "myServerForget", "ja"), test::toolkitLabels().at("delete").at("ja"));

  // The hint is one example address on a domain kept for documentation.
  const std::string hint = text(texts, "wcUrlLinkHint", "en");
  for (const auto& lang : kAll) EXPECT_EQ(text(texts, "wcUrlLinkHint", lang), hint) << lang;
  ASSERT_EQ(hint.rfind("https://", 0), 0u) << hint;
  const std::string host = hint.substr(8);
  EXPECT_TRUE(host == "example.com" || host == "example.net" || host == "example.org" ||
              (host.size() > 8 && host.compare(host.size() - 8, 8, ".example") == 0))
      << hint;
}

// Product, protocol and network names, addresses and numbers stay as they
// are wherever the English text has them.
TEST(WebDavAndOwnServerTextsTest, NamesAndNumbersStay) {
  const auto texts = catalogueTexts();
  const char* kept[] = {"WebDAV", "RDP", "NAS",  "NAT",   "WSL",      "Docker",          "Hyper-V",
                        "UDP",    "TCP", "MTU",  "PPPoE", "UUID",     "PC-HOME",         "192.168.1.0/24",
                        "8443",   "443", "1420", "1380",  "https://", "192.168.1.10:22", "vless://…"};
  int checked = 0;
  for (const auto& [key, langs] : texts) {
    if (!ownKey(key)) continue;
    const std::string en = text(texts, key, "en");
    for (const char* name : kept) {
      if (en.find(name) == std::string::npos) continue;
      ++checked;
      for (const auto& lang : kAll) {
        EXPECT_NE(text(texts, key, lang).find(name), std::string::npos) << key << " (" << lang << ") lacks " << name;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// A name inserted into a question or a line stands in the language's own
// quotation marks.
TEST(WebDavAndOwnServerTextsTest, InsertedNamesAreQuoted) {
  const auto texts = catalogueTexts();
  const std::pair<const char*, const char*> placed[] = {{"wcDeleteConfirm", "{name}"},
                                                        {"myServerForgetConfirm", "{name}"},
                                                        {"myServerWgDeleteConfirm", "{name}"},
                                                        {"myServerInternetElsewhere", "{exitName}"}};
  for (const auto& [key, placeholder] : placed) {
    for (const auto& lang : kAll) {
      const std::string t = text(texts, key, lang);
      EXPECT_NE(t.find(quoted(lang, placeholder)), std::string::npos) << key << " (" << lang << "): " << t;
    }
  }
}

// Texts that send the user to another setting or screen name it with that
// place's own text, so the words match what the user sees there.
TEST(WebDavAndOwnServerTextsTest, OtherPlacesNamedByTheirTexts) {
  const auto texts = catalogueTexts();
  for (const auto& lang : kAll) {
    EXPECT_NE(text(texts, "myServerErrStartFailed", lang).find(text(texts, "miscLogsTitle", lang)), std::string::npos)
        << lang;
    const std::string myServer = quoted(lang, text(texts, "navMyServer", lang));
    for (const char* key : {"myServerFieldUuidHint", "myServerLinkPasteHint"}) {
      EXPECT_NE(text(texts, key, lang).find(myServer), std::string::npos) << key << " (" << lang << ")";
    }
    const std::string desc = text(texts, "myServerExitDirectDesc", lang);
    // English names the screen without quotes ("not through My Server").
    if (lang != "en") {
      EXPECT_NE(desc.find(myServer), std::string::npos) << lang << ": " << desc;
    }
    for (const char* key : {"myServerInternetVia", "myServerExitDirect", "myServerInternetExit"}) {
      EXPECT_NE(desc.find(quoted(lang, text(texts, key, lang))), std::string::npos)
          << key << " in myServerExitDirectDesc (" << lang << "): " << desc;
    }
  }
}

// French sets a no-break space before ":", ";", "?" and "!" (a colon inside
// an address or a port, such as "https://" or "…:22", has none); Arabic asks
// with its own question mark and points its arrows to the left.
TEST(WebDavAndOwnServerTextsTest, PunctuationOfFrenchAndArabic) {
  const auto texts = catalogueTexts();
  for (const auto& [key, langs] : texts) {
    if (!ownKey(key)) continue;
    const std::string fr = text(texts, key, "fr");
    for (size_t i = 0; i < fr.size(); ++i) {
      const char c = fr[i];
      const bool wordColon = c == ':' && (i + 1 == fr.size() || fr[i + 1] == ' ');
      if (!wordColon && c != ';' && c != '?' && c != '!') continue;
      EXPECT_TRUE(i >= 2 && fr.compare(i - 2, 2, kNbsp) == 0) << key << " (fr) at " << i << ": " << fr;
    }
    const std::string ar = text(texts, key, "ar");
    EXPECT_EQ(ar.find('?'), std::string::npos) << key << " (ar): " << ar;
    EXPECT_EQ(ar.find("→"), std::string::npos) << key << " (ar): " << ar;
    if (text(texts, key, "en").find('?') != std::string::npos) {
      EXPECT_NE(ar.find("؟"), std::string::npos) << key << " (ar): " << ar;
    }
  }
}

}  // namespace
}  // namespace ql
