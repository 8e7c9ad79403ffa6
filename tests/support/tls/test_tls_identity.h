#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace ql::test {

// A throw-away certificate authority and a server certificate it signed for
// 127.0.0.1, ::1 and localhost, made fresh for each test run.
struct TestTlsIdentity {
  QSslCertificate caCertificate;
  QSslCertificate serverCertificate;
  QSslKey serverKey;

  static TestTlsIdentity generate();
};

}  // namespace ql::test
