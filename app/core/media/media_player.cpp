#include "app/core/media/media_player.h"

#include "app/core/media/media_engine.h"

#include <QDebug>
#include <QMetaObject>
#include <QRegularExpression>

#include <mpv/client.h>

#include <cmath>
#include <utility>
#include <vector>

namespace ql {
namespace {

enum Observed : quint64 { kTimePos = 1, kDuration, kPause, kEof, kIdle };

qint64 toMs(double seconds) { return std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000) : 0; }

}  // namespace

MediaPlayer::MediaPlayer(bool videoOutput, QObject* parent) : QObject(parent) {
  mpv_handle* raw = mpv_create();
  if (raw == nullptr) {
    failed_ = true;
    return;
  }
  // Torn down only after the video surface let go of it too.
  mpv_ = std::shared_ptr<mpv_handle>(raw, [](mpv_handle* h) { mpv_terminate_destroy(h); });
  const MediaEngineSetup setup = mediaEngineSetup();
  awaitsSurface_ = videoOutput && !setup.nullVideo;
  mpv_set_option_string(raw, "vo", awaitsSurface_ ? "libmpv" : "null");
  if (setup.nullAudio) mpv_set_option_string(raw, "ao", "null");
  if (!videoOutput) mpv_set_option_string(raw, "vid", "no");
  // The player of a page, not a program: no configuration files, no
  // terminal, no scripts, no keys of its own.
  mpv_set_option_string(raw, "config", "no");
  mpv_set_option_string(raw, "terminal", "no");
  mpv_set_option_string(raw, "load-scripts", "no");
  mpv_set_option_string(raw, "ytdl", "no");
  mpv_set_option_string(raw, "input-default-bindings", "no");
  mpv_set_option_string(raw, "keep-open", "yes");
  mpv_set_option_string(raw, "idle", "yes");
  mpv_set_option_string(raw, "hwdec", "no");
  if (mpv_initialize(raw) < 0) {
    mpv_.reset();
    failed_ = true;
    return;
  }
  // The engine's own errors go to the application's log.
  mpv_request_log_messages(raw, qEnvironmentVariableIsSet("QL_MEDIA_ENGINE_LOG") ? "v" : "error");
  mpv_observe_property(raw, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(raw, kDuration, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(raw, kPause, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(raw, kEof, "eof-reached", MPV_FORMAT_FLAG);
  // The wake-up comes on one of the engine's threads, under the engine's
  // lock that also guards its removal in the destructor, so the player is
  // alive while it runs; the events are read on our thread.
  mpv_set_wakeup_callback(
      raw,
      [](void* data) {
        auto* player = static_cast<MediaPlayer*>(data);
        QMetaObject::invokeMethod(
            player, [player] { player->drainEvents(); }, Qt::QueuedConnection);
      },
      this);
}

MediaPlayer::~MediaPlayer() {
  if (!mpv_) return;
  // The video surface may hold the engine a little longer; it plays nothing
  // and wakes no one from here on.
  mpv_set_wakeup_callback(mpv_.get(), nullptr, nullptr);
  mpv_command_string(mpv_.get(), "stop");
}

void MediaPlayer::open(const QString& address, const QStringList& headers, bool play) {
  if (!mpv_) {
    setFailed(true);
    return;
  }
  if (awaitsSurface_) {
    pending_ = Pending{address, headers, play};
    return;
  }
  load(address, headers, play);
}

void MediaPlayer::surfaceReady() {
  if (!awaitsSurface_) return;
  awaitsSurface_ = false;
  if (!pending_) return;
  const Pending p = *std::exchange(pending_, std::nullopt);
  load(p.address, p.headers, p.play);
}

void MediaPlayer::load(const QString& address, const QStringList& headers, bool play) {
  const MediaOpenPlan plan = planMediaOpen(address, headers);
  mpv_handle* h = mpv_.get();
  // Header lines as a list node: a comma inside a value stays in it.
  std::vector<QByteArray> lines;
  for (const QString& f : plan.headerFields) lines.push_back(f.toUtf8());
  std::vector<mpv_node> items(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    items[i].format = MPV_FORMAT_STRING;
    items[i].u.string = lines[i].data();
  }
  mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
  mpv_node node{};
  node.format = MPV_FORMAT_NODE_ARRAY;
  node.u.list = &list;
  mpv_set_property(h, "http-header-fields", MPV_FORMAT_NODE, &node);
  // The engine's HTTP layer sends the address's credentials at once rather
  // than after a refusal; it forgets them at a redirect.
  mpv_set_property_string(h, "stream-lavf-o", plan.basicAuth ? "auth_type=basic" : "");

  int pause = play ? 0 : 1;
  mpv_set_property(h, "pause", MPV_FORMAT_FLAG, &pause);
  ++loads_;
  eof_ = false;
  setReady(false);
  setFailed(false);
  positionMs_ = 0;
  durationMs_ = 0;
  emit positionChanged();
  emit durationChanged();
  const QByteArray target = plan.address.toUtf8();
  const char* cmd[] = {"loadfile", target.constData(), "replace", nullptr};
  if (mpv_command_async(h, loads_, cmd) < 0) setFailed(true);
}

void MediaPlayer::openSource(const QString& source, const QStringList& headers, bool play) {
  open(mediaAddressOf(source), headers, play);
}

void MediaPlayer::play() {
  if (!mpv_) return;
  if (pending_) {
    pending_->play = true;
    return;
  }
  if (eof_ && durationMs_ > 0) seek(0);
  int pause = 0;
  mpv_set_property(mpv_.get(), "pause", MPV_FORMAT_FLAG, &pause);
}

void MediaPlayer::pause() {
  if (!mpv_) return;
  if (pending_) {
    pending_->play = false;
    return;
  }
  int pause = 1;
  mpv_set_property(mpv_.get(), "pause", MPV_FORMAT_FLAG, &pause);
}

void MediaPlayer::seek(qint64 ms) {
  if (!mpv_) return;
  const QByteArray seconds = QByteArray::number(double(std::max<qint64>(0, ms)) / 1000.0, 'f', 3);
  const char* cmd[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
  mpv_command_async(mpv_.get(), 0, cmd);
  positionMs_ = std::max<qint64>(0, ms);
  emit positionChanged();
}

void MediaPlayer::togglePlay() {
  if (playing_) {
    pause();
    return;
  }
  if (durationMs_ > 0 && positionMs_ >= durationMs_) seek(0);
  play();
}

void MediaPlayer::setReady(bool on) {
  if (on == ready_) return;
  ready_ = on;
  emit readyChanged();
}

void MediaPlayer::setFailed(bool on) {
  if (on == failed_) return;
  failed_ = on;
  emit failedChanged();
}

void MediaPlayer::drainEvents() {
  if (!mpv_) return;
  mpv_handle* h = mpv_.get();
  for (;;) {
    mpv_event* e = mpv_wait_event(h, 0);
    if (e->event_id == MPV_EVENT_NONE) break;
    switch (e->event_id) {
      case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<mpv_event_log_message*>(e->data);
        // An address in a message may carry the credentials planMediaOpen
        // put there; the log never shows them.
        static const QRegularExpression userInfo(QStringLiteral("://[^/\\s@]*@"));
        QString text = QString::fromUtf8(m->text).trimmed();
        text.replace(userInfo, QStringLiteral("://"));
        qWarning().noquote() << "media engine:" << m->prefix << text;
        break;
      }
      case MPV_EVENT_COMMAND_REPLY:
        if (e->reply_userdata == loads_ && e->error < 0) setFailed(true);
        break;
      case MPV_EVENT_FILE_LOADED:
        setReady(true);
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(e->data);
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
          setReady(false);
          setFailed(true);
        }
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<mpv_event_property*>(e->data);
        const bool has = p->format != MPV_FORMAT_NONE;
        switch (e->reply_userdata) {
          case kTimePos:
            positionMs_ = has ? toMs(*static_cast<double*>(p->data)) : 0;
            // The last frame's time may lie a little past the duration, and
            // an item at its end reads as ended exactly at it.
            if (durationMs_ > 0 && (eof_ || positionMs_ > durationMs_)) positionMs_ = durationMs_;
            emit positionChanged();
            break;
          case kDuration:
            durationMs_ = has ? toMs(*static_cast<double*>(p->data)) : 0;
            emit durationChanged();
            break;
          case kPause:
            paused_ = has && *static_cast<int*>(p->data) != 0;
            break;
          case kEof: {
            const bool eof = has && *static_cast<int*>(p->data) != 0;
            if (eof && !eof_) {
              eof_ = true;
              if (durationMs_ > 0) positionMs_ = durationMs_;
              emit positionChanged();
              emit ended();
            }
            eof_ = eof;
            break;
          }
          default:
            break;
        }
        const bool playing = ready_ && !paused_ && !eof_;
        if (playing != playing_) {
          playing_ = playing;
          emit playingChanged();
        }
        break;
      }
      default:
        break;
    }
  }
  const bool playing = ready_ && !paused_ && !eof_;
  if (playing != playing_) {
    playing_ = playing;
    emit playingChanged();
  }
}

}  // namespace ql
