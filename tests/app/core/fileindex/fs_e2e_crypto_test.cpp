#include "app/core/fileindex/fs_e2e_crypto.h"

#include "tests/support/coro_wait.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

// Runs the openssl command line and returns its standard output.
QByteArray openssl(const QStringList& args) {
  QProcess p;
  p.start("openssl", args);
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

QByteArray randomBytes(qsizetype n, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray out(n, Qt::Uninitialized);
  for (auto& c : out) c = static_cast<char>(gen.bounded(256));
  return out;
}

QByteArray keyBytes(const FsE2eCrypto& c) {
  return QByteArray(reinterpret_cast<const char*>(c.key().data()), FsE2eCrypto::keyLength);
}

QCoro::AsyncGenerator<QByteArray> chunksOf(QByteArray data, qsizetype size) {
  for (qsizetype i = 0; i < data.size(); i += size) co_yield data.mid(i, size);
}

QCoro::Task<QByteArray> collect(QCoro::AsyncGenerator<QByteArray> gen) {
  QByteArray out;
  auto it = co_await gen.begin();
  while (it != gen.end()) {
    EXPECT_FALSE((*it).isEmpty()) << "empty chunks are not emitted";
    out += *it;
    co_await ++it;
  }
  co_return out;
}

TEST(FsE2eCrypto, KeyMatchesOpensslHkdf) {
  for (const QString& password :
       {QStringLiteral("Xk3pQ9ab"), QStringLiteral("пароль с пробелом"), QStringLiteral("a")}) {
    SCOPED_TRACE(password.toStdString());
    const auto crypto = FsE2eCrypto::derive(password);
    ASSERT_TRUE(crypto.has_value());
    const QByteArray expected =
        openssl({"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "hexkey:" + password.toUtf8().toHex(),
                 "-kdfopt", "salt:harbor-key-mx4", "-kdfopt", "info:delta-ctx-v9qz", "HKDF"})
            .trimmed()
            .replace(":", "")
            .toLower();
    EXPECT_EQ(keyBytes(*crypto).toHex(), expected);
  }
}

TEST(FsE2eCrypto, SamePasswordSameKeyAndEmptyPasswordNone) {
  const auto a = test::waitFor(FsE2eCrypto::fromSecret("secret12"));
  const auto b = test::waitFor(FsE2eCrypto::fromSecret("secret12"));
  const auto c = test::waitFor(FsE2eCrypto::fromSecret("secret13"));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(keyBytes(*a), keyBytes(*b));
  EXPECT_NE(keyBytes(*a), keyBytes(*c));
  EXPECT_FALSE(test::waitFor(FsE2eCrypto::fromSecret("")).has_value());
}

// The ciphertext equals `openssl enc -aes-256-ctr` with the nonce as IV, for
// ordinary nonces and for nonces whose low 64 bits (or all 128) wrap.
TEST(FsE2eCrypto, CiphertextMatchesOpensslEncAcrossCounterCarries) {
  const auto crypto = FsE2eCrypto::derive("Xk3pQ9ab");
  ASSERT_TRUE(crypto);
  const QByteArray plain = randomBytes(70000 + 5, 7);
  QTemporaryDir dir;
  const QString in = dir.filePath("plain.bin");
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plain);
  }
  const QByteArray nonces[] = {
      QByteArray::fromHex("00112233445566778899aabbccddeeff"),
      QByteArray::fromHex("0102030405060708ffffffffffffffff"),
      QByteArray::fromHex("0102030405060708fffffffffffffff0"),
      QByteArray::fromHex("ffffffffffffffffffffffffffffffff"),
  };
  for (const QByteArray& nonce : nonces) {
    SCOPED_TRACE(nonce.toHex().toStdString());
    FsE2eCrypto::Encryptor enc(*crypto, nonce);
    // Odd chunk sizes: the key stream must continue across chunks.
    QByteArray ours;
    for (qsizetype i = 0; i < plain.size(); i += 4099)
      ours += enc.update(QByteArrayView(plain).sliced(i, std::min<qsizetype>(4099, plain.size() - i)));
    const QString out = dir.filePath("cipher.bin");
    openssl({"enc", "-aes-256-ctr", "-K", keyBytes(*crypto).toHex(), "-iv", nonce.toHex(), "-in", in, "-out", out});
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ours == f.readAll());
  }
}

