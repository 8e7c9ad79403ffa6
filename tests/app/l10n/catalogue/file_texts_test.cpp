// The texts of the file server, folder sync, file browser and capture tools:
// placeholders land in their place in every language, and the texts keep the
// shapes their screens and the sync status line rely on. The rules these
// texts share with the rest of the catalogue (toolkit labels, texts two
// messages share, Arabic marks, layout) are in text_rules_test.cpp.

#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "catalogue_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ql {
namespace {

using test::catalogueTexts;
using test::fill;

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

std::unique_ptr<AppLocalizations> catalogue(std::string_view code) {
  auto c = createAppLocalizations(code);
  EXPECT_NE(c, nullptr) << code;
  return c;
}
std::set<std::string> allLanguages() { return {kCatalogueLanguages.begin(), kCatalogueLanguages.end()}; }

// Each message with placeholders, called with one distinct value per
// placeholder: every language's result is its data text with each value in
// its own place, so no language (whatever order it puts them in) swaps two.
TEST(FileTextsTest, PlaceholdersLandInTheirPlaceInEveryLanguage) {
  struct Case {
    const char* key;
    std::vector<std::pair<std::string, std::string>> values;
    std::function<QString(const AppLocalizations&)> call;
  };
  const QString path = QStringLiteral("C:\\Users\\Аня\\Files");
  const QString spaced = QStringLiteral("  «x» \"y\"\n ");
  const std::vector<Case> cases = {
      {"fsAutoOffMinutes", {{"minutes", "240"}}, [](auto& c) { return c.fsAutoOffMinutes(240); }},
      {"fsCredsLine",
       {{"username", "  user \"x\"\n "}, {"password", "p@ss {w}"}},
       [](auto& c) { return c.fsCredsLine(QStringLiteral("  user \"x\"\n "), QStringLiteral("p@ss {w}")); }},
      {"fsFolderTakenByOtherAccount",
       {{"folder", "C:\\Users\\Аня\\Files"}},
       [&](auto& c) { return c.fsFolderTakenByOtherAccount(path); }},
      {"fsPortStatus", {{"port", "8080"}}, [](auto& c) { return c.fsPortStatus(8080); }},
      {"fsRelayUnreachableBody",
       {{"server", "relay-2.example.net"}},
       [](auto& c) { return c.fsRelayUnreachableBody(QStringLiteral("relay-2.example.net")); }},
      {"fsServerSaved", {{"server", "eu.example.net"}}, [](auto& c) { return c.fsServerSaved("eu.example.net"); }},
      {"fsLinkSubfolderCount", {{"count", "12345"}}, [](auto& c) { return c.fsLinkSubfolderCount(12345); }},
      {"fsTrashDaysValue", {{"days", "90"}}, [](auto& c) { return c.fsTrashDaysValue(90); }},
      {"fsTrashSize", {{"size", "1.5 GB"}}, [](auto& c) { return c.fsTrashSize("1.5 GB"); }},
      {"fsSyncAllOffline", {{"offline", "2"}}, [](auto& c) { return c.fsSyncAllOffline(2); }},
      {"fsSyncAllRefused", {{"refused", "3"}}, [](auto& c) { return c.fsSyncAllRefused(3); }},
      {"fsSyncConflicts", {{"conflicts", "-4"}}, [](auto& c) { return c.fsSyncConflicts(-4); }},
      {"fsSyncDirectDetail", {{"paths", "LAN 2, tun 1"}}, [](auto& c) { return c.fsSyncDirectDetail("LAN 2, tun 1"); }},
      {"fsSyncDirectSuffix", {{"direct", "5"}}, [](auto& c) { return c.fsSyncDirectSuffix(5); }},
      {"fsSyncDone",
       {{"devices", "7"},
        {"uploaded", "11"},
        {"downloaded", "13"},
        {"deleted", "0"},
        {"method", "<M>"},
        {"details", "<D>"}},
       [](auto& c) { return c.fsSyncDone(7, 11, 13, 0, "<M>", "<D>"); }},
      {"fsSyncErrorsButton", {{"count", "6"}}, [](auto& c) { return c.fsSyncErrorsButton(6); }},
      {"fsSyncFailedSuffix",
       {{"failed", "1234567890123"}},
       [](auto& c) { return c.fsSyncFailedSuffix(1234567890123); }},
      {"fsSyncHowBoth", {{"byIndex", "8"}, {"byWalk", "9"}}, [](auto& c) { return c.fsSyncHowBoth(8, 9); }},
      {"fsSyncOfflineAndRefused",
       {{"offline", "10"}, {"refused", "11"}},
       [](auto& c) { return c.fsSyncOfflineAndRefused(10, 11); }},
      {"fsSyncPathCount", {{"path", "LAN"}, {"count", "12"}}, [](auto& c) { return c.fsSyncPathCount("LAN", 12); }},
      {"fsSyncRefusedSuffix", {{"refused", "13"}}, [](auto& c) { return c.fsSyncRefusedSuffix(13); }},
      {"fbAddedFiles", {{"count", "14"}}, [](auto& c) { return c.fbAddedFiles(14); }},
      {"fbCopied", {{"count", "15"}}, [](auto& c) { return c.fbCopied(15); }},
      {"fbDeleteFolderConfirm", {{"name", "  «x» \"y\"\n "}}, [&](auto& c) { return c.fbDeleteFolderConfirm(spaced); }},
      {"fbDeleteForeverConfirm", {{"name", ""}}, [](auto& c) { return c.fbDeleteForeverConfirm(""); }},
      {"fbDeleteForeverSelectedConfirm",
       {{"count", "16"}},
       [](auto& c) { return c.fbDeleteForeverSelectedConfirm(16); }},
      {"fbDeleteSelectedConfirm", {{"count", "17"}}, [](auto& c) { return c.fbDeleteSelectedConfirm(17); }},
      {"fbFolderSizeValue",
       {{"size", "2 MB"}, {"count", "18"}},
       [](auto& c) { return c.fbFolderSizeValue("2 MB", 18); }},
      {"fbItems", {{"count", "1"}}, [](auto& c) { return c.fbItems(1); }},
      {"fbPasted", {{"count", "19"}}, [](auto& c) { return c.fbPasted(19); }},
      {"fbSizeValue", {{"size", "<b>3 KB</b>"}}, [](auto& c) { return c.fbSizeValue("<b>3 KB</b>"); }},
  };
  const auto texts = catalogueTexts();
  for (auto lang : kCatalogueLanguages) {
    const auto c = catalogue(lang);
    for (const auto& item : cases) {
      std::string expected = texts.at(item.key).at(std::string(lang)).get<std::string>();
      for (const auto& [name, value] : item.values) {
        ASSERT_NE(expected.find("{" + name + "}"), std::string::npos) << item.key << " " << lang << " lacks " << name;
        expected = fill(expected, name, value);
      }
      EXPECT_EQ(item.call(*c), q(expected)) << item.key << " " << lang;
    }
  }
}

// The shapes that the screens and the sync status line rely on.
TEST(FileTextsTest, TextsKeepTheirShapeInEveryLanguage) {
  const auto texts = catalogueTexts();
  const std::set<std::string> fullWidthBrackets = {"ja", "zh"};
  const std::set<std::string> countFirst = {"ja", "kk", "ko", "tr"};
  for (const auto& lang : allLanguages()) {
    auto text = [&](const char* key) { return texts.at(key).at(lang).get<std::string>(); };

    // Appended right after the direct-connection count.
    EXPECT_EQ(text("fsSyncDirectDetail"), fullWidthBrackets.count(lang) ? "（{paths}）" : " ({paths})") << lang;
    EXPECT_EQ(text("fsSyncPathCount"), "{path} {count}") << lang;

    const std::string done = text("fsSyncDone");
    EXPECT_EQ(done.rfind("{devices}", 0) == 0, countFirst.count(lang) == 1) << lang << ": " << done;
    // The method and details pieces are appended at the very end.
    EXPECT_TRUE(done.ends_with("{method}{details}")) << lang << ": " << done;

    EXPECT_NE(text("fsResetSyncConfirm").find("\u26A0\uFE0F"), std::string::npos) << lang;

    // Four hint lines; only the comment is translated (Arabic adds
    // left-to-right marks, which do not show).
    const QString example = q(text("fsIgnoreRulesPlaceholder")).remove(QChar(0x200E));
    EXPECT_TRUE(example.startsWith("# ")) << lang;
    EXPECT_EQ(example.mid(example.indexOf('\n')), "\n*.tmp\n/cache\n!keep.tmp") << lang;

    // The number of files on a line of its own, under the size.
    const std::string size = text("fbFolderSizeValue");
    ASSERT_NE(size.find('\n'), std::string::npos) << lang;
    EXPECT_LT(size.find("{size}"), size.find('\n')) << lang;
    EXPECT_GT(size.find("{count}"), size.find('\n')) << lang;

    // Four spaces between the user name and the password's label.
    const std::string creds = text("fsCredsLine");
    const auto user = creds.find("{username}");
    ASSERT_NE(user, std::string::npos) << lang;
    EXPECT_EQ(creds.substr(user + 10, 5).find_first_not_of(' '), 4u) << lang << ": " << creds;

    // A count under a folder's name has one wording for every number.
    EXPECT_TRUE(texts.at("fbItems").at(lang).is_string()) << lang;
  }
}

// The capture tools save into "#notes", and every hint that names the folder
// says so.
TEST(FileTextsTest, HintsNameTheNotesFolder) {
  const auto texts = catalogueTexts();
  for (const char* key :
       {"notesButton", "notesButtonDesc", "notesButtonHint", "photoButtonHint", "screenshotSaved", "textNoteButtonDesc",
        "textNoteButtonHint", "textNoteSaved", "voiceButtonDesc", "voiceButtonHint", "voiceSaved"}) {
    for (const auto& [lang, text] : texts.at(key)) {
      EXPECT_NE(text.get<std::string>().find("#notes"), std::string::npos) << key << " " << lang;
      EXPECT_EQ(text.get<std::string>().find("photoscan"), std::string::npos) << key << " " << lang;
    }
  }
}

// Kazakh: the credentials' user-name label is Russian's, the connection
// heading the word of connecting (the texts other messages share with them
// are rows of text_rules_test.cpp).
TEST(FileTextsTest, KazakhWordings) {
  const auto texts = catalogueTexts();
  EXPECT_EQ(texts.at("fsLogin").at("kk"), "Логин");
  EXPECT_EQ(texts.at("fsLogin").at("ru"), "Логин");
  EXPECT_EQ(texts.at("fsConnection").at("kk"), "Қосылу");
}

// English and Russian at the edges the screens hit.
TEST(FileTextsTest, EnglishAndRussianAtTheEdges) {
  const auto en = catalogue("en");
  const auto ru = catalogue("ru");
  EXPECT_EQ(en->fsPortStatus(8080), "Port 8080");
  EXPECT_EQ(ru->fsPortStatus(8080), QStringLiteral("Порт 8080"));
  EXPECT_EQ(en->fsCredsLine(" ann ", "p w"), "Username:  ann     Password: p w");
  EXPECT_EQ(en->fbItems(1), "1 items");
  EXPECT_EQ(ru->fbItems(1), QStringLiteral("1 объектов"));
  EXPECT_EQ(en->fbDeleteFolderConfirm(""), QStringLiteral("Delete folder “” and all its contents?"));
  EXPECT_EQ(ru->fbFolderSizeValue("2 MB", 5), QStringLiteral("Размер: 2 MB\nФайлов: 5"));
  EXPECT_EQ(en->fbFolderSizeValue("2 MB", 5), "Size: 2 MB\nItems: 5");

  // A pass without extras shows every count, zeros included.
  EXPECT_EQ(en->fsSyncDone(1, 0, 0, 0, "", ""), QStringLiteral("Synced with 1 device(s): ↑0 ↓0 ✕0"));
  EXPECT_EQ(ru->fsSyncDone(3, 0, 2, 0, "", ""), QStringLiteral("Синхронизировано с 3 устр.: ↑0 ↓2 ✕0"));
  // A pass over the local network twice and the tunnel once, put together as
  // the status line does.
  const auto enLine = en->fsSyncDone(2, 1, 0, 0, en->fsSyncHowIndex(),
                                     en->fsSyncDirectSuffix(3) + en->fsSyncDirectDetail("LAN 2, tunnel 1"));
  EXPECT_EQ(enLine, QStringLiteral("Synced with 2 device(s): ↑1 ↓0 ✕0; by index; direct: 3 (LAN 2, tunnel 1)"));
}

}  // namespace
}  // namespace ql
