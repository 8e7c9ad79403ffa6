#include "app/core/fileindex/sha256_stream.h"

#include <openssl/evp.h>

#include <array>

namespace ql {

struct Sha256Stream::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : ctx_(std::make_unique<Context>()) {
  ok_ = ctx_->md && EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() = default;

bool Sha256Stream::add(const void* data, std::size_t size) {
  if (!ok_) return false;
  if (size > 0) ok_ = EVP_DigestUpdate(ctx_->md, data, size) == 1;
  return ok_;
}

std::optional<std::string> Sha256Stream::hex() {
  if (!ok_) return std::nullopt;
  ok_ = false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_->md, digest.data(), &len) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace ql
