/*
 * Checks the digest and signature functions that decide whether an installer may run, using
 * sha256sum and the openssl tool as independent references. Sha256FileHex reports failure as an
 * empty string and Sha256Matches refuses empty input, so an unreadable installer cannot match. The
 * key and signature checks return a result whose error() is empty on success and otherwise a code
 * for the cause. SignatureTest provides a key pair and a file of random bytes, and its tests vary
 * the signature, the file or the key from there.
 */
#include "helper_service/update/update_crypto.h"

#include "tests/helper_service/temp_dir.h"
#include "tests/helper_service/update/update_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace ql::helper {
namespace {

using test::readFile;
using test::runTool;
using test::SigningKey;
using test::TempDir;
using test::writeFile;

// The standard fixes the output of mt19937 for a given seed, so each run gets the same bytes and a
// failure can be repeated.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

// The digest sha256sum prints for `path`.
std::string sha256sum(const std::string& path) {
  auto r = runTool({"sha256sum", "--", path});
  // The text returned on failure cannot equal a digest, so a missing tool fails the test; an empty
  // string could agree with a failed Sha256FileHex.
  return r.exitCode == 0 ? r.output.substr(0, r.output.find(' ')) : std::string("sha256sum failed");
}

TEST(Sha256FileHexTest, AgreesWithSha256sum) {
  TempDir dir;
  // Sizes around the read block and a large file that is not a whole number
  // of blocks; the name has spaces.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                           std::size_t{24} * 1024 * 1024 + 321}) {
    const std::string path = dir.file("big installer " + std::to_string(size) + ".bin");
    // The largest file has 25166145 bytes, which is 384 blocks of 65536 and 321 bytes more, so a
    // short last read must be hashed too.
    writeFile(path, randomBytes(size, static_cast<unsigned>(size)));
    const std::string ours = Sha256FileHex(path);
    EXPECT_EQ(ours, sha256sum(path)) << size;
    // This holds for the empty file as well: it has a full digest, unlike a file that cannot be
    // read.
    EXPECT_EQ(ours.size(), 64u);
    EXPECT_EQ(ours.find_first_not_of("0123456789abcdef"), std::string::npos) << ours;
  }
}

TEST(Sha256FileHexTest, EmptyWhenTheFileCannotBeRead) {
  TempDir dir;
  EXPECT_EQ(Sha256FileHex(dir.file("missing")), "");
  // A folder opens but cannot be read.
  EXPECT_EQ(Sha256FileHex(dir.path()), "");
}

TEST(Sha256MatchesTest, DigestTable) {
  const std::string lower = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  std::string upper = lower;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string mixed = lower;
  // Changes every second character, so "9f86d081" becomes "9f86D081" and both letter cases occur
  // in one digest.
  for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(mixed[i]));
  std::string wrong = lower;
  // Only the last digit differs, 8 against 9, which a comparison that stops early would miss.
  wrong.back() = '9';
  struct Case {
    std::string computed, expected;
    bool match;
  } cases[] = {
      {lower, lower, true},
      {lower, upper, true},
      {lower, mixed, true},
      {lower, "", false},  // an empty expectation never matches
      {"", "", false},     // an unreadable installer has no digest
      {"", lower, false},
      {lower, wrong, false},
      {lower, lower.substr(0, 63), false},
      {lower, lower + "0", false},
      {lower, " " + lower.substr(1), false},
  };
  // The cases of 63 and 65 characters differ in length alone. The one with a leading space has 64,
  // so it must be refused for its content.
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Matches(c.computed, c.expected), c.match) << c.computed << " vs " << c.expected;
  }
}

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(key.valid());
    keyPath = dir.file("update-key.pem");
    ASSERT_TRUE(key.writePublicKey(keyPath));
    setup = dir.file("quil setup.sh");
    writeFile(setup, content);
  }
  TempDir dir;
  SigningKey key;
  std::string keyPath;
  std::string setup;
  // Kept in memory besides the file, because key.sign takes the bytes while VerifyFileSignature
  // takes a path.
  std::string content = randomBytes(300000, 7);
};

