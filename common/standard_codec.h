#pragma once
// The standard method codec's binary form, so a channel message can cross a
// process or be stored as bytes: values, method calls and reply envelopes.
//
// Value tags: 0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64 (aligned to
// 8 bytes from the start of the message), 7 UTF-8 text, 8 bytes, 9/10/11/14
// typed int32/int64/float64/float32 lists (read as plain lists), 12 list,
// 13 map. Numbers are little-endian; sizes take one byte below 254, 254 and a
// 16-bit size, or 255 and a 32-bit size.

#include "common/channel_value.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace ql::channel {

// Thrown by the decoders for truncated input, an unknown tag or trailing bytes.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

ChannelBytes encodeValue(const ChannelValue& v);
ChannelValue decodeValue(const ChannelBytes& bytes);

struct EncodedCall {
  std::string method;
  ChannelValue arguments;
  friend bool operator==(const EncodedCall&, const EncodedCall&) = default;
};
ChannelBytes encodeMethodCall(const EncodedCall& call);
EncodedCall decodeMethodCall(const ChannelBytes& bytes);

// A reply envelope: success with a value, or an error with its code, message
// (null when absent) and details. An empty message (no bytes at all) is the
// "not implemented" reply.
struct EncodedReply {
  enum class Kind { kSuccess, kError, kNotImplemented } kind = Kind::kSuccess;
  ChannelValue value;  // success value
  std::string code;
  std::optional<std::string> message;
  ChannelValue details;
  friend bool operator==(const EncodedReply&, const EncodedReply&) = default;
};
ChannelBytes encodeReply(const EncodedReply& reply);
EncodedReply decodeReply(const ChannelBytes& bytes);

}  // namespace ql::channel
