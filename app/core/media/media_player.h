#pragma once

// One player of the media engine (libmpv) for the UI thread: open an
// address (with header lines) playing or paused, play, pause, seek, and the
// position, duration and playing state as properties with change signals.
// The engine's events arrive on the thread the player lives on. A finished
// item stays open at its end, so play after the end can start it again.
//   MediaPlayer p; p.open(mediaAddressOf(path), {}, true);

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct mpv_handle;

namespace ql {

class MediaPlayer : public QObject {
  Q_OBJECT
  Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
  Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)

 public:
  // `videoOutput`: frames go to a render context (MpvVideoItem) rather than
  // nowhere; ignored when the engine is set up without video.
  explicit MediaPlayer(bool videoOutput = false, QObject* parent = nullptr);
  ~MediaPlayer() override;

  // Milliseconds; zero until the engine reports them.
  qint64 position() const { return positionMs_; }
  qint64 duration() const { return durationMs_; }
  bool playing() const { return playing_; }
  // The item is open (its duration known or not); failed: it could not be.
  bool ready() const { return ready_; }
  bool failed() const { return failed_; }

  // `headers`: "Name: value" lines (planMediaOpen decides what goes out).
  Q_INVOKABLE void open(const QString& address, const QStringList& headers = {}, bool play = true);
  // The same for a player's source: a local path or an http(s) address
  // (mediaAddressOf).
  Q_INVOKABLE void openSource(const QString& source, const QStringList& headers = {}, bool play = true);
  Q_INVOKABLE void play();
  Q_INVOKABLE void pause();
  Q_INVOKABLE void seek(qint64 ms);
  // Pause while playing; otherwise play, from the start when at the end.
  Q_INVOKABLE void togglePlay();

  // For the video surface: the engine handle, kept alive by whoever holds it.
  std::shared_ptr<mpv_handle> handle() const { return mpv_; }
  // The surface calls this once its render context exists: a player with
  // video output opens its item only then (the engine gives up the picture
  // of an item opened before), so an open before it waits.
  void surfaceReady();

 signals:
  void positionChanged();
  void durationChanged();
  void playingChanged();
  void readyChanged();
  void failedChanged();
  // The item played to its end.
  void ended();

 private:
  void drainEvents();
  void load(const QString& address, const QStringList& headers, bool play);
  void setReady(bool on);
  void setFailed(bool on);

  std::shared_ptr<mpv_handle> mpv_;
  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  bool playing_ = false;
  bool paused_ = true;
  bool ready_ = false;
  bool failed_ = false;
  bool eof_ = false;
  // Events of an item opened before the current one are dropped.
  quint64 loads_ = 0;
  // Set while an open waits for the surface.
  bool awaitsSurface_ = false;
  struct Pending {
    QString address;
    QStringList headers;
    bool play = true;
  };
  std::optional<Pending> pending_;
};

}  // namespace ql
