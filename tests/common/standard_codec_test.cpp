#include "common/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ql::channel {
namespace {

ChannelBytes bytes(std::initializer_list<int> b) {
  ChannelBytes out;
  for (int x : b) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

TEST(StandardCodec, EveryValueKindSurvivesARoundTrip) {
  ChannelMap nested;
  nested.emplace(ChannelValue("k"), ChannelValue(ChannelList{1, std::int64_t{2}, "three"}));
  nested.emplace(ChannelValue(7), ChannelValue(true));  // non-text keys are legal on the wire
  const ChannelValue cases[] = {
      ChannelValue(),
      true,
      false,
      std::int32_t{0},
      std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max(),
      std::int64_t{5},  // a small 64-bit integer stays 64-bit
      std::numeric_limits<std::int64_t>::min(),
      0.0,
      -1.5,
      std::numeric_limits<double>::infinity(),
      std::string(),
      std::string("Выберите программу"),
      std::string(253, 'a'),
      std::string(254, 'b'),  // first length that needs the 16-bit form
      std::string(65535, 'c'),
      std::string(65536, 'd'),  // first length that needs the 32-bit form
      ChannelBytes{},
      ChannelBytes{0, 1, 255},
      ChannelList{},
      ChannelList{ChannelValue(), 1.25, ChannelList{ChannelBytes{9}}},
      ChannelMap{},
      ChannelValue(nested),
      channelMap({{"status", "idle"}, {"pct", 0}}),
  };
  for (const auto& v : cases) {
    ChannelValue back = decodeValue(encodeValue(v));
    EXPECT_EQ(back, v) << describe(v);
    EXPECT_EQ(back.index(), v.index()) << describe(v);
  }
  ChannelValue nan = decodeValue(encodeValue(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(nan.is<double>());
  EXPECT_TRUE(std::isnan(*nan.get<double>()));
}

TEST(StandardCodec, WireFormOfEachKind) {
  struct Case {
    ChannelValue value;
    ChannelBytes wire;
  } cases[] = {
      {ChannelValue(), bytes({0})},
      {true, bytes({1})},
      {false, bytes({2})},
      {std::int32_t{-2}, bytes({3, 0xfe, 0xff, 0xff, 0xff})},
      {std::int64_t{1}, bytes({4, 1, 0, 0, 0, 0, 0, 0, 0})},
      // The double is aligned to 8 bytes from the start of the message.
      {1.0, bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
      {"hi", bytes({7, 2, 'h', 'i'})},
      {ChannelBytes{5}, bytes({8, 1, 5})},
      {ChannelList{true, ChannelValue()}, bytes({12, 2, 1, 0})},
      {channelMap({{"a", 1}}), bytes({13, 1, 7, 1, 'a', 3, 1, 0, 0, 0})},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeValue(c.value), c.wire) << describe(c.value);
  ChannelBytes longText = encodeValue(std::string(300, 'x'));
  EXPECT_EQ(ChannelBytes(longText.begin(), longText.begin() + 4), bytes({7, 254, 0x2c, 0x01}));
}

TEST(StandardCodec, TypedListsAreReadAsPlainLists) {
  // int32 list [1, -1]: tag, size, padding to 4, elements.
  EXPECT_EQ(decodeValue(bytes({9, 2, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff})),
            ChannelValue(ChannelList{std::int32_t{1}, std::int32_t{-1}}));
  EXPECT_EQ(decodeValue(bytes({10, 1, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0})),
            ChannelValue(ChannelList{std::int64_t{7}}));
}

TEST(StandardCodec, BrokenInputIsRefused) {
  const ChannelBytes cases[] = {
      {},                                       // nothing
      bytes({3, 1, 2}),                         // short int32
      bytes({7, 5, 'a'}),                       // text shorter than announced
      bytes({7, 255, 0xff, 0xff, 0xff, 0xff}),  // absurd length
      bytes({12, 3, 0}),                        // list shorter than announced
      bytes({13, 0xfd}),                        // map count without entries
      bytes({99}),                              // unknown tag
      bytes({0, 0}),                            // trailing bytes
      bytes({9, 0xfd, 0, 0}),                   // typed list longer than the message
  };
  for (const auto& b : cases) EXPECT_THROW(decodeValue(b), CodecError) << b.size();
  // Deep nesting is refused instead of recursing without bound.
  ChannelBytes deep(100000, 12);
  for (std::size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
  EXPECT_THROW(decodeValue(deep), CodecError);
}

TEST(StandardCodec, MethodCallsAndRepliesRoundTrip) {
  EncodedCall call{"startVpn", channelMap({{"config", "{}"},
                                           {"splitPackages", ChannelList{"a", "b"}},
                                           {"port", std::int64_t{4294967296 + 443}}})};
  EXPECT_EQ(decodeMethodCall(encodeMethodCall(call)), call);
  EXPECT_EQ(encodeMethodCall({"ping", {}}), bytes({7, 4, 'p', 'i', 'n', 'g', 0}));
  EXPECT_THROW(decodeMethodCall(bytes({3, 1, 0, 0, 0, 0})), CodecError);  // name is not text

  const EncodedReply replies[] = {
      {EncodedReply::Kind::kSuccess, ChannelValue(), {}, std::nullopt, {}},
      {EncodedReply::Kind::kSuccess, channelMap({{"versionName", "0.1.0"}, {"versionCode", 0}}), {}, std::nullopt, {}},
      {EncodedReply::Kind::kError, {}, "START", std::string("invalid_boot_profile"), {}},
      {EncodedReply::Kind::kError, {}, "no_helper", std::nullopt, ChannelList{1}},
      {EncodedReply::Kind::kNotImplemented, {}, {}, std::nullopt, {}},
  };
  for (const auto& r : replies) EXPECT_EQ(decodeReply(encodeReply(r)), r) << r.code;
  EXPECT_EQ(encodeReply(replies[4]), ChannelBytes{});
  EXPECT_EQ(encodeReply(replies[2]).front(), 1);
  EXPECT_THROW(decodeReply(bytes({2, 0})), CodecError);
}

}  // namespace
}  // namespace ql::channel