TEST_F(SignatureTest, VerifiesOnlyTheSignatureOfThisFileByThisKey) {
  SigningKey otherKey;
  std::string good = key.sign(content);
  std::string flipped = good;
  flipped[10] ^= 0x01;
  std::string otherFile = content;
  // The signature made from this is genuine, by the right key, but for a file that differs in one
  // bit.
  otherFile[0] ^= 0x01;
  struct Case {
    const char* name;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"valid", good, ""},
      {"one bit flipped", flipped, kSignatureInvalid},
      {"other content", key.sign(otherFile), kSignatureInvalid},
      {"other key", otherKey.sign(content), kSignatureInvalid},
      {"truncated", good.substr(0, 63), kSignatureInvalid},
      {"trailing byte", good + "\n", kSignatureInvalid},
      {"empty", "", kSignatureInvalid},
  };
  // An Ed25519 signature has 64 bytes, so the truncated case is one byte short and the added line
  // feed makes 65. Neither may be padded or trimmed into a match.
  for (const auto& c : cases) EXPECT_EQ(VerifyFileSignature(setup, c.signature, keyPath).error(), c.expected) << c.name;
}

TEST_F(SignatureTest, AnEmptyFileHasASignatureToo) {
  writeFile(dir.file("empty"), "");
  EXPECT_EQ(VerifyFileSignature(dir.file("empty"), key.sign(""), keyPath).error(), "");
  // An empty file gets no free pass: a genuine signature of other content is still refused.
  EXPECT_EQ(VerifyFileSignature(dir.file("empty"), key.sign("x"), keyPath).error(), kSignatureInvalid);
}

TEST_F(SignatureTest, KeyProblemsHaveTheirOwnCodes) {
  const std::string sig = key.sign(content);
  EXPECT_EQ(CheckUpdateKey(keyPath).error(), "");
  EXPECT_EQ(CheckUpdateKey(dir.file("absent.pem")).error(), kUpdateKeyMissing);
  EXPECT_EQ(VerifyFileSignature(setup, sig, dir.file("absent.pem")).error(), kUpdateKeyMissing);

  // The PEM markers are correct, so it is the body that must be found invalid. The file exists,
  // and the code therefore differs from that of an absent key.
  writeFile(dir.file("garbage.pem"), "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
  EXPECT_EQ(CheckUpdateKey(dir.file("garbage.pem")).error(), kUpdateKeyInvalid);
  EXPECT_EQ(VerifyFileSignature(setup, sig, dir.file("garbage.pem")).error(), kUpdateKeyInvalid);

  // A key of another algorithm is no update key, even a well-formed one.
  auto ec = runTool(
      {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", dir.file("ec.key")});
  ASSERT_EQ(ec.exitCode, 0);
  // Without this file the next check would meet a missing key instead of one of the wrong
  // algorithm.
  ASSERT_EQ(runTool({"openssl", "pkey", "-in", dir.file("ec.key"), "-pubout", "-out", dir.file("ec.pem")}).exitCode, 0);
  EXPECT_EQ(CheckUpdateKey(dir.file("ec.pem")).error(), kUpdateKeyInvalid);

  // Key and signature are both good here, so the code must point to the installer and not to the
  // signature.
  EXPECT_EQ(VerifyFileSignature(dir.file("missing setup"), sig, keyPath).error(), kSetupUnreadable);
}

TEST_F(SignatureTest, AcceptsTheFormatsOfTheOpensslTool) {
  // A key pair and a signature made by the openssl command line, as a
  // release manager would make them.
  ASSERT_EQ(runTool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", dir.file("release.key")}).exitCode, 0);
  ASSERT_EQ(
      runTool({"openssl", "pkey", "-in", dir.file("release.key"), "-pubout", "-out", dir.file("release.pem")}).exitCode,
      0);
  ASSERT_EQ(runTool({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", dir.file("release.key"), "-in", setup, "-out",
                     setup + ".sig"})
                .exitCode,
            0);
  // The tool writes the signature as raw bytes, so it is read in binary and passed on unchanged.
  // This key pair is separate from the fixture's own.
  EXPECT_EQ(VerifyFileSignature(setup, readFile(setup + ".sig"), dir.file("release.pem")).error(), "");
}

}  // namespace
}  // namespace ql::helper
