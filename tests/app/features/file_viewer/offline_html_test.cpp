#include "app/features/file_viewer/offline_html.h"

#include "tests/support/qt_print.h"

#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace ql {
namespace {

const QString kPixel = QStringLiteral(
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");

// Every address the page still names in a place a renderer loads from.
QStringList loadedAddresses(const QString& html) {
  static const QRegularExpression kPlaces(
      QStringLiteral("(?:src|background|href)\\s*=\\s*\"([^\"]*)\"|url\\(([^)]*)\\)"),
      QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  for (auto it = kPlaces.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    const QString address = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    if (!address.startsWith(QLatin1String("data:"))) out << address;
  }
  return out;
}

TEST(OfflineHtml, KeepsTheTextAndInlinePicturesAndNothingFetched) {
  const QString page = QStringLiteral(
                           "<html><head><link rel=\"stylesheet\" href=\"http://e.com/s.css\">"
                           "<style>body { background-image: url(http://e.com/bg.png) }</style></head>"
                           "<body background=\"http://e.com/body.png\">"
                           "<h1 style=\"background-image:url('http://e.com/h.png')\">Заголовок</h1>"
                           "<p>Text with <a href=\"https://e.com/link\">a link</a> and <b>bold</b>.</p>"
                           "<img src=\"") +
                       kPixel +
                       QStringLiteral(
                           "\" width=\"8\" height=\"8\">"
                           "<img src=\"http://e.com/remote.png\"><img src=\"file:///etc/hostname\">"
                           "<img src=\"img/relative.png\"><img src='//e.com/proto.png'>"
                           "<table background=\"http://e.com/t.png\"><tr><td background=\"http://e.com/td.png\">cell "
                           "<img src=\"http://e.com/in-cell.png\"></td></tr></table>"
                           "<p>background=\"http://e.com/not-an-attribute.png\" stays text</p>"
                           "</body></html>");
  const QString offline = offlineHtml(page, 15);

  // The link stays a link: following it is the user's choice.
  EXPECT_EQ(loadedAddresses(offline), QStringList{"https://e.com/link"}) << offline;
  EXPECT_TRUE(offline.contains(kPixel));
  QTextDocument shown;
  shown.setHtml(offline);
  const QString text = shown.toPlainText();
  for (const char* kept :
       {"Заголовок", "a link", "bold", "cell", "background=\"http://e.com/not-an-attribute.png\" stays text"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << kept << "\n" << text;
  }
  EXPECT_TRUE(offline.contains(QStringLiteral("font-size:15px"))) << offline.left(600);
}

}  // namespace
}  // namespace ql
