#pragma once

// An SSDP responder on 127.0.0.1 that answers every search datagram with the
// datagrams a test gives and records what it received, for discovery tests
// that must never multicast.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <functional>

namespace ql::test {

class FakeSsdpResponder : public QObject {
 public:
  struct Search {
    QByteArray text;
    QHostAddress from;
  };
  using Answers = std::function<QList<QByteArray>(const QByteArray& search)>;

  explicit FakeSsdpResponder(Answers answers) : answers_(std::move(answers)) {
    socket_.bind(QHostAddress::LocalHost, 0);
    connect(&socket_, &QUdpSocket::readyRead, this, [this] {
      while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram();
        searches_.append({d.data(), d.senderAddress()});
        for (const QByteArray& answer : answers_(d.data()))
          socket_.writeDatagram(answer, d.senderAddress(), static_cast<quint16>(d.senderPort()));
      }
    });
  }

  quint16 port() const { return socket_.localPort(); }
  const QList<Search>& searches() const { return searches_; }

  // An answer as a router sends it, with `location` as its LOCATION line.
  static QByteArray answer(const QString& location) {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
           "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
           "USN: uuid:0a1b2c3d::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nEXT:\r\n"
           "SERVER: Test UPnP/1.1\r\nLOCATION: " +
           location.toLatin1() + "\r\n\r\n";
  }

 private:
  Answers answers_;
  QUdpSocket socket_;
  QList<Search> searches_;
};

}  // namespace ql::test
