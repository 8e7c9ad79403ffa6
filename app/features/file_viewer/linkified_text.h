#pragma once

#include <QString>

#include <vector>

namespace ql {

// A run of a text: plain, or an http or https address.
struct TextRun {
  QString text;
  bool link = false;
  bool operator==(const TextRun&) const = default;
};

// The text cut into plain runs and links: every "http://" or "https://"
// (any letter case) followed by characters other than white space, angle
// brackets, quotes, ")", "]" and "}" is a link, less its trailing run of
// ".,;:!?)]", which stays plain text after it.
std::vector<TextRun> linkRuns(const QString& text);

// The runs as rich text for a text view: every run escaped, white space and
// line breaks kept (CR LF as one), links as anchors in the link colour (#66D9FF, not
// underlined), lines 1.4 high.
QString linkifiedHtml(const QString& text);

}  // namespace ql
