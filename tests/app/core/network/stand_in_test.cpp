// The stand-in checked with an independent HTTPS client (curl), so the TLS
// set-up and the wire format the client tests rely on are not only proven by
// the client under test.
#include "tests/app/core/network/billing_test_support.h"
#include "tests/fakes/account_service/stand_in_router.h"

#include <QProcess>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ql::testing {
namespace {

struct CurlResult {
  int exitCode = -1;
  QByteArray output;
};

// Runs curl while the event loop keeps serving the stand-in.
CurlResult curl(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("curl"),
                QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60")} + args);
  QElapsedTimer timer;
  timer.start();
  while (process.state() != QProcess::NotRunning && timer.elapsed() < 90000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  CurlResult result;
  if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
  result.output = process.readAllStandardOutput();
  return result;
}

// Writes the stand-in's test authority where curl can read it; empty on failure.
QString writeCaFile(const QTemporaryDir& dir, fake::AccountServiceStandIn& service) {
  const QString ca = dir.filePath(QStringLiteral("ca.pem"));
  QFile file(ca);
  if (!file.open(QIODevice::WriteOnly)) return {};
  if (file.write(service.caCertificate().toPem()) <= 0) return {};
  return ca;
}

TEST_F(BillingFixture, StandInServesAnIndependentHttpsClient) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ca = writeCaFile(dir, standIn());
  ASSERT_FALSE(ca.isEmpty());

  const CurlResult post =
      curl({QStringLiteral("--cacert"), ca, QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
            QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
            QStringLiteral(R"({"email":"a@b.test"})"), standIn().baseUrl(1) + QStringLiteral("/auth/forgot")});
  EXPECT_EQ(post.exitCode, 0);
  EXPECT_EQ(post.output, "{}");
  ASSERT_EQ(standIn().requests().size(), 1u);
  EXPECT_EQ(standIn().requests()[0].front, 1);
  EXPECT_EQ(standIn().requests()[0].verb, "POST");
  EXPECT_EQ(standIn().requests()[0].body, R"({"email":"a@b.test"})");

  const CurlResult missing = curl({QStringLiteral("--cacert"), ca, QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                                   standIn().baseUrl(0) + QStringLiteral("/app/devices/nobody")});
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_TRUE(missing.output.endsWith("404")) << missing.output.toStdString();
  EXPECT_TRUE(missing.output.contains("detail")) << missing.output.toStdString();

  // Without the test authority the certificate is not trusted (curl exit 60).
  const CurlResult untrusted = curl({standIn().baseUrl(0) + QStringLiteral("/app/servers")});
  EXPECT_EQ(untrusted.exitCode, 60);
}

// Whether another socket (with SO_REUSEADDR, as Qt's listeners use) can bind
// the loopback port right now.
bool otherSocketCanBind(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return bound;
}

// A refusing front keeps its port to itself, so it can always serve there
// again, however many programs listen on port 0 meanwhile.
TEST_F(BillingFixture, RefusingFrontKeepsItsPortAndServesThereAgain) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ca = writeCaFile(dir, standIn());
  ASSERT_FALSE(ca.isEmpty());
  const QString url = standIn().baseUrl(0) + QStringLiteral("/app/devices/nobody");
  const QStringList args{QStringLiteral("--cacert"), ca, QStringLiteral("-w"), QStringLiteral("%{http_code}"), url};

  ASSERT_EQ(curl(args).exitCode, 0);
  standIn().setBehaviour(0, Behaviour::Refuse);
  EXPECT_EQ(curl(args).exitCode, 7) << "curl: failed to connect";
  EXPECT_FALSE(otherSocketCanBind(standIn().port(0)));

  standIn().setBehaviour(0, Behaviour::Serve);
  const CurlResult again = curl(args);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(again.output.endsWith("404")) << again.output.toStdString();
}

// Every handler of the stand-in reads request fields through this one reader:
// a field of the wrong type must read as absent, never throw.
TEST(StandInBodyText, ReadsOnlyStringFieldsOfAnObject) {
  using fake::Json;
  struct Case {
    const char* name;
    Json body;
    QString expected;
  };
  const Case cases[] = {
      {"string field", Json{{"email", "a@example.com"}}, QStringLiteral("a@example.com")},
      {"UTF-8 text", Json{{"email", "почта"}}, QStringLiteral("почта")},
      {"missing key", Json{{"other", "x"}}, QString()},
      {"number", Json{{"email", 5}}, QString()},
      {"null", Json{{"email", nullptr}}, QString()},
      {"nested object", Json{{"email", Json{{"x", "y"}}}}, QString()},
      {"no body", Json(), QString()},
      {"array body", Json::array({"email"}), QString()},
      {"string body", Json("email"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fake::bodyText(c.body, "email"), c.expected);
  }
}

}  // namespace
}  // namespace ql::testing
