/*
 * Finds web addresses in plain text and writes the text as HTML with those addresses as anchors.
 * linkRuns cuts the text into runs that, joined in order, give it back unchanged; linkifiedHtml
 * evens out line ends first, then escapes and joins the runs.
 */
#include "app/features/file_viewer/linkified_text.h"

#include <QRegularExpression>

namespace ql {

std::vector<TextRun> linkRuns(const QString& text) {
  static const QRegularExpression kLink(QStringLiteral("https?://[^\\s<>\"')\\]}]+"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kTrail(QStringLiteral("[.,;:!?)\\]]+$"));
  std::vector<TextRun> runs;
  const auto plain = [&](const QString& piece) {
    if (piece.isEmpty()) return;
    if (!runs.empty() && !runs.back().link) {
      runs.back().text += piece;
    } else {
      runs.push_back({piece, false});
    }
  };
  qsizetype at = 0;
  for (auto matches = kLink.globalMatch(text); matches.hasNext();) {
    const QRegularExpressionMatch m = matches.next();
    plain(text.mid(at, m.capturedStart() - at));
    QString link = m.captured(0);
    QString trail;
    if (const QRegularExpressionMatch t = kTrail.match(link); t.hasMatch()) {
      trail = t.captured(0);
      // The link cannot become empty, since the slashes after the scheme are not trailing
      // characters.
      link.chop(trail.size());
    }
    runs.push_back({link, true});
    plain(trail);
    at = m.capturedEnd();
  }
  plain(text.mid(at));
  return runs;
}

QString linkifiedHtml(const QString& text) {
  QString html = QStringLiteral("<div style=\"white-space:pre-wrap; line-height:140%\">");
  // Files from Windows end lines with CR LF: one line break each, as in a
  // text field.
  for (const TextRun& run : linkRuns(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")))) {
    // Escaped only after the cut, so the patterns see the raw text, and quotes or markup cannot
    // end the href.
    const QString escaped = run.text.toHtmlEscaped();
    if (run.link) {
      // One arg call fills both marks, and a "%20" inside the address is not taken for a mark.
      html += QStringLiteral("<a href=\"%1\" style=\"color:#66d9ff; text-decoration:none\">%1</a>").arg(escaped);
    } else {
      html += escaped;
    }
  }
  return html + QStringLiteral("</div>");
}

}  // namespace ql
