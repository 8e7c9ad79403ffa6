#include "app/features/file_viewer/linkified_text.h"

#include "tests/support/qt_print.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace ql {
namespace {

// "[...]" marks a link run.
QString show(const std::vector<TextRun>& runs) {
  QString out;
  for (const TextRun& r : runs) out += r.link ? "[" + r.text + "]" : r.text;
  return out;
}

TEST(LinkifiedText, CutsTextIntoPlainRunsAndLinks) {
  struct Case {
    const char* text;
    const char* runs;
  };
  const Case cases[] = {
      {"see https://example.com/a?b=1#c now", "see [https://example.com/a?b=1#c] now"},
      {"HTTP://E.COM and http://x.org", "[HTTP://E.COM] and [http://x.org]"},
      {"end https://e.com/x.", "end [https://e.com/x]."},
      {"list https://e.com/a, https://e.com/b;", "list [https://e.com/a], [https://e.com/b];"},
      {"(https://e.com/page)", "([https://e.com/page])"},
      {"[https://e.com/x]", "[[https://e.com/x]]"},
      {"{https://e.com/x}", "{[https://e.com/x]}"},
      {"\"https://e.com/q\" 'https://e.com/s'", "\"[https://e.com/q]\" '[https://e.com/s]'"},
      {"<https://e.com/t>", "<[https://e.com/t]>"},
      {"wow https://e.com/!?", "wow [https://e.com/]!?"},
      {"https://e.com/wiki/Foo_(bar)", "[https://e.com/wiki/Foo_(bar])"},
      {"line https://e.com/a\nnext", "line [https://e.com/a]\nnext"},
      {"ftp://e.com/ and mailto:a@b.c stay", "ftp://e.com/ and mailto:a@b.c stay"},
      {"no links at all", "no links at all"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(linkRuns(QString::fromUtf8(c.text))), QString::fromUtf8(c.runs)) << c.text;
}

TEST(LinkifiedText, RichTextShowsTheTextAsWrittenAndLinksAsAnchors) {
  const QString text = QStringLiteral("<b>not bold</b> & \"quoted\"\n  indented https://e.com/a?x=1&y=<2>\nend");
  QTextDocument doc;
  doc.setHtml(linkifiedHtml(text));
  // Markup in the text stays text; line breaks and blanks are kept.
  EXPECT_EQ(doc.toPlainText(), text);
  const QString html = linkifiedHtml(text);
  EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://e.com/a?x=1&amp;y=\""))) << html;
  EXPECT_FALSE(html.contains(QStringLiteral("<b>"))) << html;

  doc.setHtml(linkifiedHtml(QStringLiteral("[InternetShortcut]\r\nURL=https://e.com/\r\nIconIndex=0")));
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("[InternetShortcut]\nURL=https://e.com/\nIconIndex=0"));
}

}  // namespace
}  // namespace ql
