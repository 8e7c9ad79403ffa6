#pragma once

// The saved-page writer: an HTML selection copied from a browser becomes one
// MHT file, the HTML first and then the pictures it names, downloaded while
// the page is saved. Lines end with CR LF, as MIME has them (browsers refuse
// LF alone). The header block, boundary and closing line are those of the
// paste helper's pages (common/mht_format.h).

#include "app/core/capture/page_images.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ql {

// The distinct absolute http and https addresses of the page's pictures, in
// document order: of each <img> tag its src (a data-src written first also
// counts) and the first address of its srcset, resolved against
// `sourceUrl` when there is one (without it only absolute addresses
// qualify); data: addresses are left out.
QStringList imageUrlsOf(const QString& html, const std::optional<QString>& sourceUrl);

// Standard Base64 cut into lines of 76 characters joined with CR LF, without a
// line end after the last.
QByteArray base64Lines(const QByteArray& body);

// The document: the header block, the HTML part (with "Content-Location"
// when `sourceUrl` is given and not empty), one base64 part per picture and
// the closing line.
QByteArray mhtDocument(const QString& html, const std::optional<QString>& sourceUrl, const std::vector<MhtPart>& parts);

// Downloads the pictures with `fetcher` and writes the document. Failed
// downloads never fail it: offline, the page holds the HTML alone.
QCoro::Task<QByteArray> buildMht(QString html, std::optional<QString> sourceUrl, PageImageFetcher& fetcher);

}  // namespace ql
