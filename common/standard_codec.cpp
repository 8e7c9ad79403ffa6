#include "common/standard_codec.h"

#include <bit>
#include <cstring>

namespace ql::channel {
namespace {

enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Nesting deeper than this is refused rather than recursed into, so a hostile
// message cannot exhaust the stack.
constexpr int kMaxDepth = 256;

static_assert(std::endian::native == std::endian::little, "the codec writes host-order numbers");

class Writer {
 public:
  ChannelBytes out;

  void byte(std::uint8_t b) { out.push_back(b); }
  template <typename T>
  void raw(T v) {
    std::uint8_t buf[sizeof(T)];
    std::memcpy(buf, &v, sizeof(T));
    out.insert(out.end(), buf, buf + sizeof(T));
  }
  void size(std::size_t n) {
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      raw(static_cast<std::uint16_t>(n));
    } else {
      byte(255);
      raw(static_cast<std::uint32_t>(n));
    }
  }
  void align(std::size_t a) {
    while (out.size() % a != 0) byte(0);
  }

  void value(const ChannelValue& v) {
    struct V {
      Writer& w;
      void operator()(std::monostate) { w.byte(kNull); }
      void operator()(bool b) { w.byte(b ? kTrue : kFalse); }
      void operator()(std::int32_t i) {
        w.byte(kInt32);
        w.raw(i);
      }
      void operator()(std::int64_t i) {
        w.byte(kInt64);
        w.raw(i);
      }
      void operator()(double d) {
        w.byte(kFloat64);
        w.align(8);
        w.raw(d);
      }
      void operator()(const std::string& s) {
        w.byte(kString);
        w.size(s.size());
        w.out.insert(w.out.end(), s.begin(), s.end());
      }
      void operator()(const ChannelBytes& b) {
        w.byte(kUint8List);
        w.size(b.size());
        w.out.insert(w.out.end(), b.begin(), b.end());
      }
      void operator()(const ChannelList& l) {
        w.byte(kList);
        w.size(l.size());
        for (const auto& e : l) w.value(e);
      }
      void operator()(const ChannelMap& m) {
        w.byte(kMap);
        w.size(m.size());
        for (const auto& [k, e] : m) {
          w.value(k);
          w.value(e);
        }
      }
    };
    std::visit(V{*this}, v.variant());
  }
};

class Reader {
 public:
  explicit Reader(const ChannelBytes& b) : b_(b) {}

  bool atEnd() const { return pos_ == b_.size(); }

  std::uint8_t byte() {
    need(1);
    return b_[pos_++];
  }
  template <typename T>
  T raw() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, b_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  std::size_t size() {
    std::uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return raw<std::uint16_t>();
    return raw<std::uint32_t>();
  }
  void align(std::size_t a) {
    std::size_t pad = (a - pos_ % a) % a;
    need(pad);
    pos_ += pad;
  }

  ChannelValue value(int depth = 0) {
    if (depth > kMaxDepth) throw CodecError("value nested too deeply");
    std::uint8_t tag = byte();
    switch (tag) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return raw<std::int32_t>();
      case kInt64:
        return raw<std::int64_t>();
      case kFloat64:
        align(8);
        return raw<double>();
      case kString: {
        std::size_t n = size();
        need(n);
        std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        return s;
      }
      case kUint8List: {
        std::size_t n = size();
        need(n);
        ChannelBytes out(b_.begin() + static_cast<std::ptrdiff_t>(pos_),
                         b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
      }
      case kInt32List:
        return typedList<std::int32_t, std::int32_t>(4);
      case kInt64List:
        return typedList<std::int64_t, std::int64_t>(8);
      case kFloat64List:
        return typedList<double, double>(8);
      case kFloat32List:
        return typedList<float, double>(4);
      case kList: {
        std::size_t n = size();
        need(n);  // every element takes at least one byte
        ChannelList l;
        l.reserve(n);
        for (std::size_t i = 0; i < n; ++i) l.push_back(value(depth + 1));
        return l;
      }
      case kMap: {
        std::size_t n = size();
        need(n * 2);
        ChannelMap m;
        for (std::size_t i = 0; i < n; ++i) {
          ChannelValue k = value(depth + 1);
          ChannelValue v = value(depth + 1);
          m.insert_or_assign(std::move(k), std::move(v));
        }
        return m;
      }
      default:
        throw CodecError("unknown value tag " + std::to_string(tag));
    }
  }

 private:
  void need(std::size_t n) const {
    if (n > b_.size() - pos_) throw CodecError("message truncated");
  }
  template <typename Elem, typename As>
  ChannelValue typedList(std::size_t alignTo) {
    std::size_t n = size();
    align(alignTo);
    if (n > (b_.size() - pos_) / sizeof(Elem)) throw CodecError("message truncated");
    ChannelList l;
    l.reserve(n);
    for (std::size_t i = 0; i < n; ++i) l.push_back(static_cast<As>(raw<Elem>()));
    return l;
  }

  const ChannelBytes& b_;
  std::size_t pos_ = 0;
};

void expectEnd(const Reader& r) {
  if (!r.atEnd()) throw CodecError("trailing bytes after the message");
}

}  // namespace

ChannelBytes encodeValue(const ChannelValue& v) {
  Writer w;
  w.value(v);
  return std::move(w.out);
}

ChannelValue decodeValue(const ChannelBytes& bytes) {
  Reader r(bytes);
  ChannelValue v = r.value();
  expectEnd(r);
  return v;
}

ChannelBytes encodeMethodCall(const EncodedCall& call) {
  Writer w;
  w.value(ChannelValue(call.method));
  w.value(call.arguments);
  return std::move(w.out);
}

EncodedCall decodeMethodCall(const ChannelBytes& bytes) {
  Reader r(bytes);
  ChannelValue method = r.value();
  const auto* name = method.get<std::string>();
  if (name == nullptr) throw CodecError("method name is not text");
  EncodedCall call{*name, r.value()};
  expectEnd(r);
  return call;
}

ChannelBytes encodeReply(const EncodedReply& reply) {
  Writer w;
  switch (reply.kind) {
    case EncodedReply::Kind::kNotImplemented:
      break;
    case EncodedReply::Kind::kSuccess:
      w.byte(0);
      w.value(reply.value);
      break;
    case EncodedReply::Kind::kError:
      w.byte(1);
      w.value(ChannelValue(reply.code));
      w.value(reply.message ? ChannelValue(*reply.message) : ChannelValue());
      w.value(reply.details);
      break;
  }
  return std::move(w.out);
}

EncodedReply decodeReply(const ChannelBytes& bytes) {
  EncodedReply reply;
  if (bytes.empty()) {
    reply.kind = EncodedReply::Kind::kNotImplemented;
    return reply;
  }
  Reader r(bytes);
  std::uint8_t kind = r.byte();
  if (kind == 0) {
    reply.value = r.value();
  } else if (kind == 1) {
    reply.kind = EncodedReply::Kind::kError;
    ChannelValue code = r.value();
    ChannelValue message = r.value();
    reply.details = r.value();
    if (!code.is<std::string>()) throw CodecError("error code is not text");
    reply.code = *code.get<std::string>();
    if (const auto* m = message.get<std::string>()) {
      reply.message = *m;
    } else if (!message.isNull()) {
      throw CodecError("error message is neither text nor null");
    }
  } else {
    throw CodecError("unknown reply envelope " + std::to_string(kind));
  }
  expectEnd(r);
  return reply;
}

}  // namespace ql::channel
