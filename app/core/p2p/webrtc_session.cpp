#include "app/core/p2p/webrtc_session.h"

#include "app/core/p2p/p2p_log.h"
#include "app/core/state/timer_wait.h"

#define GST_USE_UNSTABLE_API
#include <QThreadPool>
#include <QUrl>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace ql {

struct WebRtcSession::Pc {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  std::vector<gulong> handlers;
};

namespace {

// How long `close` waits for the peer to acknowledge a channel's end: 50
// steps of 20 ms.
constexpr int kCloseWaitSteps = 50;

struct Target {
  std::weak_ptr<WebRtcSession> session;
  int generation = 0;
};

void freeTarget(gpointer data, GClosure*) { delete static_cast<Target*>(data); }

// What a webrtcbin promise replied, carried onto the event loop.
struct PromiseReply {
  GstStructure* reply = nullptr;  // owned copy; null for an empty reply
  std::string error;
  PromiseReply() = default;
  PromiseReply(const PromiseReply&) = delete;
  PromiseReply& operator=(const PromiseReply&) = delete;
  ~PromiseReply() {
    if (reply) gst_structure_free(reply);
  }
};

struct PromiseContext {
  std::shared_ptr<Wakeup> wake;
  std::shared_ptr<PromiseReply> result;
};

void onPromiseChanged(GstPromise* promise, gpointer data) {
  auto* ctx = static_cast<PromiseContext*>(data);
  GstStructure* copy = nullptr;
  std::string error;
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
      GError* e = nullptr;
      gst_structure_get(reply, "error", G_TYPE_ERROR, &e, nullptr);
      error = e ? e->message : "the peer connection refused the request";
      g_clear_error(&e);
    } else if (reply) {
      copy = gst_structure_copy(reply);
    }
  } else {
    error = "the peer connection dropped the request";
  }
  postToLoop([wake = ctx->wake, result = ctx->result, copy, error] {
    result->reply = copy;
    result->error = error;
    wake->fire(1);
  });
}

// Issues one promise-taking call of webrtcbin and waits for its reply on
// the event loop; throws the library's error, or when the session closes.
QCoro::Task<std::shared_ptr<PromiseReply>> callWithPromise(WakeupSet& waits,
                                                           const std::function<void(GstPromise*)>& issue) {
  auto wake = waits.make();
  auto result = std::make_shared<PromiseReply>();
  GstPromise* promise =
      gst_promise_new_with_change_func(onPromiseChanged, new PromiseContext{wake, result},
                                       [](gpointer data) { delete static_cast<PromiseContext*>(data); });
  issue(promise);
  gst_promise_unref(promise);
  const int reason = co_await wake->untilFired();
  if (reason == Wakeup::kCancelled) throw std::runtime_error("сессия закрыта");
  if (!result->error.empty()) throw std::runtime_error(result->error);
  co_return result;
}

// The address of a candidate line ("candidate:1 1 UDP 2015363327 127.0.0.1
// 38117 typ host").
QString candidateAddress(const std::string& candidate) {
  const QStringList parts = QString::fromStdString(candidate).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return parts.size() > 4 ? parts.at(4) : QString();
}

bool hasProperty(gpointer object, const char* name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

void configureIce(GstElement* webrtc, const WebRtcNetwork& network) {
  GstWebRTCICE* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return;
  for (const QString& address : network.localAddresses) {
    gboolean added = FALSE;
    g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
  }
  if (hasProperty(ice, "ice-tcp")) g_object_set(ice, "ice-tcp", network.iceTcp ? TRUE : FALSE, nullptr);
  if (hasProperty(ice, "agent")) {
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      if (hasProperty(agent, "upnp")) g_object_set(agent, "upnp", network.upnp ? TRUE : FALSE, nullptr);
      g_object_unref(agent);
    }
  }
  gst_object_unref(ice);
}

std::vector<std::string> urlsOf(const OrderedJson& server) {
  std::vector<std::string> out;
  const auto it = server.find("urls");
  if (it == server.end()) return out;
  if (it->is_string()) out.push_back(it->get<std::string>());
  if (it->is_array()) {
    for (const auto& u : *it) {
      if (u.is_string()) out.push_back(u.get<std::string>());
    }
  }
  return out;
}

