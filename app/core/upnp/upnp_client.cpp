#include "app/core/upnp/upnp_client.h"

#include "app/core/upnp/lan_interfaces.h"
#include "common/ip_address.h"

#include <QCoro/QCoroFuture>
#include <QCoroTimer>
#include <QFuture>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPromise>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace ql {
namespace {

// A device description or a SOAP answer is a few kilobytes.
constexpr qint64 kMaxAnswerBytes = 1 << 20;

// The lease of the second mapping attempt: a day.
constexpr int kFallbackLease = 86400;

struct FoundLocations {
  QStringList texts;  // first-seen order
  QList<QUrl> urls;
};

// One <service> element of a device description: its first serviceType and
// controlURL children, trimmed.
struct ServiceEntry {
  std::optional<QString> type;
  std::optional<QString> controlUrl;
};

bool isHttpScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int defaultPort(const QUrl& url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }

// The host of an absolute http(s) URL as an IPv4 address; none for a name
// or anything else.
std::optional<std::uint32_t> ipv4Host(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || !isHttpScheme(url)) return std::nullopt;
  return parseIpv4(url.host().toStdString());
}

bool oneOf(const std::vector<std::uint32_t>& list, std::uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Every <service> of the document in document order, or none when the
// document is not well-formed XML.
std::optional<std::vector<ServiceEntry>> readServices(const QByteArray& body) {
  std::vector<ServiceEntry> services;
  // Open <service> elements: their index in `services` and their depth.
  std::vector<std::pair<std::size_t, int>> open;
  QXmlStreamReader xml(body);
  int depth = 0;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      const QStringView name = xml.name();
      if (!open.empty() && open.back().second == depth - 1) {
        ServiceEntry& service = services[open.back().first];
        const bool isType = name == QLatin1String("serviceType") && !service.type;
        const bool isControl = name == QLatin1String("controlURL") && !service.controlUrl;
        if (isType || isControl) {
          const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
          --depth;  // readElementText consumed the end of the element
          (isType ? service.type : service.controlUrl) = text;
          continue;
        }
      }
      if (name == QLatin1String("service")) {
        open.emplace_back(services.size(), depth);
        services.emplace_back();
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (!open.empty() && open.back().second == depth) open.pop_back();
      --depth;
    }
  }
  if (xml.hasError()) return std::nullopt;
  return services;
}

// The trimmed texts of every element named `name`, in document order; none
// when the document is not well-formed XML.
std::optional<QStringList> readElementTexts(const QByteArray& body, QLatin1String name) {
  QStringList texts;
  QXmlStreamReader xml(body);
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name)
      texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
  }
  if (xml.hasError()) return std::nullopt;
  return texts;
}

// Element text: "&", "<" and ">" escaped; quotes need nothing there.
QString esc(QString text) {
  return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
      .replace(QLatin1Char('<'), QLatin1String("&lt;"))
      .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

QByteArray soapBody(const QString& serviceType, const QString& action,
                    const std::vector<std::pair<QString, QString>>& arguments) {
  QString xml = QStringLiteral(
                    "<?xml version=\"1.0\"?>"
                    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>") +
                QStringLiteral("<u:") + action + QStringLiteral(" xmlns:u=\"") + serviceType + QStringLiteral("\">");
  for (const auto& [name, value] : arguments)
    xml += QLatin1Char('<') + name + QLatin1Char('>') + esc(value) + QStringLiteral("</") + name + QLatin1Char('>');
  xml += QStringLiteral("</u:") + action + QStringLiteral("></s:Body></s:Envelope>");
  return xml.toUtf8();
}

// The arguments are built outside the coroutines: GCC 12 cannot keep an
// initializer list in a coroutine frame.
std::vector<std::pair<QString, QString>> addMappingArguments(int port, const QString& protocol,
                                                             const QString& internalClient, const QString& description,
                                                             int lease) {
  const QString portText = QString::number(port);
  return {{QStringLiteral("NewRemoteHost"), QString()},
          {QStringLiteral("NewExternalPort"), portText},
          {QStringLiteral("NewProtocol"), protocol},
          {QStringLiteral("NewInternalPort"), portText},
          {QStringLiteral("NewInternalClient"), internalClient},
          {QStringLiteral("NewEnabled"), QStringLiteral("1")},
          {QStringLiteral("NewPortMappingDescription"), description},
          {QStringLiteral("NewLeaseDuration"), QString::number(lease)}};
}

std::vector<std::pair<QString, QString>> deleteMappingArguments(int port, const QString& protocol) {
  return {{QStringLiteral("NewRemoteHost"), QString()},
          {QStringLiteral("NewExternalPort"), QString::number(port)},
          {QStringLiteral("NewProtocol"), protocol}};
}

// How one TCP connect ended, filled in by the socket's and the timer's
// signals.
struct ConnectOutcome {
  bool done = false;
  bool connected = false;
  QPromise<void> finished;
};

}  // namespace

std::optional<QString> ssdpLocation(const QString& datagram) {
  for (QStringView line : QStringView(datagram).split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0) continue;
    if (line.left(colon).trimmed().compare(QLatin1String("location"), Qt::CaseInsensitive) == 0)
      return line.mid(colon + 1).trimmed().toString();
  }
  return std::nullopt;
}

