/*
 * Turns stored values and server state into what the file-server blocks show, and typed text into
 * values they can use. The functions keep no state between calls and work from their arguments
 * alone; the password's randomness comes from the source passed in. Input outside the known range
 * gives a fallback or none, not an error.
 */
#include "app/features/file_server/server_access_rules.h"

#include "app/core/sync/sync_info_text.h"
#include "app/core/util/random_source.h"
#include "app/l10n/app_localizations.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ql {

QString addressWithCredentials(const QString& address, const QString& username, const QString& password) {
  const QString scheme = QStringLiteral("://");
  const qsizetype at = address.indexOf(scheme);
  if (at < 0) return address;
  // Encoding keeps a '@', ':' or '/' within the name or password from ending its part early: "a b"
  // with "p@1" becomes "a%20b:p%401@".
  const QString credentials = QString::fromLatin1(QUrl::toPercentEncoding(username)) + QLatin1Char(':') +
                              QString::fromLatin1(QUrl::toPercentEncoding(password)) + QLatin1Char('@');
  QString out = address;
  out.insert(at + scheme.size(), credentials);
  return out;
}

int autoOffChoiceOf(int storedMinutes) {
  const bool known = std::find(kAutoOffChoices.begin(), kAutoOffChoices.end(), storedMinutes) != kAutoOffChoices.end();
  return known ? storedMinutes : 0;
}

int trashRetentionChoiceOf(int storedDays) {
  const bool known = std::find(kTrashRetentionChoices.begin(), kTrashRetentionChoices.end(), storedDays) !=
                     kTrashRetentionChoices.end();
  return known ? storedDays : 3;
}

QString formatTrashSize(std::int64_t bytes) {
  if (bytes < 1) return QStringLiteral("0");
  static const std::array<QString, 4> units{QStringLiteral("Б"), QStringLiteral("КБ"), QStringLiteral("МБ"),
                                            QStringLiteral("ГБ")};
  double v = static_cast<double>(bytes);
  std::size_t i = 0;
  // Stops at the last unit, so `i` stays a valid index however large the count is.
  while (v >= 1024 && i < units.size() - 1) {
    v /= 1024;
    ++i;
  }
  // Decided before rounding: 10239 bytes are 9.999 КБ, still below 10, and show as "10.0 КБ",
  // while 10240 show as "10 КБ".
  const int decimals = v < 10 && i > 0 ? 1 : 0;
  return QString::number(v, 'f', decimals) + QLatin1Char(' ') + units[i];
}

std::optional<int> portFromText(const QString& text) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok, 10);
  // `ok` is false for empty text, for letters and for numbers too large for an int, so these never
  // reach the range test as a usable port.
  if (!ok || port <= 0 || port >= 65536) return std::nullopt;
  return port;
}

std::string generateServerPassword(RandomSource& random) {
  const std::size_t size = std::strlen(kGeneratedPasswordAlphabet);
  std::string out;
  out.reserve(16);
  for (int i = 0; i < 16; ++i) out.push_back(kGeneratedPasswordAlphabet[random.below(size)]);
  return out;
}

namespace {

bool isErrorKind(SyncInfoKind kind) {
  return kind == SyncInfoKind::deviceNotRecognized || kind == SyncInfoKind::folderSharedWithOtherAccount ||
         kind == SyncInfoKind::folderContentsVanished;
}

}  // namespace

// Three cases in order of precedence: a running pass, the last outcome, the fixed description. A
// running pass therefore hides the outcome of the one before.
SyncSubtitle syncSubtitleOf(const AppLocalizations& texts, const FileServerState& state) {
  SyncSubtitle out;
  if (state.syncing) {
    out.busy = true;
    if (state.syncTotalBytes >= kSyncPercentFromBytes) out.progress = state.syncProgress();
    if (out.progress) {
      // A share of 0.424 becomes 42.
      out.text = texts.homeFolderSyncingPercent(static_cast<qint64>(std::lround(*out.progress * 100)));
    } else {
      out.text = texts.homeFolderSyncing();
    }
    return out;
  }
  if (state.syncInfo.kind != SyncInfoKind::none) {
    const QString line = syncInfoText(texts, state.syncInfo);
    // An outcome that has no text falls through to the fixed description and does not leave the
    // line blank.
    if (!line.isEmpty()) {
      out.text = line;
      out.isError = isErrorKind(state.syncInfo.kind);
      out.maxLines = out.isError ? 3 : 2;
      // Depends on the error list and not on the kind, so an outcome not drawn as an error can
      // still offer the buttons.
      out.showErrorActions = !state.syncErrors.empty();
      return out;
    }
  }
  out.text = texts.homeFolderSyncSub();
  return out;
}

}  // namespace ql