std::string textMember(const OrderedJson& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The ICE servers in webrtcbin's form: the first STUN server, every TURN
// server with its credentials in the address (never logged).
void applyIceServers(GstElement* webrtc, const std::vector<OrderedJson>& servers) {
  bool stunSet = false;
  for (const OrderedJson& server : servers) {
    for (const std::string& url : urlsOf(server)) {
      const QString u = QString::fromStdString(url);
      if (u.startsWith(QLatin1String("stun:")) && !stunSet) {
        const QString rest = u.mid(5);
        g_object_set(webrtc, "stun-server", ("stun://" + rest).toUtf8().constData(), nullptr);
        stunSet = true;
      } else if (u.startsWith(QLatin1String("turn:")) || u.startsWith(QLatin1String("turns:"))) {
        const int colon = u.indexOf(QLatin1Char(':'));
        const QString scheme = u.left(colon);
        const QByteArray user = QUrl::toPercentEncoding(QString::fromStdString(textMember(server, "username")));
        const QByteArray pass = QUrl::toPercentEncoding(QString::fromStdString(textMember(server, "credential")));
        const QByteArray uri = scheme.toUtf8() + "://" + user + ":" + pass + "@" + u.mid(colon + 1).toUtf8();
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", uri.constData(), &added);
      }
    }
  }
}

// webrtcbin writes no "max-message-size" and takes 65,536 bytes when the
// peer names none, one byte short of a full body frame (5 bytes of header
// and 64 KiB). Both sides name a larger size.
void allowLargeMessages(GstSDPMessage* sdp) {
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
    if (g_strcmp0(gst_sdp_media_get_media(media), "application") != 0) continue;
    if (gst_sdp_media_get_attribute_val(media, "max-message-size")) continue;
    gst_sdp_media_add_attribute(media, "max-message-size", "262144");
  }
}

QThreadPool& teardownPool() {
  static QThreadPool pool;
  return pool;
}

// A pipeline whose SCTP encoder still waits to push (mid-transfer, or the
// peer is gone) deadlocks on the way to NULL: flushing the encoder first
// lets it go.
void flushSctp(GstElement* webrtc) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc));
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "sctpenc")) {
          gst_element_foreach_sink_pad(
              element,
              [](GstElement*, GstPad* pad, gpointer) -> gboolean {
                gst_pad_send_event(pad, gst_event_new_flush_start());
                return TRUE;
              },
              nullptr);
        }
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(it);
        break;
      default:
        done = true;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

void teardown(GstElement* pipeline, GstElement* webrtc, std::function<void()> done) {
  teardownPool().start([pipeline, webrtc, done = std::move(done)] {
    flushSctp(webrtc);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (done) postToLoop(done);
  });
}

}  // namespace

std::shared_ptr<WebRtcSession> WebRtcSession::create(std::vector<OrderedJson> iceServers, std::string peerKey,
                                                     SignalSender sendSignal, WebRtcNetwork network) {
  return std::shared_ptr<WebRtcSession>(
      new WebRtcSession(std::move(iceServers), std::move(peerKey), std::move(sendSignal), std::move(network)));
}

WebRtcSession::WebRtcSession(std::vector<OrderedJson> iceServers, std::string peerKey, SignalSender sendSignal,
                             WebRtcNetwork network)
    : iceServers_(std::move(iceServers)),
      peerKey_(std::move(peerKey)),
      sendSignal_(std::move(sendSignal)),
      network_(std::move(network)) {}

WebRtcSession::~WebRtcSession() {
  waits_.cancelAll();
  for (auto* slot : {&own_, &remote_}) {
    if (slot->link) slot->link->close();
  }
  if (pc_) {
    for (gulong id : pc_->handlers) g_signal_handler_disconnect(pc_->webrtc, id);
    teardown(pc_->pipeline, pc_->webrtc, nullptr);
  }
}

