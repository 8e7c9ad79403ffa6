/*
 * Draws mpv's video into a Qt Quick item through an OpenGL framebuffer. The item lives on its own
 * thread and owns the player, while the renderer works on the scene graph's render thread and
 * shares the mpv handle. Messages back to the item go as queued calls through a relay object: a
 * new frame is ready, a frame was drawn, the surface exists. A ready frame makes the item ask for
 * an update, which leads to the next render call.
 */
#include "app/features/file_viewer/mpv_video_item.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace ql {
namespace {

// Looks functions up in the current context, so it gives null when none is current on the calling
// thread.
void* procAddress(void*, const char* name) {
  QOpenGLContext* gl = QOpenGLContext::currentContext();
  return gl != nullptr ? reinterpret_cast<void*>(gl->getProcAddress(name)) : nullptr;
}

// Asks the item for a new frame when the engine has one. It lives on the
// item's thread; the engine's callback reaches it queued, and it outlives
// every callback (the render context is freed before it goes).
class FrameRelay : public QObject {
 public:
  explicit FrameRelay(MpvVideoItem* item) : item_(item) {}
  void frameReady() {
    // The item may be gone by the time a queued call arrives, hence the check here and in the
    // calls below.
    if (item_) item_->update();
  }
  void drawn() {
    if (item_) item_->frameDrawn();
  }
  void surfaceReady() {
    if (item_) item_->player()->surfaceReady();
  }

 private:
  QPointer<MpvVideoItem> item_;
};

class MpvRenderer : public QQuickFramebufferObject::Renderer {
 public:
  MpvRenderer(std::shared_ptr<mpv_handle> mpv, MpvVideoItem* item)
      : mpv_(std::move(mpv)), relay_(new FrameRelay(item)) {
    // The renderer may be made on the render thread. Moving the relay makes its queued calls, and
    // its checks of the item pointer, run on the item's thread.
    relay_->moveToThread(item->thread());
  }

  ~MpvRenderer() override {
    // The order matters: freeing the context ends the callbacks that use the relay, and mpv_ is
    // released only after this body, so the handle outlives its render context. The relay belongs
    // to another thread, so it is deleted from that thread's event loop.
    if (ctx_ != nullptr) mpv_render_context_free(ctx_);
    relay_->deleteLater();
  }

  QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
    // Made here because mpv needs a current OpenGL context. Qt calls this again when the size
    // changes; an existing context is kept, and a failed creation is tried again.
    if (ctx_ == nullptr && mpv_) {
      mpv_opengl_init_params gl{procAddress, nullptr};
      int advanced = 0;
      mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                   {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                   {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                   {MPV_RENDER_PARAM_INVALID, nullptr}};
      if (mpv_render_context_create(&ctx_, mpv_.get(), params) < 0) {
        ctx_ = nullptr;
      } else {
        // mpv may call this from any thread and forbids calls into its API from inside it, so it
        // does no more than post to the relay.
        mpv_render_context_set_update_callback(
            ctx_,
            [](void* data) {
              auto* relay = static_cast<FrameRelay*>(data);
              QMetaObject::invokeMethod(
                  relay, [relay] { relay->frameReady(); }, Qt::QueuedConnection);
            },
            relay_);
        QMetaObject::invokeMethod(
            relay_, [relay = relay_] { relay->surfaceReady(); }, Qt::QueuedConnection);
      }
    }
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    return new QOpenGLFramebufferObject(size, format);
  }

  void render() override {
    QOpenGLFramebufferObject* target = framebufferObject();
    if (ctx_ == nullptr || target == nullptr) return;
    mpv_opengl_fbo fbo{static_cast<int>(target->handle()), target->width(), target->height(), 0};
    int flip = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo}, {MPV_RENDER_PARAM_FLIP_Y, &flip}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    // Read before drawing, to tell a new video frame from a mere repaint. Both are drawn, but only
    // a new frame is counted.
    const bool frame = (mpv_render_context_update(ctx_) & MPV_RENDER_UPDATE_FRAME) != 0;
    mpv_render_context_render(ctx_, params);
    // mpv leaves OpenGL state changed, which would disturb what Qt Quick draws next.
    QQuickOpenGLUtils::resetOpenGLState();
    if (frame)
      QMetaObject::invokeMethod(
          relay_, [relay = relay_] { relay->drawn(); }, Qt::QueuedConnection);
  }

 private:
  std::shared_ptr<mpv_handle> mpv_;
  mpv_render_context* ctx_ = nullptr;
  FrameRelay* relay_;
};

}  // namespace

MpvVideoItem::MpvVideoItem(QQuickItem* parent) : QQuickFramebufferObject(parent), player_(new MediaPlayer(true, this)) {
  // The engine draws with the origin at the top.
  setMirrorVertically(true);
}

MpvVideoItem::~MpvVideoItem() = default;

QQuickFramebufferObject::Renderer* MpvVideoItem::createRenderer() const {
  return new MpvRenderer(player_->handle(), const_cast<MpvVideoItem*>(this));
}

void MpvVideoItem::frameDrawn() {
  ++frames_;
  emit framesDrawnChanged();
}

}  // namespace ql
