#pragma once

// The clipboard's HTML as Windows hands it over (CF_HTML): a description
// header of "Key:value" lines ("Version:", "StartHTML:", "SourceURL:", ...)
// in front of the HTML.

#include <QString>

#include <optional>

namespace ql {

// The HTML without the description header: a text that starts with
// "Version:" is cut to start at the first "<!doctype", else at the first
// "<html" (both in any letter case), else at the first "<"; any other text,
// and one holding none of the three, comes back unchanged.
QString stripCfHtmlHeader(const QString& text);

// The page address a CF_HTML header records: only for a text starting with
// "Version:", the first "SourceURL:" value (up to white space), when it is
// an http or https address with a host.
std::optional<QString> sourceUrlFromCfHtml(const QString& text);

}  // namespace ql