void WebRtcSession::ensurePc() {
  if (closed_) throw std::runtime_error("сессия закрыта");
  if (pc_) return;
  if (const auto failure = ensureGstreamer()) throw std::runtime_error(*failure);
  auto pc = std::make_shared<Pc>();
  pc->pipeline = gst_pipeline_new(nullptr);
  pc->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (!pc->pipeline || !pc->webrtc) {
    if (pc->webrtc) gst_object_unref(pc->webrtc);
    if (pc->pipeline) gst_object_unref(pc->pipeline);
    throw std::runtime_error("webrtcbin could not be made");
  }
  g_object_set(pc->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  applyIceServers(pc->webrtc, iceServers_);
  gst_bin_add(GST_BIN(pc->pipeline), pc->webrtc);
  configureIce(pc->webrtc, network_);

  const int generation = ++generation_;
  const auto connect = [&](const char* name, GCallback callback) {
    pc->handlers.push_back(g_signal_connect_data(pc->webrtc, name, callback, new Target{weak_from_this(), generation},
                                                 freeTarget, GConnectFlags(0)));
  };
  connect("on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
            Target target = *static_cast<Target*>(data);
            std::string text = candidate ? candidate : "";
            postToLoop([target, mline, text = std::move(text)]() mutable {
              if (auto self = target.session.lock()) self->onLocalCandidate(target.generation, mline, std::move(text));
            });
          }));
  connect("on-data-channel", G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
            // Handlers go on inside this callback: the channel is open already
            // and its first messages may follow at once.
            Target target = *static_cast<Target*>(data);
            auto wrapped = wrapGstDataChannel(channel);
            postToLoop([target, wrapped] {
              if (auto self = target.session.lock()) {
                self->onRemoteChannel(target.generation, wrapped);
              } else {
                wrapped->close();
              }
            });
          }));
  connect("notify::connection-state", G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
            Target target = *static_cast<Target*>(data);
            GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
            g_object_get(webrtc, "connection-state", &state, nullptr);
            postToLoop([target, state] {
              if (auto self = target.session.lock())
                self->onConnectionState(target.generation, static_cast<int>(state));
            });
          }));
  if (gst_element_set_state(pc->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    for (gulong id : pc->handlers) g_signal_handler_disconnect(pc->webrtc, id);
    teardown(pc->pipeline, pc->webrtc, nullptr);
    throw std::runtime_error("webrtcbin did not start");
  }
  pc_ = std::move(pc);
}

void WebRtcSession::createOwnChannel() {
  if (ownChannel_) return;
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, "protocol", G_TYPE_STRING,
                                            "sctp", "negotiated", G_TYPE_BOOLEAN, FALSE, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(pc_->webrtc, "create-data-channel", kChannelLabel, options, &channel);
  gst_structure_free(options);
  if (!channel) throw std::runtime_error("канал данных не создан");
  ownChannel_ = wrapGstDataChannel(channel);
  gst_object_unref(channel);
  std::weak_ptr<WebRtcSession> weak = weak_from_this();
  const int generation = generation_;
  PeerDataChannel::Events events;
  events.opened = [weak, generation] {
    if (auto self = weak.lock()) self->onOwnChannelOpen(generation);
  };
  ownChannel_->setEvents(std::move(events));
}

QCoro::Task<void> WebRtcSession::start() {
  ensurePc();
  createOwnChannel();
  co_await describeAndSend(true);
}

QCoro::Task<void> WebRtcSession::acceptOffer(OrderedJson signal) {
  ensurePc();
  co_await setRemote(signal);
  if (closed_) throw std::runtime_error("сессия закрыта");
  if (!own_.link) createOwnChannel();
  co_await describeAndSend(false);
}

QCoro::Task<void> WebRtcSession::acceptAnswer(OrderedJson signal) {
  if (!pc_) co_return;
  co_await setRemote(signal);
}

