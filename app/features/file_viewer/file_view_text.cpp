/*
 * Gives QML thin, stateless access to the viewer's free text functions.
 */
#include "app/features/file_viewer/file_view_text.h"

#include "app/core/capture/url_shortcut.h"
#include "app/core/util/file_view_types.h"
#include "app/features/file_viewer/linkified_text.h"
#include "app/features/file_viewer/viewer_texts.h"

namespace ql {

// The ql:: is needed: the bare name would find this member and call itself without end.
QString FileViewText::linkifiedHtml(const QString& text) const { return ql::linkifiedHtml(text); }

QString FileViewText::shortcutAddress(const QString& name, const QString& text) const {
  if (!isUrlShortcutName(name)) return {};
  // A shortcut without an address gives the same empty text as a file that is no shortcut.
  return urlFromShortcut(text).value_or(QString());
}

QString FileViewText::fmtPlayTime(qint64 ms) const { return ql::fmtPlayTime(ms); }

QString FileViewText::fmtSize(qint64 bytes) const { return ql::fmtSize(bytes); }

}  // namespace ql
