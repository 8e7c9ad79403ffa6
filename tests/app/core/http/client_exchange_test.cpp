// How an exchange reads a reply that Qt ends in a way a socket cannot be made
// to produce on demand: finished without an error while the body is shorter
// than its head announced (Qt 6.4 does so when the peer closes in the middle
// of the body at an unlucky moment).

#include "app/core/http/client_exchange.h"

#include "app/core/http/http_transport_error.h"
#include "tests/support/coro_wait.h"

#include <QCoreApplication>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <variant>

namespace ql {
namespace {

// A reply whose head, body and end the test hands over.
class ScriptedReply : public QNetworkReply {
 public:
  ScriptedReply() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

  void head(int status, const QList<std::pair<QByteArray, QByteArray>>& headers) {
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    for (const auto& [name, value] : headers) setRawHeader(name, value);
    emit metaDataChanged();
  }
  void body(const QByteArray& data) {
    data_ += data;
    emit readyRead();
  }
  // Ends the reply without an error, as Qt does when it takes the closed
  // connection for the end of the body.
  void end() {
    setFinished(true);
    emit finished();
  }

  void abort() override {
    if (isFinished()) return;
    setError(OperationCanceledError, QStringLiteral("aborted"));
    end();
  }
  qint64 bytesAvailable() const override { return data_.size() + QNetworkReply::bytesAvailable(); }

 protected:
  qint64 readData(char* out, qint64 max) override {
    const qint64 n = std::min<qint64>(max, data_.size());
    std::memcpy(out, data_.constData(), static_cast<size_t>(n));
    data_.remove(0, n);
    return n;
  }

 private:
  QByteArray data_;
};

struct Case {
  const char* what;
  int status;
  QList<std::pair<QByteArray, QByteArray>> headers;
  bool cutShort;  // the body sent is shorter than the head says
};

const QByteArray kBody = "0123456789";

std::vector<Case> cases() {
  return {
      {"length met", 200, {{"Content-Length", "10"}}, false},
      {"ends before its length", 200, {{"Content-Length", "100"}}, true},
      {"ends before its length, multistatus", 207, {{"Content-Length", " 11 "}}, true},
      {"no length: the close ends it", 200, {}, false},
      {"chunked: the length does not count", 200, {{"Transfer-Encoding", "chunked"}, {"Content-Length", "100"}}, false},
      {"no content whatever the length", 204, {{"Content-Length", "100"}}, false},
  };
}

// The exchange's failure, or the body it returned.
template <typename Read>
std::variant<QByteArray, HttpTransportError> outcome(const Case& c, Read read) {
  ScriptedReply reply;
  ClientExchange exchange(&reply, ClientExchange::Limits{});
  reply.head(c.status, c.headers);
  reply.body(c.status == 204 ? QByteArray() : kBody);
  reply.end();
  try {
    EXPECT_EQ(test::waitFor(exchange.awaitHead()), c.status);
    return test::waitFor(read(exchange));
  } catch (const HttpTransportError& e) {
    return e;
  }
}

QCoro::Task<QByteArray> streamed(ClientExchange& exchange) {
  QByteArray all;
  while (std::optional<QByteArray> chunk = co_await exchange.nextChunk()) all += *chunk;
  co_return all;
}

TEST(ClientExchange, ABodyEndingBeforeItsLengthIsBrokenEvenWhenQtSaysFinished) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const auto whole = outcome(c, [](ClientExchange& e) { return e.readAll(1 << 20); });
    const auto pieces = outcome(c, [](ClientExchange& e) { return streamed(e); });
    for (const auto& result : {whole, pieces}) {
      if (c.cutShort) {
        ASSERT_TRUE(std::holds_alternative<HttpTransportError>(result));
        EXPECT_EQ(std::get<HttpTransportError>(result).kind(), HttpTransportError::Kind::Broken);
      } else {
        ASSERT_TRUE(std::holds_alternative<QByteArray>(result)) << std::get<HttpTransportError>(result).what();
        EXPECT_EQ(std::get<QByteArray>(result), c.status == 204 ? QByteArray() : kBody);
      }
    }
  }
}

// A body read whole stops at the caller's limit: one announced longer is
// refused before any of it is read, one without a length that never ends is
// cut off as soon as it passes the limit. A body of exactly the limit passes.
TEST(ClientExchange, ABodyReadWholeStopsAtItsLimit) {
  constexpr qint64 kLimit = 64 * 1024;
  const QByteArray piece(4096, 'a');
  struct LimitCase {
    const char* what;
    QList<std::pair<QByteArray, QByteArray>> headers;
    qint64 sent;  // stop sending after this much; -1: send until the reply ends
    bool refused;
  };
  const LimitCase cases[] = {
      {"announced over the limit", {{"Content-Length", QByteArray::number(kLimit + 1)}}, -1, true},
      {"endless chunked answer", {{"Transfer-Encoding", "chunked"}}, -1, true},
      {"endless answer without a length", {}, -1, true},
      {"exactly the limit", {{"Content-Length", QByteArray::number(kLimit)}}, kLimit, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedReply reply;
    ClientExchange exchange(&reply, ClientExchange::Limits{});
    reply.head(200, c.headers);
    EXPECT_EQ(test::waitFor(exchange.awaitHead()), 200);
    std::optional<QByteArray> body;
    std::optional<QString> failure;
    auto read = [&]() -> QCoro::Task<void> {
      try {
        body = co_await exchange.readAll(kLimit);
      } catch (const HttpTransportError& e) {
        failure = QString::fromStdString(e.what());
      }
    };
    QCoro::Task<void> reading = read();
    qint64 sent = 0;
    // Feeds the body while the exchange reads; each piece is handed over
    // only after the exchange has had its turn at the previous one.
    while (!body && !failure && !reply.isFinished() && (c.sent < 0 || sent < c.sent) && sent <= 16 * kLimit) {
      reply.body(piece);
      sent += piece.size();
      QCoreApplication::processEvents();
    }
    if (!reply.isFinished()) reply.end();
    test::waitFor(std::move(reading));
    if (c.refused) {
      ASSERT_TRUE(failure);
      EXPECT_TRUE(failure->contains(QStringLiteral("larger than 65536 bytes"))) << failure->toStdString();
      EXPECT_TRUE(reply.isFinished()) << "the reply goes on";
      EXPECT_LE(sent, kLimit + 2 * piece.size());
    } else {
      ASSERT_TRUE(body) << (failure ? failure->toStdString() : "");
      EXPECT_EQ(body->size(), kLimit);
    }
  }
}

}  // namespace
}  // namespace ql
