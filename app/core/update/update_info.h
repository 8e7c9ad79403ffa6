#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace ql {

// One release as an update manifest describes it.
struct UpdateInfo {
  std::int64_t versionCode = 0;
  QString versionName;
  QString url;
  std::int64_t size = 0;
  std::optional<QString> sha256;  // expected SHA-256 of the installer, hex
  bool isBeta = false;
  bool operator==(const UpdateInfo&) const = default;
};

// The result of an update check.
struct UpdateCheck {
  bool available = false;
  std::optional<UpdateInfo> info;  // the newer release when available
  bool operator==(const UpdateCheck&) const = default;
};

// True when the dotted version `candidate` is newer than `current`. Both are
// trimmed and split at ".", "-" and "+"; a part that is not a number counts
// as 0, a missing part as 0. An empty text is never newer nor older.
bool isNewerVersion(const QString& candidate, const QString& current);

// Reads the release to offer from the update manifests.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // The newest release (the beta manifest's too when `beta`), or nothing
  // when no manifest can be read.
  virtual QCoro::Task<std::optional<UpdateInfo>> fetchLatest(bool beta) = 0;
};

}  // namespace ql
