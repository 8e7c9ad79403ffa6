#pragma once
// The value carried by the in-process platform channels between the desktop
// host and the application: null, bool, 32-bit and 64-bit integers (kept
// apart, as the standard method codec keeps them), double, UTF-8 text, bytes,
// list and map. Plain C++ so both sides and their tests can use it without Qt.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ql::channel {

class ChannelValue;
// Orders values by kind (in the order of the variant below), then by value;
// lists and maps element by element. A named comparator rather than
// operator<, because the standard variant's comparisons cannot recurse into
// a type that contains itself.
struct ChannelValueLess {
  bool operator()(const ChannelValue& a, const ChannelValue& b) const;
};
using ChannelList = std::vector<ChannelValue>;
using ChannelMap = std::map<ChannelValue, ChannelValue, ChannelValueLess>;
using ChannelBytes = std::vector<std::uint8_t>;

using ChannelVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, ChannelBytes,
                                    ChannelList, ChannelMap>;

class ChannelValue : public ChannelVariant {
 public:
  using ChannelVariant::ChannelVariant;
  ChannelValue() = default;
  // A string literal is text, never bool (which the plain variant would pick).
  ChannelValue(const char* text) : ChannelVariant(std::string(text)) {}
  ChannelValue(std::string_view text) : ChannelVariant(std::string(text)) {}

  const ChannelVariant& variant() const { return *this; }

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(*this);
  }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(this);
  }

  // Looks a text key up in a map value; null for a missing key or a value
  // that is not a map.
  const ChannelValue* find(std::string_view key) const;

  friend bool operator==(const ChannelValue& a, const ChannelValue& b);
};

// Builds a map with text keys: ChannelValue m = channelMap({{"clientId", id}}).
ChannelValue channelMap(std::initializer_list<std::pair<std::string, ChannelValue>> entries);

// A readable rendering for test failures and logs of non-secret values.
std::string describe(const ChannelValue& v);

}  // namespace ql::channel
