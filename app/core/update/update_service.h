#pragma once

#include "app/core/http/http_client.h"
#include "app/core/update/update_info.h"
#include "common/status.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ql {

class UpdateFace;

// The longest manifest read: one release's record is a few hundred bytes,
// so a longer answer is no manifest and is not read to the end.
inline constexpr qint64 kMaxManifestBytes = 64 * 1024;
// The longest installer saved. Ours are tens of MiB; the cap only keeps a
// broken or hostile server from filling the disk.
inline constexpr qint64 kMaxInstallerBytes = qint64(1) << 30;
// The longest installer signature saved: a signature is a few hundred bytes.
inline constexpr qint64 kMaxSignatureBytes = 64 * 1024;

// Where updates come from. Both addresses are settings; tests point them at
// a local server.
struct UpdateSettings {
  // The built-in manifest address; the file read is the VPN edition's
  // ("/version-link" becomes "/version-vpn").
  QString manifestUrl = QStringLiteral("https://quillon.link/downloads/version-link-win.json");
  // The installer when a manifest names none.
  QString defaultDownloadUrl = QStringLiteral("https://quillon.link/downloads/quillonlink-setup.exe");
  std::chrono::milliseconds manifestLimit{15000};
  // From the request to the start of the installer's answer.
  std::chrono::milliseconds downloadStartLimit{60000};
  // The installer's size limit; tests lower it.
  qint64 maxInstallerBytes = kMaxInstallerBytes;
  // Where the installer is saved: a folder only this user can enter, made
  // (0700) when missing. Empty: "quilvpn-update-<uid>" in the system's
  // temporary folder.
  QString downloadFolder;
};

// Reads a manifest object; a member of the wrong JSON type throws TypeError.
UpdateInfo updateInfoFromJson(const nlohmann::json& json, const QString& defaultUrl);

// The address actually read: the first "/version-link" becomes
// "/version-vpn"; without one, the first "/version" does.
QString vpnEditionManifest(const QString& url);
// "beta-" put in front of the file name.
QString betaVariant(const QString& url);

// The update manifests over HTTP(S).
class HttpUpdateService final : public UpdateService {
 public:
  explicit HttpUpdateService(UpdateSettings settings = {});
  ~HttpUpdateService() override;

  QString manifestUrl(bool beta) const;
  QCoro::Task<std::optional<UpdateInfo>> fetchLatest(bool beta) override;
  // One manifest; nothing on any failure (status other than 200, time-out,
  // not a JSON object, a member of the wrong type).
  QCoro::Task<std::optional<UpdateInfo>> fetchOne(QString url);
  // One manifest's answer as `fetchOne` reads it: a 200 within the limit
  // and at most kMaxManifestBytes.
  QCoro::Task<FetchResult> fetchManifest(QString url);

 private:
  UpdateSettings settings_;
  std::unique_ptr<HttpClient> http_;
};

// The folder the installer is saved in: `settings.downloadFolder`, else
// "quilvpn-update-<uid>" in the system's temporary folder.
QString updateDownloadFolder(const UpdateSettings& settings);
// Makes `folder` private to this user: created 0700 when missing, a folder
// of this user's tightened to 0700; anything else (a link, a file, another
// user's folder) is refused with the error text.
Status ensurePrivateFolder(const QString& folder);

// Downloads the release's installer and its signature ("<url>.sig", saved as
// "<installer>.sig") into the private download folder and hands both to the
// host with "applyUpdate". A failure's text (UTF-8) is the error for the
// user. A release without an SHA-256 is never handed over: the service could
// not check what it runs. One download at a time per folder: a second one
// while the first runs is refused (both would write the same file).
// `progress` gets received / total, or nothing while the total is unknown.
using UpdateProgress = std::function<void(std::optional<double>)>;
QCoro::Task<Status> applyWindowsUpdate(UpdateFace& channel, UpdateInfo info, UpdateSettings settings = {},
                                       UpdateProgress progress = {});

}  // namespace ql
