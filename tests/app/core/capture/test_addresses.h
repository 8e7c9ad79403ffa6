#pragma once

// Stand-ins for name resolution in the picture-download tests: no test ever
// reaches an address outside the loopback.

#include "app/core/capture/resource_addresses.h"

#include <QMap>
#include <QStringList>

namespace ql::test {

// Every host to 127.0.0.1: the tests of the download limits run against a
// loopback server under made-up names.
class LoopbackAddresses final : public ResourceAddresses {
 public:
  QCoro::Task<std::optional<QHostAddress>> addressFor(QString host) override {
    asked << host;
    co_return QHostAddress(QHostAddress::LocalHost);
  }
  QStringList asked;
};

// Answers from a table, as a DNS server would; names it lacks have no
// address.
class TableLookup final : public HostLookup {
 public:
  explicit TableLookup(QMap<QString, QList<QHostAddress>> answers) : answers_(std::move(answers)) {}
  QCoro::Task<QList<QHostAddress>> addressesOf(QString name) override {
    asked << name;
    co_return answers_.value(name);
  }
  QStringList asked;

 private:
  QMap<QString, QList<QHostAddress>> answers_;
};

}  // namespace ql::test
