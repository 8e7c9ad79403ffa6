#include "app/features/capture/capture_dialogs.h"

#include "app/core/capture/camera_layer.h"
#include "app/core/capture/url_shortcut.h"
#include "app/features/capture/camera_capture_model.h"
#include "app/features/capture/qt_camera_layer.h"
#include "app/features/capture/text_note_editor_model.h"
#include "app/features/capture/voice_recorder_dialog_model.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/page_texts.h"

#include <QJSValue>
#include <QQuickItem>
#include <QVariantMap>

namespace ql {

CaptureDialogs::CaptureDialogs(Now now, CameraLayer* cameras)
    : now_(now ? std::move(now) : Now([] { return QDateTime::currentDateTime(); })),
      ownCameras_(cameras != nullptr ? nullptr : std::make_unique<QtCameraLayer>()),
      cameras_(cameras != nullptr ? cameras : ownCameras_.get()) {}

CaptureDialogs::~CaptureDialogs() = default;

QCoro::Task<int> CaptureDialogs::shoot(std::string rootFolder) {
  if (rootFolder.empty()) co_return 0;
  const QStringList shots = co_await shootToTemp();
  // The stamp is the storing's, not the shots'.
  co_return storeCameraShots(shots, rootFolder, now_());
}

QCoro::Task<QStringList> CaptureDialogs::shootToTemp() {
  QPointer<QQuickWidget> view = view_;
  if (shooting_ || !view) co_return QStringList{};
  shooting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{shooting_};
  CameraCaptureModel::Options o;
  o.cameras = cameras_;
  if (preferredCamera_) o.preferredCamera = preferredCamera_();
  o.now = now_;
  auto* model = new CameraCaptureModel(o, view->rootObject());
  QPointer<CameraCaptureModel> held(model);
  QVariantMap p;
  p.insert(QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model));
  const QUrl page(QStringLiteral("qrc:/Quillon/Capture/CameraCapturePage.qml"));
  const std::optional<QVariant> answer = co_await askDialog(view.data(), page, p);
  if (held) held->deleteLater();
  if (!answer) co_return QStringList{};
  // A list from QML may come as a script value.
  const QVariant list = answer->canConvert<QJSValue>() ? answer->value<QJSValue>().toVariant() : *answer;
  co_return list.toStringList();
}

QCoro::Task<std::optional<TextNote>> CaptureDialogs::composeTextNote() {
  QPointer<QQuickWidget> view = view_;
  if (!view) co_return std::nullopt;
  // Owned by the view's root item: the editor binds it and goes before it.
  auto* model = new TextNoteEditorModel(now_, view->rootObject());
  QPointer<TextNoteEditorModel> held(model);
  QVariantMap p;
  p.insert(QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model));
  const QUrl page(QStringLiteral("qrc:/Quillon/Capture/TextNoteEditorPage.qml"));
  const std::optional<QVariant> answer = co_await askDialog(view.data(), page, p);
  if (held) held->deleteLater();
  if (!answer || !answer->canConvert<QVariantMap>()) co_return std::nullopt;
  const QVariantMap note = answer->toMap();
  if (note.isEmpty()) co_return std::nullopt;
  co_return TextNote{note.value(QStringLiteral("fileName")).toString().toStdString(),
                     note.value(QStringLiteral("text")).toString().toStdString()};
}

QCoro::Task<std::optional<QString>> CaptureDialogs::recordVoiceToTemp() {
  QPointer<QQuickWidget> view = view_;
  if (!view) co_return std::nullopt;
  auto* model = new VoiceRecorderDialogModel(std::make_unique<FfmpegVoiceRecorder>(voiceOptions_), view->rootObject());
  QPointer<VoiceRecorderDialogModel> held(model);
  QVariantMap p;
  p.insert(QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model));
  const QUrl dialog(QStringLiteral("qrc:/Quillon/Capture/VoiceRecorderDialog.qml"));
  const std::optional<QVariant> answer = co_await askDialog(view.data(), dialog, p);
  // Gone with its recorder: a recording the dialog did not hand over is
  // removed with it.
  if (held) held->deleteLater();
  if (!answer || !answer->canConvert<QString>() || answer->toString().isEmpty()) co_return std::nullopt;
  co_return answer->toString();
}

QCoro::Task<std::optional<QString>> CaptureDialogs::promptWebUrl() {
  QPointer<QQuickWidget> view = view_;
  if (!view) co_return std::nullopt;
  const AppLocalizations& t = pageTexts(view->rootObject());
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("webLinkPrompt"));
  p.insert(QStringLiteral("title"), t.wcUrlLinkTitle());
  p.insert(QStringLiteral("hint"), t.wcUrlLinkHint());
  p.insert(QStringLiteral("url"), true);
  p.insert(QStringLiteral("okText"), t.wcCreate());
  p.insert(QStringLiteral("submitOnEnter"), true);
  const std::optional<QVariant> answer =
      co_await askDialog(view.data(), kitComponentUrl(QStringLiteral("TextPromptDialog")), p);
  if (!answer || !answer->canConvert<QString>()) co_return std::nullopt;
  co_return normalizeWebUrl(answer->toString());
}

}  // namespace ql
