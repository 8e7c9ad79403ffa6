#pragma once

#include "app/core/media/media_player.h"

#include <QQmlEngine>
#include <QQuickFramebufferObject>

namespace ql {

// The media player as a QML type (MediaPlayer, app/core/media): the audio
// sheet makes its own.
struct MediaPlayerForeign {
  Q_GADGET
  QML_FOREIGN(ql::MediaPlayer)
  QML_NAMED_ELEMENT(MediaPlayer)
};

// A video surface with its own player: the engine draws each frame into the
// item through its OpenGL render interface, scaled to fit inside the item
// and centred. The player goes with the item.
//   MpvVideoItem { id: video; anchors.fill: parent }
//   ... video.player.openSource(path, [], true)
class MpvVideoItem : public QQuickFramebufferObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ql::MediaPlayer* player READ player CONSTANT)
  // Frames drawn so far (tests see the picture arrive).
  Q_PROPERTY(int framesDrawn READ framesDrawn NOTIFY framesDrawnChanged)

 public:
  explicit MpvVideoItem(QQuickItem* parent = nullptr);
  ~MpvVideoItem() override;

  MediaPlayer* player() const { return player_; }
  int framesDrawn() const { return frames_; }
  Renderer* createRenderer() const override;

  // Called by the renderer on the item's thread.
  void frameDrawn();

 signals:
  void framesDrawnChanged();

 private:
  MediaPlayer* player_;
  int frames_ = 0;
};

}  // namespace ql
