#include "app/core/util/text_decoding.h"

#include "app/core/util/errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>

namespace ql {
namespace {

TEST(PercentDecodeStrict, DecodesEscapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"p%40ss", "p@ss"},
      {"%2Fws", "/ws"},
      {"%2fws", "/ws"},
      {"a+b", "a+b"},  // plus is not a space here
      {"%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percentDecodeStrict(c.in), c.out);
  }
}

TEST(PercentDecodeStrict, RejectsBadInput) {
  const char* cases[] = {
      "100%",      // "%" at the end
      "%2",        // one digit
      "%zz",       // not hex
      "\xD0\xB9",  // raw non-ASCII
      "%FF",       // not UTF-8
      "%C0%AF",    // overlong
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(percentDecodeStrict(c), FormatError);
  }
}

// Request targets and header values may carry UTF-8 unescaped: kept as they
// are, escapes decoded around them, and the whole must still be UTF-8.
TEST(PercentDecodeStrict, KeepsRawUtf8WhenAsked) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"\xD0\xB9", "\xD0\xB9"},                      // raw
      {"\xD0\xA4%D0%BE to", "\xD0\xA4\xD0\xBE to"},  // raw and escaped
      {"%D0\xB9", "\xD0\xB9"},                       // the check is on the decoded bytes
      {"\xD0", std::nullopt},                        // a lone lead byte
      {"\xD0%41", std::nullopt},                     // "A" is no continuation byte
      {"\xFF", std::nullopt},                        // never UTF-8
      {"\xD0\xB9%", std::nullopt},                   // a broken escape still fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.out) {
      EXPECT_EQ(percentDecodeStrict(c.in, RawBytes::keep), *c.out);
    } else {
      EXPECT_THROW(percentDecodeStrict(c.in, RawBytes::keep), FormatError);
    }
    // Links never take raw bytes.
    EXPECT_THROW(percentDecodeStrict(c.in), FormatError);
  }
}

TEST(IsValidUtf8, AcceptsWellFormedOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"ascii", true},
      {"\xD0\xB9", true},
      {"\xE2\x80\xA6", true},       // U+2026
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\x80", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xD0", false},              // truncated
      {"\xE2\x80", false},
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
  }
}

TEST(Base64, DecodesStandardForm) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"YWVzLTI1Ni1nY206cGFzcw==", "aes-256-gcm:pass"},
      {"+/8=", std::string("\xfb\xff", 2)},
      {"AA==", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base64DecodeStrict(c.in), c.out);
    EXPECT_EQ(base64Encode(c.out), c.in);
  }
}

TEST(Base64, RejectsAnythingElse) {
  const char* cases[] = {
      "Zg",        // no padding
      "Zg=",       // short padding
      "Z===",      // too much padding
      "Zg==Zg==",  // padding in the middle
      "Zm9v\n",    // white space
      "Zm-v",      // URL-safe alphabet
      "Zm=v",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(base64DecodeStrict(c), FormatError);
  }
}

// openssl is an independent encoder: our decoder must read what it writes
// for arbitrary bytes of every length class.
TEST(Base64, ReadsWhatOpensslWrites) {
  std::mt19937 rng(7);
  for (int len : {1, 2, 3, 17, 256}) {
    std::string bytes(static_cast<std::size_t>(len), '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    char path[] = "/tmp/ql_b64_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::string cmd = std::string("openssl base64 -A -in ") + path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string encoded;
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) encoded.append(buf, n);
    ASSERT_EQ(pclose(p), 0);
    std::remove(path);
    SCOPED_TRACE(encoded);
    EXPECT_EQ(base64DecodeStrict(encoded), bytes);
    EXPECT_EQ(base64Encode(bytes), encoded);
  }
}

TEST(ParseLenientInt, ReadsDecimalAndHex) {
  struct Case {
    const char* in;
    std::optional<std::int64_t> out;
  };
  const Case cases[] = {
      {"443", 443},
      {"+443", 443},
      {"-1", -1},
      {"0443", 443},
      {"0x1bb", 443},
      {"0x1BB", 443},
      {"-0x10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"0x8000000000000000", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"100mbps", std::nullopt},
      {" 1", std::nullopt},
      {"1.5", std::nullopt},
      {"0b1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parseLenientInt(c.in), c.out);
  }
}

TEST(TrimWhitespace, TrimsBothEnds) {
  EXPECT_EQ(trimWhitespace("  \r\n\tvless://x \r\n"), "vless://x");
  EXPECT_EQ(trimWhitespace(" \n "), "");
  EXPECT_EQ(trimWhitespace("a b"), "a b");
  // Pasted text often carries no-break spaces; files saved on Windows a BOM.
  EXPECT_EQ(trimWhitespace("\xEF\xBB\xBF[Interface]"), "[Interface]");
  EXPECT_EQ(trimWhitespace("\xC2\xA0 vless://x\xE3\x80\x80\xE2\x80\xAF"), "vless://x");
  // Other characters that share leading bytes with those stay.
  EXPECT_EQ(trimWhitespace("\xC2\xA9x\xE2\x80\xA6"), "\xC2\xA9x\xE2\x80\xA6");
}

}  // namespace
}  // namespace ql
