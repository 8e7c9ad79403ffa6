/*
 * Rewrites a page so that its pictures and backgrounds need nothing from outside. The HTML is
 * parsed into a text document that loads data: URIs only, then frames, table cells, blocks and
 * text fragments are walked to drop background images and pictures from elsewhere. The result is
 * written back as HTML and passed through two patterns. The document lives within the call, which
 * HtmlDocument makes on a pool thread.
 */
#include "app/features/file_viewer/offline_html.h"

#include <QFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <vector>

namespace ql {

namespace {

bool isDataUri(const QString& name) { return name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive); }

// Serves data: URIs only, so parsing the page reads nothing else.
class OfflineDocument final : public QTextDocument {
 public:
  QVariant loadResource(int type, const QUrl& name) override {
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
      return QTextDocument::loadResource(type, name);
    }
    // Returns an empty value without asking the base class, which would try to read the named file
    // itself.
    return {};
  }
};

// Changes the copy it is given. True tells the caller to write the format back; false spares the
// document an edit.
template <typename Format>
bool dropBackground(Format& format) {
  if (!format.hasProperty(QTextFormat::BackgroundImageUrl)) return false;
  format.clearProperty(QTextFormat::BackgroundImageUrl);
  return true;
}

void stripFrames(QTextFrame* frame) {
  QTextFrameFormat frameFormat = frame->frameFormat();
  if (dropBackground(frameFormat)) frame->setFrameFormat(frameFormat);
  if (auto* table = qobject_cast<QTextTable*>(frame)) {
    for (int row = 0; row < table->rows(); ++row) {
      for (int column = 0; column < table->columns(); ++column) {
        // A cell spanning several places is met more than once; by then its background is gone and
        // nothing is written.
        QTextTableCell cell = table->cellAt(row, column);
        QTextCharFormat cellFormat = cell.format();
        if (dropBackground(cellFormat)) cell.setFormat(cellFormat);
      }
    }
  }
  // Tables are frames too, so this also reaches tables nested in cells.
  for (QTextFrame* child : frame->childFrames()) stripFrames(child);
}

void stripBlocks(QTextDocument& doc) {
  std::vector<QTextCursor> pictures;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat blockFormat = block.blockFormat();
    if (dropBackground(blockFormat)) QTextCursor(block).setBlockFormat(blockFormat);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      QTextCharFormat charFormat = fragment.charFormat();
      // Anything but a data: name counts as remote, relative paths and "cid:" names included.
      const bool remotePicture = charFormat.isImageFormat() && !isDataUri(charFormat.toImageFormat().name());
      const bool background = dropBackground(charFormat);
      if (!remotePicture && !background) continue;
      QTextCursor cursor(&doc);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      if (remotePicture) {
        // Removal waits until the walk is over, since taking out text would shift the blocks and
        // fragments still being visited.
        pictures.push_back(cursor);
      } else {
        cursor.setCharFormat(charFormat);
      }
    }
  }
  // Cursors follow the edits before them.
  for (QTextCursor& cursor : pictures) cursor.removeSelectedText();
}

}  // namespace

QString offlineHtml(const QString& html, int pixelSize) {
  OfflineDocument doc;
  QFont font = doc.defaultFont();
  // Set before parsing, so that text without a size of its own takes this one.
  font.setPixelSize(pixelSize);
  doc.setDefaultFont(font);
  doc.setHtml(html);
  stripFrames(doc.rootFrame());
  stripBlocks(doc);
  QString out = doc.toHtml();
  // The writer quotes attribute values and escapes every quote in the text,
  // so these patterns meet attributes only: a last guard for forms the
  // document model keeps elsewhere.
  static const QRegularExpression kBackground(QStringLiteral(" background=\"[^\"]*\""));
  // The lookahead spares embedded pictures: src="data:..." stays, while src="a.png" takes the
  // whole tag with it.
  static const QRegularExpression kRemotePicture(QStringLiteral("<img [^>]*src=\"(?!data:)[^\"]*\"[^>]*>"),
                                                 QRegularExpression::CaseInsensitiveOption);
  out.remove(kBackground);
  out.remove(kRemotePicture);
  return out;
}

}  // namespace ql
