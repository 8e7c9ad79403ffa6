#include "app/core/update/update_service.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/util/errors.h"
#include "app/core/util/json.h"

#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {

namespace {

std::int64_t wholeNumber(const nlohmann::json& v, const char* key) {
  if (!v.is_number()) throw TypeError(std::string("update manifest: \"") + key + "\" is not a number");
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
      throw TypeError(std::string("update manifest: \"") + key + "\" is out of range");
    return static_cast<std::int64_t>(d);
  }
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    throw TypeError(std::string("update manifest: \"") + key + "\" is out of range");
  }
  return v.get<std::int64_t>();
}

std::optional<QString> text(const nlohmann::json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw TypeError(std::string("update manifest: \"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

QString statusText(int status) { return QStringLiteral("Сервер вернул ") + QString::number(status); }

QString downloadError(const QString& what) { return QStringLiteral("Ошибка загрузки обновления: ") + what; }

// Saves the answer to `url` into `path` as it arrives, at most `maxBytes`
// of it. Nothing on success, else the error text for the user.
QCoro::Task<std::optional<QString>> download(HttpClient& http, QString url, QString path,
                                             std::chrono::milliseconds startLimit, qint64 maxBytes,
                                             std::int64_t expectedSize, UpdateProgress progress) {
  auto file = std::make_shared<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return downloadError(file->errorString());

  FetchRequest fetch;
  fetch.request = QNetworkRequest(QUrl(url));
  // The body has no time limit: the user watches its progress.
  fetch.limits.connect = startLimit;
  fetch.limits.total = std::nullopt;
  fetch.limits.maxBytes = maxBytes;
  fetch.maxRedirects = kFollowRedirects;
  // Every answer's body goes to the file, as it always did; only a 200
  // counts.
  fetch.accepted = {};
  auto received = std::make_shared<std::int64_t>(0);
  fetch.sink = [file, received, expectedSize, progress](const QByteArray& chunk, qint64 announced) {
    if (file->write(chunk) != chunk.size()) return file->errorString();
    *received += chunk.size();
    if (!progress) return QString();
    const std::int64_t total = expectedSize >= 1 ? expectedSize : announced;
    if (total > 0) {
      progress(static_cast<double>(*received) / static_cast<double>(total));
    } else {
      progress(std::nullopt);
    }
    return QString();
  };
  const FetchResult answer = co_await http.fetch(std::move(fetch));

  const bool flushed = file->flush();
  file->close();
  switch (answer.error) {
    case FetchError::none:
    case FetchError::httpStatus:
      break;
    case FetchError::timedOut:
      co_return downloadError(QStringLiteral("сервер не ответил вовремя"));
    case FetchError::tooLarge:
      co_return downloadError(QStringLiteral("файл больше %1 байт").arg(maxBytes));
    case FetchError::sinkFailed:
      co_return downloadError(answer.errorText);
    case FetchError::refusedAddress:
    case FetchError::network:
      if (answer.status != 0 && answer.status != 200) co_return statusText(answer.status);
      co_return downloadError(answer.errorText);
  }
  if (answer.status != 200) co_return statusText(answer.status);
  if (!flushed) co_return downloadError(file->errorString());
  co_return std::nullopt;
}

// The installer files being written now, by path: two downloads of one
// file would interleave their bytes.
std::set<QString>& downloadsInFlight() {
  static std::set<QString> paths;
  return paths;
}

// Holds a target path for one download; the second holder of a path is
// refused.
class DownloadClaim {
 public:
  explicit DownloadClaim(QString path) : path_(std::move(path)) { held_ = downloadsInFlight().insert(path_).second; }
  ~DownloadClaim() {
    if (held_) downloadsInFlight().erase(path_);
  }
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;
  bool held() const { return held_; }

 private:
  QString path_;
  bool held_ = false;
};

}  // namespace

QString updateDownloadFolder(const UpdateSettings& settings) {
  if (!settings.downloadFolder.isEmpty()) return settings.downloadFolder;
  return QDir(QDir::tempPath()).filePath(QStringLiteral("quilvpn-update-%1").arg(::geteuid()));
}

Status ensurePrivateFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    return Status::failure("cannot create " + folder.toStdString() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) {
    return Status::failure("cannot read " + folder.toStdString() + ": " + std::strerror(errno));
  }
  // In a shared temporary folder anyone can make the name first: only a real
  // folder of this user's is written into.
  if (!S_ISDIR(st.st_mode)) return Status::failure(folder.toStdString() + " is not a folder");
  if (st.st_uid != ::geteuid()) return Status::failure(folder.toStdString() + " belongs to another user");
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
    return Status::failure("cannot make " + folder.toStdString() + " private: " + std::strerror(errno));
  }
  return Status();
}

