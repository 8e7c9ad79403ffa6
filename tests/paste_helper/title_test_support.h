#pragma once
// Title fetches in tests: every host name stands for the loopback server.

#include "paste_helper/page_title.h"

namespace ql::paste::test {

class LoopbackTitleAddresses final : public TitleAddresses {
 public:
  std::optional<QHostAddress> addressFor(const QString& host, std::chrono::milliseconds) override {
    hosts << host;
    return QHostAddress(QHostAddress::LocalHost);
  }
  QStringList hosts;
};

}  // namespace ql::paste::test
