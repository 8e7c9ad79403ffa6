/*
 * Stateless helpers that turn run states, errors, typed text and clipboard text into what the page
 * shows or passes on. States and errors become catalogue keys, not finished wording, and unusable
 * input gives an empty result instead of an error.
 */
#include "app/features/myserver/my_server_page_parts.h"

namespace ql {

RunLook runLook(SelfServerRunState run) {
  switch (run) {
    case SelfServerRunState::stopped:
      return {QStringLiteral("myServerStateStopped"), QStringLiteral("muted")};
    case SelfServerRunState::starting:
    case SelfServerRunState::stopping:
      return {QStringLiteral("myServerStateStarting"), QStringLiteral("tertiary")};
    case SelfServerRunState::running:
      return {QStringLiteral("myServerStateRunning"), QStringLiteral("primary")};
    case SelfServerRunState::failed:
      return {QStringLiteral("myServerStateFailed"), QStringLiteral("error")};
  }
  // The switch has no default, so a compiler can warn about a new state left out; a value outside
  // the cases lands here.
  return {QStringLiteral("myServerStateStopped"), QStringLiteral("muted")};
}

QString selfServerErrorKey(const std::optional<SelfServerError>& error) {
  if (!error) return {};
  switch (*error) {
    case SelfServerError::noHelper:
      return QStringLiteral("myServerErrNoHelper");
    case SelfServerError::portBusy:
      return QStringLiteral("myServerErrPortBusy");
    case SelfServerError::startFailed:
      return QStringLiteral("myServerErrStartFailed");
    case SelfServerError::keygenFailed:
      return QStringLiteral("myServerErrKeygen");
    case SelfServerError::natConflict:
      return QStringLiteral("myServerErrNatConflict");
  }
  return QStringLiteral("myServerErrStartFailed");
}

// Accepts ASCII digits only, so "-5", "+5" and "1 0" give none. "007" gives 7 and "0" gives 0,
// which leaves range checks to the caller.
std::optional<std::int64_t> fieldNumber(const QString& text) {
  const QString t = text.trimmed();
  // Nine digits at most: every value the dialogs store is far smaller, and
  // the sum cannot overflow.
  if (t.isEmpty() || t.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (const QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    // For "51" the value goes 0, 5, 51.
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

QString pastePrefill(const QString& clipboard) {
  const QString t = clipboard.trimmed();
  // The link must open the trimmed text, while the section header may stand anywhere, so a client
  // file with leading comment lines still counts. Other clipboard content is not put into the
  // dialog.
  if (t.startsWith(QLatin1String("vless://")) || t.contains(QLatin1String("[Interface]"))) return t;
  return {};
}

QString orDash(const std::optional<std::string>& value) {
  if (!value || value->empty()) return QStringLiteral("—");
  return QString::fromStdString(*value);
}

}  // namespace ql
