// Encrypts a stream of 64 KiB chunks, as the file server does for an
// encrypted download, and prints the rate in bytes per second.

#include "app/core/fileindex/fs_e2e_crypto.h"

#include <QByteArray>

#include <chrono>
#include <cstdio>

int main() {
  const auto crypto = ql::FsE2eCrypto::derive(QStringLiteral("bench-password"));
  const QByteArray chunk(64 * 1024, 'q');
  ql::FsE2eCrypto::Encryptor enc(*crypto);
  const auto start = std::chrono::steady_clock::now();
  const auto minimum = std::chrono::seconds(2);
  long long bytes = 0;
  unsigned sink = 0;
  while (std::chrono::steady_clock::now() - start < minimum) {
    for (int i = 0; i < 256; ++i) {
      const QByteArray out = enc.update(chunk);
      sink += static_cast<unsigned char>(out[0]);
      bytes += out.size();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f %u\n", bytes / seconds, sink & 1);
  return 0;
}
