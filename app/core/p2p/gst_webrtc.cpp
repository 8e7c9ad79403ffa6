#include "app/core/p2p/gst_webrtc.h"

#define GST_USE_UNSTABLE_API
#include <QCoreApplication>
#include <QMetaObject>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GLib's quark table starts as one 16 KiB block made in the library's
// constructor; GStreamer registers more quarks than it holds, and GLib leaves
// the first block behind on purpose when it grows the table. Debian's GLib
// has no frame pointers, so the leak check's report stops at g_malloc and
// only the module can be named. Here, the suppression reaches exactly the
// sanitized programs that can start GStreamer (this object is linked only
// into those) instead of hiding GLib's leaks from every program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so.0\n"; }
#endif

namespace ql {

std::optional<std::string> ensureGstreamer() {
  static std::once_flag once;
  static std::optional<std::string> failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure = error ? std::string(error->message) : std::string("GStreamer did not start");
      if (error) g_error_free(error);
      return;
    }
    GstElementFactory* factory = gst_element_factory_find("webrtcbin");
    if (!factory) {
      failure = "GStreamer has no webrtcbin";
      return;
    }
    gst_object_unref(factory);
  });
  return failure;
}

void postToLoop(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

namespace {

// The state shared between webrtcbin's threads and the event loop. The
// callbacks only copy what they got and post it; everything else happens on
// the loop.
class GstDataChannel final : public PeerDataChannel, public std::enable_shared_from_this<GstDataChannel> {
 public:
  explicit GstDataChannel(GstWebRTCDataChannel* channel) : channel_(channel) { gst_object_ref(channel_); }

  ~GstDataChannel() override {
    for (gulong id : handlers_) g_signal_handler_disconnect(channel_, id);
    gst_object_unref(channel_);
  }

  void connect() {
    connectSignal("on-open", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer data) { post(data, Kind::open); }));
    connectSignal("on-close", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer data) { post(data, Kind::close); }));
    connectSignal("on-error",
                  G_CALLBACK(+[](GstWebRTCDataChannel*, GError*, gpointer data) { post(data, Kind::close); }));
    // The peer's closing shows first as "closing": its side is done
    // sending. "on-close" comes only once our side's reset is acknowledged
    // too, which never happens when the peer takes its transport down at
    // once.
    connectSignal("notify::ready-state", G_CALLBACK(+[](GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
                    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
                    g_object_get(channel, "ready-state", &state, nullptr);
                    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING || state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED)
                      post(data, Kind::close);
                  }));
    connectSignal("on-buffered-amount-low",
                  G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer data) { post(data, Kind::low); }));
    connectSignal("on-message-data", G_CALLBACK(+[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
                    gsize size = 0;
                    const auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
                    post(data, Kind::message, QByteArray(raw, static_cast<qsizetype>(size)));
                  }));
    // Text messages are not part of the link: "on-message-string" is not
    // connected.
  }

  void setEvents(Events events) override {
    events_ = std::move(events);
    wired_ = true;
    auto backlog = std::exchange(backlog_, {});
    auto keep = shared_from_this();
    for (auto& [kind, message] : backlog) deliver(kind, std::move(message));
  }

  bool isOpen() const override {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel_, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
  }

  bool isClosed() const override {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel_, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  }

  qint64 bufferedAmount() const override {
    guint64 amount = 0;
    g_object_get(channel_, "buffered-amount", &amount, nullptr);
    return static_cast<qint64>(amount);
  }

  void setBufferedAmountLowThreshold(qint64 bytes) override {
    g_object_set(channel_, "buffered-amount-low-threshold", static_cast<guint64>(bytes), nullptr);
  }

  std::optional<std::string> sendBinary(const QByteArray& message) override {
    if (closeAsked_ || !isOpen()) return std::string("канал не открыт");
    GBytes* bytes = g_bytes_new(message.constData(), static_cast<gsize>(message.size()));
    GError* error = nullptr;
    const gboolean ok = gst_webrtc_data_channel_send_data_full(channel_, bytes, &error);
    g_bytes_unref(bytes);
    if (ok) return std::nullopt;
    std::string text = error ? error->message : "send failed";
    if (error) g_error_free(error);
    return text;
  }

  void close() override {
    if (closeAsked_) return;
    closeAsked_ = true;
    gst_webrtc_data_channel_close(channel_);
  }

 private:
  enum class Kind { open, close, low, message };
  using Target = std::weak_ptr<GstDataChannel>;

  void connectSignal(const char* name, GCallback callback) {
    auto* target = new Target(weak_from_this());
    handlers_.push_back(g_signal_connect_data(
        channel_, name, callback, target, +[](gpointer data, GClosure*) { delete static_cast<Target*>(data); },
        GConnectFlags(0)));
  }

  static void post(gpointer data, Kind kind, QByteArray message = {}) {
    Target target = *static_cast<Target*>(data);
    postToLoop([target, kind, message = std::move(message)]() mutable {
      if (auto self = target.lock()) self->deliver(kind, std::move(message));
    });
  }

  void deliver(Kind kind, QByteArray message) {
    if (!wired_) {
      backlog_.emplace_back(kind, std::move(message));
      return;
    }
    switch (kind) {
      case Kind::open:
        if (events_.opened) events_.opened();
        break;
      case Kind::close:
        if (closedSeen_) break;
        closedSeen_ = true;
        if (events_.closed) events_.closed();
        break;
      case Kind::low:
        if (events_.bufferedAmountLow) events_.bufferedAmountLow();
        break;
      case Kind::message:
        if (events_.binary) events_.binary(std::move(message));
        break;
    }
  }

  GstWebRTCDataChannel* channel_;
  std::vector<gulong> handlers_;
  Events events_;
  std::vector<std::pair<Kind, QByteArray>> backlog_;
  bool wired_ = false;  // events go to the handlers once the link took them
  bool closeAsked_ = false;
  bool closedSeen_ = false;
};

}  // namespace

std::shared_ptr<PeerDataChannel> wrapGstDataChannel(GstWebRTCDataChannel* channel) {
  auto wrapped = std::make_shared<GstDataChannel>(channel);
  wrapped->connect();
  return wrapped;
}

}  // namespace ql
