#pragma once

#include "app/core/host/host_calls.h"
#include "app/core/host/host_channel.h"
#include "common/channel_value.h"
#include "common/method_channel.h"

#include <QVariant>

#include <memory>
#include <string>

namespace ql {

// The host channels as the desktop host provides them in process: calls go
// out on "quilvpn/vpn", status words come in on "quilvpn/vpn_status" and the
// host's own calls come in on "quilvpn/tray", all through the host's
// messenger. Values are converted between QVariant and the channels' value
// type (32- and 64-bit integers stay apart).
class MessengerHost final : public HostChannel, public HostEventChannel, public HostCallReceiver {
 public:
  explicit MessengerHost(channel::ChannelMessenger& messenger);
  ~MessengerHost() override;

  // A call whose reply never comes because the messenger went away fails
  // with std::runtime_error.
  QCoro::Task<HostOutcome> invoke(QString method, QVariantMap args) override;
  Subscription listen(std::function<void(const QVariant&)> onEvent, std::function<void(const HostOutcome&)> onError,
                      std::function<void()> onDone) override;
  // Installs the handler of "quilvpn/tray" (only that channel: the host
  // answers "quilvpn/vpn" itself). An answer that cannot be put in the
  // channels' value type goes back as the platform error "error".
  void setCallHandler(CallHandler handler) override;

 private:
  channel::ChannelMessenger& messenger_;
  std::unique_ptr<channel::MethodChannel> methods_;
  std::unique_ptr<channel::EventChannel> status_;
  std::unique_ptr<channel::MethodChannel> calls_;
};

// The report channel of a windowless entry point over the host's messenger.
class MessengerEntryChannel final : public EntryPointChannel {
 public:
  MessengerEntryChannel(channel::ChannelMessenger& messenger, std::string name);
  ~MessengerEntryChannel() override;
  QCoro::Task<HostOutcome> call(QString method, QVariant argument = {}) override;

 private:
  std::unique_ptr<channel::MethodChannel> channel_;
};

// One call on a channel of the messenger; a reply that never comes (the
// messenger went away) fails with std::runtime_error.
QCoro::Task<HostOutcome> invokeOnChannel(channel::MethodChannel& channel, QString method, QVariant argument);

channel::ChannelValue toChannelValue(const QVariant& value);
QVariant fromChannelValue(const channel::ChannelValue& value);
// A declared argument struct's channel value (common/vpn_channel_args.h) as
// the arguments of a host call: fromChannelValue, but a non-empty list of
// texts becomes a QStringList, the form the application's calls carry.
QVariantMap hostArguments(const channel::ChannelValue& args);

}  // namespace ql
