#include "common/channel_value.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

namespace ql::channel {

const ChannelValue* ChannelValue::find(std::string_view key) const {
  const auto* m = get<ChannelMap>();
  if (m == nullptr) return nullptr;
  auto it = m->find(ChannelValue(std::string(key)));
  return it == m->end() ? nullptr : &it->second;
}

bool operator==(const ChannelValue& a, const ChannelValue& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = *std::get_if<T>(&b);
        if constexpr (std::is_same_v<T, ChannelList>) {
          return std::equal(x.begin(), x.end(), y.begin(), y.end());
        } else if constexpr (std::is_same_v<T, ChannelMap>) {
          return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                            [](const auto& p, const auto& q) { return p.first == q.first && p.second == q.second; });
        } else {
          return x == y;
        }
      },
      a.variant());
}

bool ChannelValueLess::operator()(const ChannelValue& a, const ChannelValue& b) const {
  if (a.index() != b.index()) return a.index() < b.index();
  const ChannelValueLess less;
  return std::visit(
      [&b, &less](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = *std::get_if<T>(&b);
        if constexpr (std::is_same_v<T, ChannelList>) {
          return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), less);
        } else if constexpr (std::is_same_v<T, ChannelMap>) {
          return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                              [&less](const auto& p, const auto& q) {
                                                if (less(p.first, q.first)) return true;
                                                if (less(q.first, p.first)) return false;
                                                return less(p.second, q.second);
                                              });
        } else if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else {
          return x < y;
        }
      },
      a.variant());
}

ChannelValue channelMap(std::initializer_list<std::pair<std::string, ChannelValue>> entries) {
  ChannelMap m;
  for (const auto& [k, v] : entries) m.insert_or_assign(ChannelValue(k), v);
  return ChannelValue(std::move(m));
}

std::string describe(const ChannelValue& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int32_t i) const { return "i32:" + std::to_string(i); }
    std::string operator()(std::int64_t i) const { return "i64:" + std::to_string(i); }
    std::string operator()(double d) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const ChannelBytes& b) const { return "bytes[" + std::to_string(b.size()) + "]"; }
    std::string operator()(const ChannelList& l) const {
      std::string out = "[";
      for (std::size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + describe(l[i]);
      return out + "]";
    }
    std::string operator()(const ChannelMap& m) const {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, val] : m) {
        out += (first ? "" : ", ") + describe(k) + ": " + describe(val);
        first = false;
      }
      return out + "}";
    }
  };
  return std::visit(Visitor{}, v.variant());
}

}  // namespace ql::channel
