#include "app/core/relay/tunnel_frame.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(TunnelFrame, PacksTheFixedLayout) {
  EXPECT_EQ(packFrame(TunnelFrameType::ResponseEnd, 7).toHex(), "0600000007");
  EXPECT_EQ(packFrame(2, 0x01020304, "ab").toHex(),
            "020102030461"
            "62");
  EXPECT_EQ(packFrame(10, 0xFFFFFFFFu).toHex(), "0affffffff");
}

TEST(TunnelFrame, RoundTripsEveryTypeIdAndPayload) {
  const QByteArray payloads[] = {{}, "x", QByteArray(70000, '\0'), QByteArray("\xff\x00\x01", 3)};
  for (std::uint8_t type : {1, 2, 3, 4, 5, 6, 7, 9, 10}) {
    for (std::uint32_t id : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
      for (const QByteArray& payload : payloads) {
        const QByteArray packed = packFrame(type, id, payload);
        ASSERT_EQ(packed.size(), payload.size() + 5);
        const auto frame = unpackFrame(packed);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->type, type);
        EXPECT_EQ(frame->requestId, id);
        EXPECT_TRUE(frame->payload == payload);
        EXPECT_EQ(frame->payload.data(), packed.constData() + 5);  // a view, not a copy
      }
    }
  }
}

TEST(TunnelFrame, ShortMessagesAreNotFrames) {
  for (const char* hex : {"", "01", "01000000"}) {
    EXPECT_FALSE(unpackFrame(QByteArray::fromHex(hex)).has_value()) << hex;
  }
  const auto five = unpackFrame(QByteArray::fromHex("08ffffffff"));
  ASSERT_TRUE(five.has_value());
  EXPECT_EQ(five->type, 8);  // unknown types are returned; receivers ignore them
  EXPECT_EQ(five->requestId, 4294967295u);
  EXPECT_TRUE(five->payload.isEmpty());
}

TEST(TunnelFrame, RequestHeadDefaultsAndRoundTrip) {
  const auto defaults = decodeRequestHead("{}");
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->method, "GET");
  EXPECT_EQ(defaults->path, "/");
  EXPECT_TRUE(defaults->headers.empty());
  EXPECT_EQ(defaults->prefix, "");

  TunnelRequestHead head{"PROPFIND",
                         "/%D0%A4%D0%BE%D1%82%D0%BE/a%20b.jpg?json=1",
                         {{"Depth", "1"}, {"Authorization", "Basic eDp5"}},
                         "/fs/t0k"};
  const auto back = decodeRequestHead(encodeRequestHead(head));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->method, head.method);
  EXPECT_EQ(back->path, head.path);
  EXPECT_EQ(back->headers, head.headers);
  EXPECT_EQ(back->prefix, head.prefix);

  const auto response = decodeResponseHead(encodeResponseHead({206, {{"Content-Range", "bytes 0-1/2"}}}));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 206);
  EXPECT_EQ(response->headers, (TunnelHeaders{{"Content-Range", "bytes 0-1/2"}}));
  EXPECT_EQ(decodeResponseHead(R"({"headers":{}})")->status, 200);
}

TEST(TunnelFrame, MalformedHeadsAreDropped) {
  const QByteArray requests[] = {
      "",
      "not json",
      "[1,2]",
      "\"text\"",
      QByteArray("{\"path\":\"/\xff\"}"),
      R"({"method":5})",
      R"({"method":"GET /x HTTP/1.1\r\nHost: a\r\n\r\nGET"})",
      R"({"method":""})",
      R"({"path":"relative"})",
      R"({"path":"/a HTTP/1.1"})",
      R"({"path":"/a\r\nX: y"})",
      R"({"headers":[]})",
      R"({"headers":{"X":1}})",
      R"({"headers":{"X":"a\r\nInjected: 1"}})",
      R"({"headers":{"Bad Name":"v"}})",
      R"({"prefix":"/fs/\n"})",
      R"({"headers":{"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":1}}}}}}}}}})",
  };
  for (const QByteArray& payload : requests) {
    EXPECT_FALSE(decodeRequestHead(payload).has_value()) << payload.toStdString();
  }
  for (const QByteArray& payload : {QByteArray("{\"status\":\"200\"}"), QByteArray("{\"status\":42}"),
                                    QByteArray("{\"status\":2.5}"), QByteArray("[]")}) {
    EXPECT_FALSE(decodeResponseHead(payload).has_value()) << payload.toStdString();
  }
}

}  // namespace
}  // namespace ql
