#include "app/core/update/update_service.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/util/delete_later.h"
#include "app/core/util/errors.h"
#include "app/core/util/json.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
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

using ReplyPtr = LaterPtr<QNetworkReply>;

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

QString statusText(const QNetworkReply& reply) {
  return QStringLiteral("Сервер вернул ") +
         QString::number(reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

QString downloadError(const QString& what) { return QStringLiteral("Ошибка загрузки обновления: ") + what; }

// Saves the answer to `url` into `path` as it arrives. Nothing on success,
// else the error text for the user.
QCoro::Task<std::optional<QString>> download(QNetworkAccessManager& nam, QString url, QString path,
                                             std::chrono::milliseconds startLimit, std::int64_t expectedSize,
                                             UpdateProgress progress) {
  auto file = std::make_shared<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return downloadError(file->errorString());

  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  ReplyPtr reply(nam.get(request));
  struct State {
    bool started = false;
    bool timedOut = false;
    QString writeError;
    std::int64_t received = 0;
  };
  auto state = std::make_shared<State>();
  QNetworkReply* r = reply.get();
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [state] { state->started = true; });
  QObject::connect(r, &QNetworkReply::readyRead, r, [state, r, file, expectedSize, progress] {
    state->started = true;
    if (!state->writeError.isEmpty()) return;
    const QByteArray chunk = r->readAll();
    if (file->write(chunk) != chunk.size()) {
      state->writeError = file->errorString();
      r->abort();
      return;
    }
    state->received += chunk.size();
    if (!progress) return;
    std::int64_t total = expectedSize;
    if (total < 1) total = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (total > 0) {
      progress(static_cast<double>(state->received) / static_cast<double>(total));
    } else {
      progress(std::nullopt);
    }
  });
  QTimer::singleShot(startLimit, r, [state, r] {
    if (state->started) return;
    state->timedOut = true;
    r->abort();
  });
  co_await r;

  const bool flushed = file->flush();
  file->close();
  if (state->timedOut) co_return downloadError(QStringLiteral("сервер не ответил вовремя"));
  if (!state->writeError.isEmpty()) co_return downloadError(state->writeError);
  const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && status.toInt() != 200) co_return statusText(*r);
  if (r->error() != QNetworkReply::NoError) co_return downloadError(r->errorString());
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
    : settings_(std::move(settings)), nam_(std::make_unique<QNetworkAccessManager>()) {}

HttpUpdateService::~HttpUpdateService() = default;

QString HttpUpdateService::manifestUrl(bool beta) const {
  const QString stable = vpnEditionManifest(settings_.manifestUrl);
  return beta ? betaVariant(stable) : stable;
}

QCoro::Task<std::optional<UpdateInfo>> HttpUpdateService::fetchOne(QString url) {
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  ReplyPtr reply(nam_->get(request));
  QTimer::singleShot(settings_.manifestLimit, reply.get(), &QNetworkReply::abort);
  co_await reply.get();
  if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return std::nullopt;
  const auto json = parseJsonText<nlohmann::json>(reply->readAll().toStdString());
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

QCoro::Task<Status> applyWindowsUpdate(VpnPlatformChannel& channel, UpdateInfo info, UpdateSettings settings,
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
  const LaterPtr<QNetworkAccessManager> nam = makeLater<QNetworkAccessManager>();
  if (auto error = co_await download(*nam, info.url, path, settings.downloadStartLimit, info.size, progress)) {
    co_return failure(*error);
  }
  // The signature the service verifies with its update key.
  QFile::remove(path + QStringLiteral(".sig"));
  if (auto error = co_await download(*nam, info.url + QStringLiteral(".sig"), path + QStringLiteral(".sig"),
                                     settings.downloadStartLimit, 0, {})) {
    co_return failure(*error);
  }
  const QString answer = co_await channel.applyUpdate(QDir::toNativeSeparators(path), sha);
  if (answer == QLatin1String("started")) co_return Status();
  co_return failure(QStringLiteral("Не удалось запустить установку (") + answer + QStringLiteral(")"));
}

}  // namespace ql