QByteArray ssdpSearchRequest(const QString& target) {
  return "M-SEARCH * HTTP/1.1\r\n"
         "HOST: 239.255.255.250:1900\r\n"
         "MAN: \"ssdp:discover\"\r\n"
         "MX: 2\r\n"
         "ST: " +
         target.toLatin1() + "\r\n\r\n";
}

UpnpClient::UpnpClient() : UpnpClient(Options()) {}

UpnpClient::UpnpClient(Options options) : options_(std::move(options)) {}

UpnpClient::~UpnpClient() = default;

HttpClient& UpnpClient::http() {
  // The router is on the LAN: a configured proxy must not stand between.
  if (!http_) http_ = std::make_unique<HttpClient>(HttpClient::Proxy::none);
  return *http_;
}

std::vector<std::uint32_t> UpnpClient::trustedGateways() const {
  return options_.gateways ? options_.gateways->Gateways() : MakeSystemDefaultGatewayList()->Gateways();
}

std::vector<std::uint32_t> UpnpClient::lanInterfaces() const {
  return lanAddresses(options_.interfaces ? *options_.interfaces : *MakeSystemNetworkInterfaceList());
}

QCoro::Task<std::optional<UpnpGateway>> UpnpClient::discover() {
  const std::vector<std::uint32_t> trusted = trustedGateways();
  // Without a default gateway no answer could be trusted: nothing is sent.
  if (trusted.empty()) co_return std::nullopt;
  const QList<QUrl> locations = co_await ssdpSearch(trusted);
  for (const QUrl& location : locations) {
    std::optional<UpnpGateway> gateway = co_await describe(location);
    if (gateway) co_return gateway;
  }
  co_return std::nullopt;
}

QCoro::Task<QList<QUrl>> UpnpClient::ssdpSearch(std::vector<std::uint32_t> trusted) {
  std::vector<std::unique_ptr<QUdpSocket>> sockets;
  for (std::uint32_t address : lanInterfaces()) {
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->bind(QHostAddress(address), 0)) continue;
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
    // A search leaves through the interface of the address it is sent from,
    // not just the one the multicast route names.
    const in_addr outgoing{htonl(address)};
    (void)setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_IP, IP_MULTICAST_IF, &outgoing,
                     sizeof outgoing);
    sockets.push_back(std::move(socket));
  }
  if (sockets.empty()) co_return QList<QUrl>();

  auto found = std::make_shared<FoundLocations>();
  for (const auto& socket : sockets) {
    QUdpSocket* s = socket.get();
    QObject::connect(s, &QUdpSocket::readyRead, s, [s, found, trusted] {
      while (s->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = s->receiveDatagram();
        const std::optional<QString> location = ssdpLocation(QString::fromLatin1(datagram.data()));
        if (!location || found->texts.contains(*location)) continue;
        const QUrl url(*location, QUrl::StrictMode);
        const std::optional<std::uint32_t> host = ipv4Host(url);
        if (!host || !oneOf(trusted, *host)) continue;
        found->texts << *location;
        found->urls << url;
      }
    });
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* target : kSearchTargets) {
      const QByteArray request = ssdpSearchRequest(QString::fromLatin1(target));
      for (const auto& socket : sockets) (void)socket->writeDatagram(request, options_.ssdpAddress, options_.ssdpPort);
    }
    co_await QCoro::sleepFor(options_.timeout / 2);
  }
  sockets.clear();
  const QList<QUrl> urls = found->urls;
  co_return urls;
}

