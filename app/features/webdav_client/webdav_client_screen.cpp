/*
 * Builds the screen of saved WebDAV connections: a new model over the session's client services,
 * returned together with the address of its QML page. The tools a folder browser needs are not
 * gathered here but in a callback the model keeps, which collects the opener, pickers, paste
 * formats and capture dialogs from the session when it is called.
 */
#include "app/features/webdav_client/webdav_client_screen.h"

#include "app/core/desktop/process_starter.h"
#include "app/core/desktop/system_opener.h"
#include "app/core/providers/settings_services.h"
#include "app/core/session/app_session.h"
#include "app/core/settings/app_settings.h"
#include "app/core/util/uuid.h"
#include "app/features/webdav_client/link_share.h"
#include "app/features/webdav_client/webdav_client_model.h"

namespace ql {
namespace {

// The system's opener with the process starter it runs xdg-open through.
class OwnedXdgOpener final : public SystemOpener {
 public:
  // own_ is declared before opener_ and so is built first; swapped, opener_ would be built over a
  // pointer not yet set. A starter passed in is not owned here.
  explicit OwnedXdgOpener(ProcessStarter* processes)
      : own_(processes ? nullptr : std::make_unique<QtProcessStarter>()), opener_(processes ? *processes : *own_) {}
  bool openPath(const QString& path) override { return opener_.openPath(path); }

 private:
  std::unique_ptr<QtProcessStarter> own_;
  XdgSystemOpener opener_;
};

}  // namespace

ScreenPage webDavClientScreen(AppSession& session) {
  auto* model =
      new WebDavClientModel(session.webDavClient(), makeDesktopLinkShare(session.processes()), defaultUuidGenerator());
  // The session is captured by reference and must outlive every call. Formats are read per call,
  // so a later browser sees changed settings.
  model->setBrowseDeps([&session] {
    WebDavBrowseDeps deps;
    deps.opener = std::make_shared<OwnedXdgOpener>(session.processes());
    deps.pickFiles = pickFilesWithDialog;
    deps.pickFolder = pickFolderWithDialog;
    AppSettings& app = session.settings().appSettings();
    deps.pasteImageFormat = QString::fromStdString(app.pasteImageFormat());
    deps.pasteTextFormat = QString::fromStdString(app.pasteTextFormat());
    const CaptureTools::WindowDialogs& dialogs = session.captureTools().windowDialogs();
    deps.takePhotos = dialogs.takePhotos;
    deps.recordVoice = dialogs.recordVoiceToTemp;
    deps.promptWebUrl = dialogs.promptWebUrl;
    // Without a composer, composeTextNote stays empty.
    if (TextNoteComposer* notes = session.captureTools().textNotes())
      deps.composeTextNote = [notes] { return notes->composeTextNote(); };
    return deps;
  });
  return {QUrl(QStringLiteral("qrc:/Quillon/WebDavClient/WebDavClientPage.qml")), model, {}};
}

}  // namespace ql
