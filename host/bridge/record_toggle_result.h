#pragma once
// A channel result that turns the application's reply into a bool for a
// native control: true only for the bool true; any other value, an error or
// "not implemented" gives false. Destroyed without a reply, it never calls.

#include "common/method_channel.h"

#include <functional>

namespace ql::host {

class RecordToggleResult : public channel::MethodResult {
 public:
  explicit RecordToggleResult(std::function<void(bool)> callback) : callback_(std::move(callback)) {}

 protected:
  void successImpl(const channel::ChannelValue& v) override {
    const bool* b = v.get<bool>();
    call(b != nullptr && *b);
  }
  void errorImpl(const std::string&, const std::string&, const channel::ChannelValue&) override { call(false); }
  void notImplementedImpl() override { call(false); }

 private:
  void call(bool on) {
    if (auto cb = std::move(callback_)) {
      callback_ = nullptr;
      cb(on);
    }
  }
  std::function<void(bool)> callback_;
};

}  // namespace ql::host
