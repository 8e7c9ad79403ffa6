#pragma once

// Where the pictures of a saved page may be fetched from. A pasted page
// names the addresses of its pictures itself; fetching them from any host
// would let a page make the program probe the local network (the router,
// printers, this computer's own services). So every host name is resolved
// here, only public addresses are kept, and the download connects to the
// address chosen here, never resolving the name again.

#include "qtcommon/public_address.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace ql {

// The DNS seam: the addresses a host name stands for (none when it has none
// or the lookup fails).
class HostLookup {
 public:
  virtual ~HostLookup() = default;
  virtual QCoro::Task<QList<QHostAddress>> addressesOf(QString name) = 0;
};

// The system's resolver (QHostInfo); a lookup that takes longer than
// `limit` is given up and answers none.
class SystemHostLookup final : public HostLookup {
 public:
  explicit SystemHostLookup(std::chrono::milliseconds limit = std::chrono::seconds(5)) : limit_(limit) {}
  QCoro::Task<QList<QHostAddress>> addressesOf(QString name) override;

 private:
  std::chrono::milliseconds limit_;
};

// The seam the page fetch connects through: the address to connect to for
// a URL's host (a name, or an address literal with or without brackets),
// none when nothing may be fetched from it.
class ResourceAddresses {
 public:
  virtual ~ResourceAddresses() = default;
  virtual QCoro::Task<std::optional<QHostAddress>> addressFor(QString host) = 0;
};

// The product's: an address literal as it stands, a name through `lookup`;
// the first public address, none when no answer is public.
class PublicResourceAddresses final : public ResourceAddresses {
 public:
  explicit PublicResourceAddresses(HostLookup& lookup) : lookup_(lookup) {}
  QCoro::Task<std::optional<QHostAddress>> addressFor(QString host) override;

 private:
  HostLookup& lookup_;
};

}  // namespace ql
