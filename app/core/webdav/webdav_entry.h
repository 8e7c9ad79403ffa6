#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace ql {

// One row of a folder listing.
struct WebDavEntry {
  QString name;  // the server's display name, else the decoded last segment
  QString href;  // absolute URL rebuilt from the listed folder; folders end in "/"
  bool isDir = false;
  std::optional<std::int64_t> size;
  std::optional<QDateTime> modified;  // UTC
  std::optional<QString> sha256;      // 64 lowercase hexadecimal digits

  bool operator==(const WebDavEntry&) const = default;

  // The name to give this item on the local disk: `name` when it passes the
  // shared check for names from outside, else none. A display name is the
  // server's free text ("../x", "a/b", "CON"), so nothing may join it below a
  // local folder without this.
  std::optional<QString> localName() const;
};

}  // namespace ql
