#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace ql {

// SHA-256 over bytes that arrive in pieces, answered as lower-case hex (the
// form the index and the listings carry). OpenSSL's, which uses the CPU's
// SHA instructions: Qt's own takes its input a byte at a time and was most
// of a sync pull's time on the event loop.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  // False once anything failed; every later call then fails too.
  bool add(const void* data, std::size_t size);
  // The digest of everything added; nullopt after a failure. The stream is
  // finished afterwards.
  std::optional<std::string> hex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
  bool ok_ = false;
};

}  // namespace ql
