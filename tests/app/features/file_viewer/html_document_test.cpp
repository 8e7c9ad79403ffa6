#include "app/features/file_viewer/html_document.h"

#include "tests/support/qt_print.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

const QByteArray kMht =
    "From: <Saved by Quillon Link>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/related; boundary=\"----=_QuilMHT_Part\"\n"
    "\n"
    "------=_QuilMHT_Part\n"
    "Content-Type: text/html; charset=\"utf-8\"\n"
    "Content-Transfer-Encoding: 8bit\n"
    "\n"
    "Version:0.9\r\nStartHTML:0000000105\r\n<html><body><p>Сохранено</p></body></html>\n"
    "------=_QuilMHT_Part--\n";

TEST(HtmlDocumentRead, ReadsPagesSavedPagesAndNothingElse) {
  QTemporaryDir dir;
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  struct Case {
    const char* what;
    QString path;
    std::optional<QString> html;
  };
  const Case cases[] = {
      {"plain page", write("a.html", "<p>Привет</p>"), "<p>Привет</p>"},
      {"saved page, header cut off", write("b.MHT", kMht), "<html><body><p>Сохранено</p></body></html>\n"},
      {"saved page named .mhtml", write("c.mhtml", kMht), "<html><body><p>Сохранено</p></body></html>\n"},
      {"an .html file is not unpacked", write("d.htm", kMht), QString::fromUtf8(kMht)},
      {"clipboard header on a page", write("e.html", "Version:1.0\r\nStartHTML:1\r\n<!DOCTYPE html><p>x</p>"),
       "<!DOCTYPE html><p>x</p>"},
      {"not UTF-8", write("f.html", "<p>\xff\xfe</p>"), std::nullopt},
      {"missing", dir.filePath("gone.html"), std::nullopt},
      {"empty", write("g.html", ""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readLocalHtml(c.path), c.html) << c.what;
}

}  // namespace
}  // namespace ql