QCoro::Task<std::optional<UpnpGateway>> UpnpClient::describe(QUrl location) {
  FetchRequest fetch = simpleRequest(QNetworkRequest(location), QByteArray(), options_.describeLimit, kMaxAnswerBytes);
  const std::optional<QByteArray> body = co_await fetchBody(http(), std::move(fetch));
  if (!body) co_return std::nullopt;
  const std::optional<std::vector<ServiceEntry>> services = readServices(*body);
  if (!services) co_return std::nullopt;
  const std::optional<std::uint32_t> router = ipv4Host(location);
  // The order of the wanted types beats the order of the document.
  for (const char* wanted : kServiceTypes) {
    for (const ServiceEntry& service : *services) {
      if (!service.type || *service.type != QLatin1String(wanted)) continue;
      if (!service.controlUrl || service.controlUrl->isEmpty()) continue;
      const QUrl control = location.resolved(QUrl(*service.controlUrl));
      // The service must live on the router that described it.
      if (!router || ipv4Host(control) != router) continue;
      std::optional<QString> local = co_await localAddressFor(control);
      if (!local) continue;
      co_return UpnpGateway{control, QLatin1String(wanted), *local};
    }
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> UpnpClient::localAddressFor(QUrl controlUrl) {
  auto outcome = std::make_shared<ConnectOutcome>();
  outcome->finished.start();
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);
  QTimer limit;
  limit.setSingleShot(true);
  auto finish = [outcome](bool connected) {
    if (outcome->done) return;
    outcome->done = true;
    outcome->connected = connected;
    outcome->finished.finish();
  };
  QObject::connect(&socket, &QAbstractSocket::connected, &socket, [finish] { finish(true); });
  QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket, [finish] { finish(false); });
  QObject::connect(&limit, &QTimer::timeout, &limit, [finish] { finish(false); });
  limit.start(options_.timeout);
  socket.connectToHost(controlUrl.host(), static_cast<quint16>(defaultPort(controlUrl)));
  co_await outcome->finished.future();
  limit.stop();
  std::optional<QString> local;
  if (outcome->connected && socket.localAddress().protocol() == QAbstractSocket::IPv4Protocol)
    local = socket.localAddress().toString();
  socket.abort();
  co_return local;
}

QCoro::Task<std::optional<QByteArray>> UpnpClient::soap(UpnpGateway gateway, QString action, Arguments arguments) {
  // A gateway remembered from another network is not asked.
  const std::optional<std::uint32_t> router = ipv4Host(gateway.controlUrl);
  if (!router || !oneOf(trustedGateways(), *router)) co_return std::nullopt;
  QNetworkRequest request(gateway.controlUrl);
  request.setRawHeader("Content-Type", "text/xml; charset=\"utf-8\"");
  request.setRawHeader("SOAPAction", "\"" + gateway.serviceType.toUtf8() + "#" + action.toUtf8() + "\"");
  FetchRequest fetch =
      simpleRequest(request, soapBody(gateway.serviceType, action, arguments), options_.soapLimit, kMaxAnswerBytes);
  std::optional<QByteArray> answer = co_await fetchBody(http(), std::move(fetch));
  co_return answer;
}

QCoro::Task<bool> UpnpClient::addMappingWithLease(UpnpGateway gateway, int port, QString description, QString protocol,
                                                  int lease) {
  const std::optional<QByteArray> answer =
      co_await soap(gateway, QStringLiteral("AddPortMapping"),
                    addMappingArguments(port, protocol, gateway.localAddress, description, lease));
  co_return answer.has_value();
}

QCoro::Task<bool> UpnpClient::addMapping(UpnpGateway gateway, int port, QString description, QString protocol) {
  if (port < 1 || port > 65535) co_return false;
  const bool permanent = co_await addMappingWithLease(gateway, port, description, protocol, 0);
  if (permanent) co_return true;
  // Some routers take only mappings with a lease.
  const bool leased = co_await addMappingWithLease(gateway, port, description, protocol, kFallbackLease);
  co_return leased;
}

QCoro::Task<bool> UpnpClient::deleteMapping(UpnpGateway gateway, int port, QString protocol) {
  if (port < 1 || port > 65535) co_return false;
  const std::optional<QByteArray> answer =
      co_await soap(gateway, QStringLiteral("DeletePortMapping"), deleteMappingArguments(port, protocol));
  co_return answer.has_value();
}

QCoro::Task<std::optional<QString>> UpnpClient::externalIp(UpnpGateway gateway) {
  const std::optional<QByteArray> answer = co_await soap(gateway, QStringLiteral("GetExternalIPAddress"), {});
  if (!answer) co_return std::nullopt;
  const std::optional<QStringList> texts = readElementTexts(*answer, QLatin1String("NewExternalIPAddress"));
  if (!texts) co_return std::nullopt;
  for (const QString& text : *texts) {
    if (text.isEmpty()) continue;
    // The address goes into share links: only a plain unicast address.
    const std::optional<std::uint32_t> address = parseIpv4(text.toStdString());
    if (!address || !isUnicastIpv4(*address)) co_return std::nullopt;
    co_return QString::fromStdString(formatIpv4(*address));
  }
  co_return std::nullopt;
}

}  // namespace ql
