/*
 * Checks whether traffic gets through the engine by speaking SOCKS5 to its local inbounds. One
 * kind of probe fetches a page that answers with HTTP 204, the other only asks for a connection to
 * a Telegram address. Each attempt opens its own socket, runs its exchange through a SocketReader
 * and then aborts the socket. Refusals, timeouts and malformed answers all end as false, while a
 * local inbound that cannot be reached is judged separately by each probe.
 */
#include "app/core/vpn/tunnel_probes.h"

#include <QElapsedTimer>

#include <algorithm>
#include <optional>

namespace ql {

namespace {

using std::chrono::milliseconds;

// Time left of a limit that started at `since`, never negative.
milliseconds leftOf(const QElapsedTimer& since, milliseconds limit) {
  // Several reads can share one limit this way: with 3000 ms allowed and 2200 ms gone, the next
  // read gets 800 ms. Once the limit has passed the result is 0, and such a read can still be
  // served from the buffer.
  return std::max(milliseconds(0), limit - milliseconds(since.elapsed()));
}

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

// Skips the bound address and port that end a SOCKS5 reply, given its
// address type, within what is left of the reply's limit.
QCoro::Task<void> skipBoundAddress(SocketReader& reader, int addressType, const QElapsedTimer& since,
                                   milliseconds limit) {
  std::int64_t length = 0;
  if (addressType == 1) {
    length = 4;
  } else if (addressType == 4) {
    length = 16;
  } else if (addressType == 3) {
    const QByteArray size = co_await reader.read(1, leftOf(since, limit));
    length = static_cast<unsigned char>(size[0]);
  }
  // The extra 2 bytes are the port, so an IPv4 reply takes 4 + 2 = 6 bytes. They must be consumed,
  // or the next read would take them for the start of the server's answer.
  co_await reader.read(length + 2, leftOf(since, limit));
}

std::optional<QByteArray> ipv4Bytes(const std::string& text) {
  const QStringList parts = QString::fromStdString(text).split('.');
  if (parts.size() != 4) return std::nullopt;
  QByteArray out;
  for (const QString& part : parts) {
    bool ok = false;
    const int value = part.toInt(&ok);
    // An octet outside 0..255 would wrap to another address.
    if (!ok || value < 0 || value > 255) return std::nullopt;
    out.append(static_cast<char>(value));
  }
  return out;
}

// Runs the whole check on a connected socket: greeting, connect request, then HTTP. False means
// that the proxy refused or that the status was not 204; a read failure leaves as an exception for
// the caller to catch.
QCoro::Task<bool> exchange204(QTcpSocket& socket, SocketReader& reader, const ProbeSettings& s) {
  socket.write(bytes({5, 1, 0}));
  const QByteArray choice = co_await reader.read(2, s.greetingLimit);
  if (choice[0] != 5 || choice[1] != 0) co_return false;

  const std::string& host = s.checkHost;
  // A name longer than one length byte cannot be sent.
  if (host.empty() || host.size() > 255) co_return false;
  // Version 5, connect, reserved, address type 3 (a domain name) and the name's length. The name
  // is sent as text, so this process does not resolve it.
  QByteArray request = bytes({5, 1, 0, 3, static_cast<int>(host.size())});
  request.append(host.data(), static_cast<qsizetype>(host.size()));
  // The port goes out high byte first: 443 becomes 1 and 187.
  request.append(static_cast<char>(s.checkPort >> 8)).append(static_cast<char>(s.checkPort & 0xff));
  socket.write(request);

  // One clock covers both the reply's fixed part and its bound address, so the two reads together
  // stay within connectReplyLimit.
  QElapsedTimer since;
  since.start();
  const QByteArray reply = co_await reader.read(4, s.connectReplyLimit);
  if (reply[1] != 0) co_return false;
  co_await skipBoundAddress(reader, static_cast<unsigned char>(reply[3]), since, s.connectReplyLimit);

  const std::string http =
      "GET /generate_204 HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\nUser-Agent: quilvpn-probe\r\n\r\n";
  socket.write(http.data(), static_cast<qint64>(http.size()));
  // Twelve bytes are exactly "HTTP/1.1 204", enough to see the status code without reading
  // headers.
  const QByteArray status = co_await reader.read(12, s.httpReplyLimit);
  co_return QString::fromLatin1(status).contains(QStringLiteral("204"));
}

}  // namespace

// whenAbsent is the answer when nothing accepts the local connection, so the caller decides
// whether a missing inbound counts as good or bad.
QCoro::Task<bool> probe204ThroughSocks(ProbeSettings settings, std::uint16_t port, bool whenAbsent) {
  QTcpSocket socket;
  if (!co_await tcpConnectWithin(socket, settings.loopbackHost, port, settings.localConnectLimit)) {
    co_return whenAbsent;
  }
  bool result = false;
  {
    // The inner scope destroys the reader before the abort below, so its handlers are already
    // disconnected when the socket closes.
    SocketReader reader(socket);
    try {
      result = co_await exchange204(socket, reader, settings);
    } catch (const std::exception&) {
      result = false;
    }
  }
  socket.abort();
  co_return result;
}

// Opens a SOCKS5 connection to an IPv4 address, with all steps sharing telegramExchangeLimit. On
// success the reply has been consumed completely, so the caller can go on using the same socket
// and reader for the tunnelled stream.
QCoro::Task<bool> socks5Connect(QTcpSocket& socket, SocketReader& reader, ProbeSettings s, std::string ipv4) {
  QElapsedTimer since;
  since.start();
  const milliseconds limit = s.telegramExchangeLimit;
  try {
    // Offers two methods, none (0) and user name with password (2). The proxy picks one, and
    // credentials are sent only if it picks 2.
    socket.write(bytes({5, 2, 0, 2}));
    const QByteArray choice = co_await reader.read(2, leftOf(since, limit));
    if (choice[0] != 5) co_return false;
    if (choice[1] == 2) {
      // One length byte each: longer credentials cannot be offered.
      if (s.socksUser.size() > 255 || s.socksPassword.size() > 255) co_return false;
      QByteArray auth = bytes({1, static_cast<int>(s.socksUser.size())});
      auth.append(s.socksUser.data(), static_cast<qsizetype>(s.socksUser.size()));
      auth.append(static_cast<char>(s.socksPassword.size()));
      auth.append(s.socksPassword.data(), static_cast<qsizetype>(s.socksPassword.size()));
      socket.write(auth);
      const QByteArray verdict = co_await reader.read(2, leftOf(since, limit));
      if (verdict[1] != 0) co_return false;
    } else if (choice[1] != 0) {
      co_return false;
    }

    const std::optional<QByteArray> address = ipv4Bytes(ipv4);
    if (!address) co_return false;
    QByteArray request = bytes({5, 1, 0, 1});
    request.append(*address);
    request.append(static_cast<char>(s.telegramPort >> 8)).append(static_cast<char>(s.telegramPort & 0xff));
    socket.write(request);

    const QByteArray reply = co_await reader.read(4, leftOf(since, limit));
    if (reply[1] != 0) co_return false;
    co_await skipBoundAddress(reader, static_cast<unsigned char>(reply[3]), since, limit);
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<bool> probeTunnelAlive(ProbeSettings settings) {
  // The port is copied out first because the next line moves the settings, and the order in which
  // call arguments are evaluated is not fixed.
  const std::uint16_t port = settings.mainPort;
  co_return co_await probe204ThroughSocks(std::move(settings), port, true);
}

// Port 0 stands for the main inbound. The addresses are tried in order and the first success ends
// the probe. The result is false only if the inbound accepted a connection and no address worked;
// if it never accepted one, or the list is empty, the result is true.
QCoro::Task<bool> probeTelegramViaTunnel(ProbeSettings settings, std::uint16_t port) {
  if (port == 0) port = settings.mainPort;
  bool reached = false;
  for (const std::string& address : settings.telegramAddresses) {
    QTcpSocket socket;
    if (!co_await tcpConnectWithin(socket, settings.loopbackHost, port, settings.localConnectLimit)) continue;
    bool ok = false;
    {
      SocketReader reader(socket);
      ok = co_await socks5Connect(socket, reader, settings, address);
    }
    socket.abort();
    if (ok) co_return true;
    reached = true;
  }
  co_return !reached;
}

// Checks alternative server i through its own inbound: with a base port of 10810, index 2 uses
// 10812. Here an absent inbound counts as a failure. Both the 204 check and the Telegram check
// must pass, and each gets a second try so that one lost exchange does not rule the server out.
QCoro::Task<bool> probeAltCandidateWorks(int i, ProbeSettings settings) {
  if (i < 0 || settings.altBasePort + i > 65535) co_return false;
  const auto port = static_cast<std::uint16_t>(settings.altBasePort + i);
  // Each await on its own line: GCC 12 miscompiles co_await inside && and ||.
  bool checked = co_await probe204ThroughSocks(settings, port, false);
  if (!checked) checked = co_await probe204ThroughSocks(settings, port, false);
  if (!checked) co_return false;
  if (co_await probeTelegramViaTunnel(settings, port)) co_return true;
  co_return co_await probeTelegramViaTunnel(settings, port);
}

}  // namespace ql