UpdateInfo updateInfoFromJson(const nlohmann::json& json, const QString& defaultUrl) {
  if (!json.is_object()) throw TypeError("update manifest: not an object");
  UpdateInfo info;
  if (auto it = json.find("versionCode"); it != json.end() && !it->is_null())
    info.versionCode = wholeNumber(*it, "versionCode");
  info.versionName = text(json, "versionName").value_or(QString());
  info.url = text(json, "url").value_or(defaultUrl);
  if (auto it = json.find("size"); it != json.end() && !it->is_null()) info.size = wholeNumber(*it, "size");
  info.sha256 = text(json, "sha256");
  return info;
}

QString vpnEditionManifest(const QString& url) {
  QString out = url;
  qsizetype at = out.indexOf(QStringLiteral("/version-link"));
  if (at >= 0) return out.replace(at, 13, QStringLiteral("/version-vpn"));
  at = out.indexOf(QStringLiteral("/version"));
  if (at >= 0) return out.replace(at, 8, QStringLiteral("/version-vpn"));
  return out;
}

QString betaVariant(const QString& url) {
  const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QStringLiteral("beta-") + url;
  return url.left(slash + 1) + QStringLiteral("beta-") + url.mid(slash + 1);
}

HttpUpdateService::HttpUpdateService(UpdateSettings settings)
    : settings_(std::move(settings)), http_(std::make_unique<HttpClient>()) {}

HttpUpdateService::~HttpUpdateService() = default;

QString HttpUpdateService::manifestUrl(bool beta) const {
  const QString stable = vpnEditionManifest(settings_.manifestUrl);
  return beta ? betaVariant(stable) : stable;
}

QCoro::Task<FetchResult> HttpUpdateService::fetchManifest(QString url) {
  FetchRequest fetch;
  fetch.request = QNetworkRequest(QUrl(url));
  fetch.limits.connect = settings_.manifestLimit;
  fetch.limits.total = settings_.manifestLimit;
  fetch.limits.maxBytes = kMaxManifestBytes;
  fetch.maxRedirects = kFollowRedirects;
  FetchResult answer = co_await http_->fetch(std::move(fetch));
  co_return answer;
}

QCoro::Task<std::optional<UpdateInfo>> HttpUpdateService::fetchOne(QString url) {
  const FetchResult answer = co_await fetchManifest(std::move(url));
  if (!answer.ok()) co_return std::nullopt;
  const auto json = parseJsonText<nlohmann::json>(answer.body.toStdString());
  if (json.is_discarded() || !json.is_object()) co_return std::nullopt;
  std::optional<UpdateInfo> info;
  try {
    info = updateInfoFromJson(json, settings_.defaultDownloadUrl);
  } catch (const TypeError&) {
  }
  co_return info;
}

QCoro::Task<std::optional<UpdateInfo>> HttpUpdateService::fetchLatest(bool beta) {
  std::optional<UpdateInfo> stable = co_await fetchOne(manifestUrl(false));
  if (!beta) co_return stable;
  std::optional<UpdateInfo> betaRelease = co_await fetchOne(manifestUrl(true));
  if (!stable) co_return betaRelease;
  if (betaRelease && isNewerVersion(betaRelease->versionName, stable->versionName)) {
    betaRelease->isBeta = true;
    co_return betaRelease;
  }
  co_return stable;
}

QCoro::Task<Status> applyWindowsUpdate(UpdateFace& channel, UpdateInfo info, UpdateSettings settings,
                                       UpdateProgress progress) {
  auto failure = [](const QString& text) { return Status::failure(text.toStdString()); };
  const QString sha = info.sha256.value_or(QString()).trimmed();
  if (sha.isEmpty()) {
    // The service checks the installer against this digest before running
    // it as the system; without one nothing is handed over.
    co_return failure(QStringLiteral("Не удалось запустить установку (нет контрольной суммы)"));
  }
  const QString folder = updateDownloadFolder(settings);
  const QString path = QDir(folder).filePath(QStringLiteral("quillonlink-setup.exe"));
  const DownloadClaim claim(QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("quillonlink-setup.exe"))));
  if (!claim.held()) co_return failure(downloadError(QStringLiteral("обновление уже загружается")));
  const Status privateFolder = ensurePrivateFolder(folder);
  if (!privateFolder.ok()) co_return failure(downloadError(QString::fromStdString(privateFolder.error())));
  HttpClient http;
  if (auto error = co_await download(http, info.url, path, settings.downloadStartLimit, settings.maxInstallerBytes,
                                     info.size, progress)) {
    co_return failure(*error);
  }
  // The signature the service verifies with its update key.
  QFile::remove(path + QStringLiteral(".sig"));
  if (auto error = co_await download(http, info.url + QStringLiteral(".sig"), path + QStringLiteral(".sig"),
                                     settings.downloadStartLimit, kMaxSignatureBytes, 0, {})) {
    co_return failure(*error);
  }
  const QString answer = co_await channel.applyUpdate(QDir::toNativeSeparators(path), sha);
  if (answer == QLatin1String("started")) co_return Status();
  co_return failure(QStringLiteral("Не удалось запустить установку (") + answer + QStringLiteral(")"));
}

}  // namespace ql
