#include "app/core/http/http_exchange.h"

#include <cctype>

namespace ql {

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < n.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(n[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return v;
  }
  return std::nullopt;
}

QCoro::Task<void> HttpExchange::drainBody() {
  // Not "while (!(co_await readBody()).isEmpty())": GCC 12 mishandles the
  // task temporary of a co_await inside a loop condition.
  while (true) {
    const QByteArray piece = co_await readBody();
    if (piece.isEmpty()) break;
  }
}

}  // namespace ql