QCoro::Task<void> WebRtcSession::setRemote(const OrderedJson& signal) {
  const std::string sdpText = textMember(signal, "sdp");
  const std::string type = textMember(signal, "type");
  GstWebRTCSDPType sdpType;
  if (type == "offer") {
    sdpType = GST_WEBRTC_SDP_TYPE_OFFER;
  } else if (type == "answer") {
    sdpType = GST_WEBRTC_SDP_TYPE_ANSWER;
  } else if (type == "pranswer") {
    sdpType = GST_WEBRTC_SDP_TYPE_PRANSWER;
  } else {
    throw std::runtime_error("unknown description type");
  }
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(sdpText.c_str(), &sdp) != GST_SDP_OK || !sdp) {
    if (sdp) gst_sdp_message_free(sdp);
    throw std::runtime_error("unreadable session description");
  }
  GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(sdpType, sdp);
  std::shared_ptr<Pc> pc = pc_;
  std::exception_ptr failure;
  try {
    const std::function<void(GstPromise*)> applyRemote = [&](GstPromise* promise) {
      g_signal_emit_by_name(pc->webrtc, "set-remote-description", description, promise);
    };
    co_await callWithPromise(waits_, applyRemote);
  } catch (...) {
    failure = std::current_exception();
  }
  gst_webrtc_session_description_free(description);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> WebRtcSession::describeAndSend(bool offer) {
  std::shared_ptr<Pc> pc = pc_;
  const std::function<void(GstPromise*)> create = [&](GstPromise* promise) {
    g_signal_emit_by_name(pc->webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
  };
  auto created = co_await callWithPromise(waits_, create);
  GstWebRTCSessionDescription* description = nullptr;
  if (created->reply) {
    gst_structure_get(created->reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                      nullptr);
  }
  if (!description) throw std::runtime_error("no session description");
  allowLargeMessages(description->sdp);
  gchar* text = gst_sdp_message_as_text(description->sdp);
  const std::string sdp = text ? text : "";
  g_free(text);
  const std::string type = gst_webrtc_sdp_type_to_string(description->type);
  std::exception_ptr failure;
  try {
    const std::function<void(GstPromise*)> applyLocal = [&](GstPromise* promise) {
      g_signal_emit_by_name(pc->webrtc, "set-local-description", description, promise);
    };
    co_await callWithPromise(waits_, applyLocal);
  } catch (...) {
    failure = std::current_exception();
  }
  gst_webrtc_session_description_free(description);
  if (failure) std::rethrow_exception(failure);
  if (closed_) throw std::runtime_error("сессия закрыта");
  OrderedJson signal = OrderedJson::object();
  signal["kind"] = offer ? "offer" : "answer";
  signal["to"] = peerKey_;
  signal["sdp"] = sdp;
  signal["type"] = type;
  if (sendSignal_) (void)sendSignal_(signal);
  described_ = true;
  auto held = std::exchange(heldCandidates_, {});
  for (const OrderedJson& candidate : held) {
    if (sendSignal_) (void)sendSignal_(candidate);
  }
}

void WebRtcSession::addIce(const OrderedJson& signal) {
  if (!pc_ || closed_) return;
  const auto candidate = signal.find("candidate");
  if (candidate == signal.end() || !candidate->is_string()) return;
  unsigned mline = 0;
  const auto index = signal.find("sdpMLineIndex");
  if (index != signal.end() && index->is_number()) {
    const double value = index->get<double>();
    if (value >= 0 && value < 1024) mline = static_cast<unsigned>(value);
  }
  const std::string text = candidate->get<std::string>();
  if (!network_.localAddresses.isEmpty() && !network_.localAddresses.contains(candidateAddress(text))) return;
  g_signal_emit_by_name(pc_->webrtc, "add-ice-candidate", mline, text.c_str());
}

void WebRtcSession::onLocalCandidate(int generation, unsigned mline, std::string candidate) {
  if (generation != generation_ || closed_ || candidate.empty()) return;
  // Only the addresses ICE was told to use leave this side (the library may
  // still gather on others).
  if (!network_.localAddresses.isEmpty() && !network_.localAddresses.contains(candidateAddress(candidate))) return;
  OrderedJson signal = OrderedJson::object();
  signal["kind"] = "ice";
  signal["to"] = peerKey_;
  signal["candidate"] = candidate;
  signal["sdpMid"] = nullptr;
  signal["sdpMLineIndex"] = mline;
  if (!described_) {
    heldCandidates_.push_back(std::move(signal));
    return;
  }
  if (sendSignal_) (void)sendSignal_(signal);
}

void WebRtcSession::onOwnChannelOpen(int generation) {
  if (generation != generation_ || closed_ || own_.link || !ownChannel_) return;
  complete(own_, WebRtcPeerLink::over(ownChannel_));
}

void WebRtcSession::onRemoteChannel(int generation, std::shared_ptr<PeerDataChannel> channel) {
  if (generation != generation_ || closed_ || remote_.link) {
    // Later channels are not used.
    channel->close();
    return;
  }
  complete(remote_, WebRtcPeerLink::over(std::move(channel)));
}

void WebRtcSession::onConnectionState(int generation, int state) {
  if (generation != generation_ || closed_) return;
  if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) {
    qCInfo(lcP2p).noquote() << "[p2p] " + QString::fromStdString(peerKey_) + ": соединение "
                            << (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ? "failed" : "closed");
    auto keep = shared_from_this();
    [](std::shared_ptr<WebRtcSession> self) -> QCoro::Task<void> { co_await self->close(); }(keep);
  }
}

