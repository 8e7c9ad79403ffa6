#pragma once

// Keeps stored relay host names and WebDAV URLs working when the account
// service retires a host, and gives known relay hosts their relay port when a
// stored value has none. Both functions are total: nothing to do returns the
// input unchanged.

#include <QHash>
#include <QSet>
#include <QString>

namespace ql {

// Which hosts are retired and which accept relay connections on the default
// port. The product defaults are the account service's hosts; tests and
// configuration replace them.
struct RelayHostSettings {
  QHash<QString, QString> retiredHosts;  // retired host -> successor
  QSet<QString> knownRelayHosts;
  int defaultRelayPort = 8443;

  static RelayHostSettings defaults();
};

// "host" or "host:port"; the port split happens only at a last ":" that is
// not the first character and is followed by decimal digits alone.
QString migrateRelayHost(const QString& host, const RelayHostSettings& settings = RelayHostSettings::defaults());

// Swaps a retired host for its successor and adds the relay port to a known
// relay host's URL into the public folder path "/fs/" when it has none.
QString migrateRelayUrl(const QString& url, const RelayHostSettings& settings = RelayHostSettings::defaults());

}  // namespace ql
