#include "app/core/fileserver/web/explorer_page.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ql {
namespace {

using nlohmann::ordered_json;

const char* kPlaceholders[] = {"htmlLang",    "titleSuffix", "tagline",  "themeTitle", "btnHelp",  "devices",
                               "back",        "deviceFiles", "rename",   "delete",     "upload",   "folder",
                               "downloadZip", "sortTitle",   "sortName", "sortTime",   "sortSize", "sortDirTitle",
                               "dropTip",     "selectFile",  "dropHere", "helpTitle",  "close"};

std::string page(const ExplorerPageInput& in) { return getExplorer(in).toStdString(); }

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The text between `start` and the next ";\n" (one statement of the script).
std::string statement(const std::string& html, const std::string& start) {
  auto at = html.find(start);
  if (at == std::string::npos) return {};
  at += start.size();
  return html.substr(at, html.find(";\n", at) - at);
}

ordered_json texts() {
  QFile f(QStringLiteral(QL_SOURCE_DIR "/app/core/fileserver/web/explorer_texts.json"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return ordered_json::parse(f.readAll().toStdString());
}

// Golden pages: the owner, a shared-folder visitor, a read-only visitor and
// the English row behind the relay. QL_UPDATE_GOLDEN=1 rewrites them after
// a deliberate change of the page.
TEST(ExplorerPageTest, GoldenPages) {
  struct Case {
    const char* file;
    ExplorerPageInput in;
  };
  const Case cases[] = {
      {"owner_ru.html", {"ru", "Basic dXNlcjpwYXNz", "", "", false}},
      {"share_ru.html", {"ru", "", "", "/fs/tok123", false}},
      {"readonly_share_ru.html", {"ru", "", "", "/fs/tok123", true}},
      {"owner_en_relay.html", {"en", "Basic dXNlcjpwYXNz", "/fs/acc/", "/fs/acc/dev2", false}},
  };
  const std::string dir = QL_SOURCE_DIR "/tests/app/core/fileserver/web/golden/";
  const bool update = std::getenv("QL_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string got = page(c.in);
    if (update) std::ofstream(dir + c.file, std::ios::binary) << got;
    const std::string want = readFile(dir + c.file);
    if (got != want) {
      const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
      ADD_FAILURE() << "differs from the golden page at byte " << at << ": ..." << got.substr(at, 80);
    }
  }
}

TEST(ExplorerPageTest, LanguageRowsFillEveryPlaceholder) {
  const ordered_json rows = texts();
  struct Case {
    std::string lang;
    std::string row;
  };
  for (const Case& c : {Case{"ru", "ru"}, Case{"en", "en"}, Case{"de", "ru"}, Case{"", "ru"}, Case{"EN", "ru"}}) {
    SCOPED_TRACE(c.lang);
    const std::string html = page({c.lang, "", "", "", false});
    const auto& row = rows.at(c.row);
    EXPECT_EQ(html.find("{{"), std::string::npos);
    EXPECT_EQ(html.find("__QUILVPN_"), std::string::npos);
    EXPECT_NE(html.find("<html lang=\"" + row.at("htmlLang").get<std::string>() + "\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Quillon Link — " + row.at("titleSuffix").get<std::string>() + "</title>"),
              std::string::npos);
    for (const char* key : kPlaceholders) {
      EXPECT_NE(html.find(row.at(key).get<std::string>()), std::string::npos) << key;
    }
    // The whole row, units included, reaches the script.
    EXPECT_EQ(ordered_json::parse(statement(html, "const T = ")), row);
  }
}

TEST(ExplorerPageTest, ReadOnlyAndShareMarkers) {
  const std::string owner = page({"ru", "Basic dTpw", "", "", false});
  const std::string ro = page({"ru", "", "", "/fs/t", true});
  const std::string roStyle = "<style>#uplabel,#mkdir,#del,#mact,#tip,#drop{display:none!important}</style>";
  EXPECT_EQ(owner.find(roStyle), std::string::npos);
  EXPECT_NE(ro.find(roStyle), std::string::npos);
  EXPECT_EQ(statement(owner, "const RO = "), "\"\" === \"1\"");
  EXPECT_EQ(statement(ro, "const RO = "), "\"1\" === \"1\"");
  EXPECT_EQ(statement(owner, "const AUTH = "), "\"Basic dTpw\"");
  EXPECT_EQ(statement(ro, "const AUTH = "), "\"\"");
  // Every element the read-only style hides is on the page.
  for (const char* id : {"uplabel", "mkdir", "del", "mact", "tip", "drop"}) {
    EXPECT_NE(owner.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
  }
}

TEST(ExplorerPageTest, InsertedValuesCannotLeaveTheirScriptString) {
  ExplorerPageInput in;
  in.lang = "ru";
  in.credentials = "Basic \"</script><script>alert(1)</script>__QUILVPN_BASE__\\'\n";
  in.prefix = "/fs/a\"b</SCRIPT>\xE2\x80\xA8x";
  in.devicesLink = "javascript:alert('x')</script>";
  const std::string html = page(in);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_EQ(html.find("</SCRIPT>"), std::string::npos);
  EXPECT_EQ(statement(html, "const AUTH = "),
            "\"Basic \\\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e__QUILVPN_BASE__\\\\\\'"
            "\\u000a\"");
  EXPECT_EQ(statement(html, "const BASE = "), "\"/fs/a\\\"b\\u003c/SCRIPT\\u003e\\u2028x\".replace(/\\/+$/, \"\")");
  // The script sets the devices link as an attribute value through the DOM,
  // which cannot run it; the literal itself stays one string.
  EXPECT_EQ(statement(html, "const DEVICES = "), "\"javascript:alert(\\'x\\')\\u003c/script\\u003e\"");
  // Exactly one script element: nothing inserted opened another.
  EXPECT_EQ(QString::fromStdString(html).count(QStringLiteral("<script")), 1);
}

TEST(ExplorerPageTest, FetchesNothingButItsOwnServer) {
  const std::string html = page({"en", "", "", "", false});
  EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'self';"), std::string::npos);
  // The only outside address is the product site link, opened by the user.
  const QString text = QString::fromStdString(html);
  QRegularExpression re(QStringLiteral("(?:https?:)?//[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
  QStringList found;
  for (auto it = re.globalMatch(text); it.hasNext();) found << it.next().captured();
  EXPECT_EQ(found, QStringList{QStringLiteral("https://quillon.link")});
}

TEST(ExplorerPageTest, DevicesLinkTable) {
  struct Case {
    std::optional<std::string> header;
    std::string prefix;
    std::string want;
  };
  const Case cases[] = {
      {"3", "/fs/tok/dev", "/fs/tok/"},
      {"2", "fs//tok/dev/", "/fs/tok/"},
      {"1", "/fs/tok/dev", ""},
      {"3", "", ""},
      {std::nullopt, "/fs/tok/dev", ""},
      {"x", "/fs/tok/dev", ""},
      {"3", "/fs", ""},
      {"-4", "/fs/tok/dev", ""},
      {"5", "/a/b/c/d", "/a/b/c/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(explorerDevicesLink(c.header, c.prefix), c.want) << c.header.value_or("none") << " " << c.prefix;
  }
}

}  // namespace
}  // namespace ql
