// Runs the account-service stand-in until stopped.
//
//   ql_fake_account_service --ca-out ca.pem [--account EMAIL PASSWORD CLIENT_ID]
//
// Prints one line per base ("base0 https://127.0.0.1:PORT", "base1 ...") and
// then "ready"; clients trust the authority written to --ca-out. Runs until
// it is sent SIGTERM or SIGINT.
#include "tests/fakes/account_service/account_service_stand_in.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QString caOut;
  ql::fake::AccountServiceStandIn standIn(2);
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--ca-out") && i + 1 < args.size()) {
      caOut = args[++i];
    } else if (args[i] == QLatin1String("--account") && i + 3 < args.size()) {
      const QString email = args[++i];
      const QString password = args[++i];
      const QString clientId = args[++i];
      standIn.store().addAccount(email, password);
      standIn.store().ensureDevice(clientId).accountEmail = email;
    } else {
      std::fprintf(stderr, "usage: %s --ca-out FILE [--account EMAIL PASSWORD CLIENT_ID]\n", argv[0]);
      return 2;
    }
  }
  if (!caOut.isEmpty()) {
    QFile file(caOut);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(standIn.caCertificate().toPem()) < 0) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(caOut));
      return 1;
    }
  }
  for (int i = 0; i < standIn.frontCount(); ++i) {
    std::printf("base%d %s\n", i, qPrintable(standIn.baseUrl(i)));
  }
  std::printf("ready\n");
  std::fflush(stdout);

  return app.exec();
}
