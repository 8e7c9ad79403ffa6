#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace ql {

class PrefsStore;

// Starts programs for the application. The product's is QtProcessStarter;
// tests record the starts.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts the program on its own (it outlives the application); false when
  // it could not be started.
  virtual bool startDetached(const QString& program, const QStringList& args) = 0;
  // Starts it as a child of the application without waiting for its end.
  virtual void start(const QString& program, const QStringList& args) = 0;
};

class QtProcessStarter final : public QObject, public ProcessStarter {
 public:
  using QObject::QObject;
  bool startDetached(const QString& program, const QStringList& args) override;
  void start(const QString& program, const QStringList& args) override;
};

// The formats start-up hands to the paste helper, as stored, when they are
// ones it knows: "jpg" or "png" for pictures, "txt" or "md" for text; any
// other stored text gives the default ("jpg", "txt"), so nothing but those
// words reaches its command line.
struct PasteHelperFormats {
  QString image;
  QString text;
};
PasteHelperFormats pasteHelperFormats(const PrefsStore& prefs);

// The paste helper's file name, beside the host's program.
inline constexpr const char* kPasteHelperProgram = "ql_paste_helper";

// Start-up's three starts of the paste helper (`folder`/ql_paste_helper),
// none awaited: "--register-user" detached; "--config" with the two formats,
// not detached; and "--watch" detached when "quilvpn.app.paste_as_file.v1"
// is on and no watcher holds `watchLock` (common/paste_helper_lock.h) yet.
// Nothing when the program is not there. Returns how many were started.
int registerPasteHelper(ProcessStarter& starter, const QString& folder, const PrefsStore& prefs,
                        const QString& watchLock);

}  // namespace ql