// Independent of any other implementation: the second block's counter after
// a nonce ending in eight FF bytes is the nonce with byte 7 raised by one and
// eight zero bytes, so its key stream equals the first block of that nonce.
TEST(FsE2eCrypto, CounterCarriesIntoTheHigh64Bits) {
  const auto crypto = FsE2eCrypto::derive("carry");
  ASSERT_TRUE(crypto);
  const QByteArray zeros(32, '\0');
  const QByteArray stream =
      FsE2eCrypto::Encryptor(*crypto, QByteArray::fromHex("0102030405060708ffffffffffffffff")).update(zeros);
  const QByteArray next =
      FsE2eCrypto::Encryptor(*crypto, QByteArray::fromHex("01020304050607090000000000000000")).update(zeros);
  EXPECT_EQ(stream.mid(16, 16).toHex(), next.left(16).toHex());
}

TEST(FsE2eCrypto, StreamsRoundTripWithFreshNonces) {
  const auto crypto = FsE2eCrypto::derive("Xk3pQ9ab");
  ASSERT_TRUE(crypto);
  const QByteArray plain = randomBytes(100000, 3);
  const QByteArray a = test::waitFor(collect(crypto->encryptStream(chunksOf(plain, 8192))));
  const QByteArray b = test::waitFor(collect(crypto->encryptStream(chunksOf(plain, 8192))));
  EXPECT_EQ(a.size(), plain.size() + 16);
  EXPECT_EQ(b.size(), plain.size() + 16);
  EXPECT_NE(a.left(16), b.left(16));
  EXPECT_TRUE(test::waitFor(collect(crypto->decryptStream(chunksOf(a, 65536)))) == plain);
  EXPECT_TRUE(test::waitFor(collect(crypto->decryptStream(chunksOf(b, 65536)))) == plain);
  EXPECT_EQ(crypto->encryptBytes({}).size(), 16);
  EXPECT_EQ(test::waitFor(collect(crypto->encryptStream(chunksOf({}, 1)))).size(), 16);
  EXPECT_TRUE(test::waitFor(collect(crypto->decryptStream(chunksOf(crypto->encryptBytes(plain), 1000)))) == plain);
}

TEST(FsE2eCrypto, DecryptionDoesNotDependOnChunkBoundaries) {
  const auto crypto = FsE2eCrypto::derive("Xk3pQ9ab");
  ASSERT_TRUE(crypto);
  const QByteArray plain = randomBytes(1000, 11);
  const QByteArray body = crypto->encryptBytes(plain);
  for (qsizetype split : {1, 7, 16, 17, 1016}) {
    SCOPED_TRACE(split);
    EXPECT_TRUE(test::waitFor(collect(crypto->decryptStream(chunksOf(body, split)))) == plain);
  }
}

TEST(FsE2eCrypto, BodyShorterThanANonceDecryptsToNothing) {
  const auto crypto = FsE2eCrypto::derive("Xk3pQ9ab");
  ASSERT_TRUE(crypto);
  EXPECT_TRUE(test::waitFor(collect(crypto->decryptStream(chunksOf(QByteArray(10, 'x'), 3)))).isEmpty());
  EXPECT_TRUE(test::waitFor(collect(crypto->decryptStream(chunksOf(QByteArray(16, 'x'), 3)))).isEmpty());
}

QCoro::AsyncGenerator<QByteArray> failingAfterOneChunk() {
  co_yield QByteArray(20, 'x');
  throw std::runtime_error("source broke");
}

TEST(FsE2eCrypto, InputErrorsReachTheReader) {
  const auto crypto = FsE2eCrypto::derive("Xk3pQ9ab");
  ASSERT_TRUE(crypto);
  EXPECT_THROW(test::waitFor(collect(crypto->decryptStream(failingAfterOneChunk()))), std::runtime_error);
  EXPECT_THROW(test::waitFor(collect(crypto->encryptStream(failingAfterOneChunk()))), std::runtime_error);
}

}  // namespace
}  // namespace ql
