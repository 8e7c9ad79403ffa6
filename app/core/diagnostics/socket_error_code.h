#pragma once

#include <QAbstractSocket>

#include <system_error>

namespace ql {

// The error code behind a Qt socket failure, for ErrorNotes::noteIfFdExhaustion.
// Qt reports a socket that could not be made for want of descriptors or
// buffers (EMFILE, ENFILE, ENOBUFS, ENOMEM) as a resource error with a
// translated text ("Out of resources"), which no text test can rely on:
// that error becomes EMFILE; every other gives no code.
inline std::error_code socketErrorCode(QAbstractSocket::SocketError error) {
  if (error == QAbstractSocket::SocketResourceError) return std::make_error_code(std::errc::too_many_files_open);
  return {};
}

}  // namespace ql
