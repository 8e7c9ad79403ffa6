#pragma once

// 32-bit little-endian fields of the host's small stored records (window
// and overlay places).

#include <QByteArray>

#include <cstdint>

namespace ql::host {

inline void putLe32(QByteArray& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((u >> (8 * i)) & 0xff));
}

// The field at `at`; the caller has checked that four bytes are there.
inline std::int32_t getLe32(const QByteArray& in, int at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

}  // namespace ql::host
