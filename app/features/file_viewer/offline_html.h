#pragma once

#include <QString>

namespace ql {

// A page as the HTML view may show it: parsed and written out again by
// Qt's rich-text engine, with every picture, background and style sheet
// that is not a data: URI left out. The view would otherwise fetch them
// through the network or from local files while it shows a page that came
// from someone else (a saved page, a synced file), telling its author that
// and when it was opened, or reaching the local network. `pixelSize` is the
// page's default text size.
QString offlineHtml(const QString& html, int pixelSize);

}  // namespace ql