void WebRtcSession::complete(Completer& slot, std::shared_ptr<WebRtcPeerLink> link) {
  if (slot.link) return;
  slot.link = std::move(link);
  // A session lives by both of its channels: the peer closing one is the
  // peer going away, long before ICE would notice.
  std::weak_ptr<WebRtcSession> weak = weak_from_this();
  slot.link->watchEnd([weak] {
    postToLoop([weak] {
      auto self = weak.lock();
      if (!self || self->closed_) return;
      qCInfo(lcP2p).noquote() << "[p2p] " + QString::fromStdString(self->peerKey_) + ": канал закрыт";
      [](std::shared_ptr<WebRtcSession> s) -> QCoro::Task<void> { co_await s->close(); }(self);
    });
  });
  auto waiters = std::exchange(slot.waiters, {});
  for (auto& w : waiters) w->fire(1);
}

QCoro::Task<std::shared_ptr<WebRtcPeerLink>> WebRtcSession::ownChannel(TimerSource& timers, qint64 ms) {
  return waitChannel(own_, timers, ms);
}

QCoro::Task<std::shared_ptr<WebRtcPeerLink>> WebRtcSession::remoteChannel(TimerSource& timers, qint64 ms) {
  return waitChannel(remote_, timers, ms);
}

QCoro::Task<std::shared_ptr<WebRtcPeerLink>> WebRtcSession::waitChannel(Completer& slot, TimerSource& timers,
                                                                        qint64 ms) {
  auto keep = shared_from_this();
  // Copies: QCoro moves from a member named in co_return.
  if (slot.link) {
    std::shared_ptr<WebRtcPeerLink> link = slot.link;
    co_return link;
  }
  if (closed_) throw std::runtime_error("сессия закрыта");
  auto wake = waits_.make();
  slot.waiters.push_back(wake);
  auto timer = timers.makeTimer();
  timer->start(ms, [wake] { wake->fire(2); });
  const int reason = co_await wake->untilFired();
  timer->stop();
  if (reason == 1 && slot.link) {
    std::shared_ptr<WebRtcPeerLink> link = slot.link;
    co_return link;
  }
  if (reason == 2) throw std::runtime_error("канал не открылся за " + std::to_string(ms / 1000) + " с");
  throw std::runtime_error("сессия закрыта");
}

QCoro::Task<void> WebRtcSession::close() {
  auto keep = shared_from_this();
  if (closed_) {
    // A close under way (the peer's end, a failed connection) finishes
    // first.
    if (closeDone_) co_return;
    auto done = std::make_shared<Wakeup>();
    closeWaiters_.push_back(done);
    co_await done->untilFired();
    co_return;
  }
  closed_ = true;
  // Waiters on the library's answers end now; waiters on channels learn it
  // below.
  waits_.cancelAll();
  for (auto* slot : {&own_, &remote_}) slot->waiters.clear();
  if (ownChannel_ && !own_.link) ownChannel_->close();
  std::shared_ptr<Pc> pc = std::exchange(pc_, nullptr);
  ++generation_;
  // One channel after the other, each until the peer acknowledged it (SCTP
  // takes one stream reset at a time): the peer learns of the end now, not
  // when ICE gives up.
  // (An array of its own: GCC 12 loses a braced list's backing store across
  // a suspension of the coroutine.)
  const std::array<Completer*, 2> inOrder{&own_, &remote_};
  for (Completer* slot : inOrder) {
    if (!slot->link) continue;
    const bool wasOpen = slot->link->channel().isOpen();
    slot->link->close();
    for (int i = 0; pc && wasOpen && i < kCloseWaitSteps && !slot->link->channel().isClosed(); ++i)
      co_await waitOn(QtTimerSource::instance(), 20);
  }
  if (pc) {
    for (gulong id : pc->handlers) g_signal_handler_disconnect(pc->webrtc, id);
    auto done = std::make_shared<Wakeup>();
    teardown(pc->pipeline, pc->webrtc, [done] { done->fire(1); });
    co_await done->untilFired();
  }
  closeDone_ = true;
  for (auto& waiter : std::exchange(closeWaiters_, {})) waiter->fire(1);
  if (auto handler = std::exchange(onClosed_, nullptr)) handler();
}

}  // namespace ql
