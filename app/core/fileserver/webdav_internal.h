#pragma once

// Pieces shared by the file server's handler files; not for other modules.

#include "app/core/fileserver/webdav_server.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

struct WebDavServer::Request {
  std::vector<std::string> segments;  // below the request root
  QString root;                       // the root, or the folder X-QuilVPN-Base names
  QString path;                       // root plus segments
  std::map<std::string, std::string> query;
  std::string prefix;  // X-Forwarded-Prefix
  bool readOnly = false;
  bool hasBase = false;
  bool failed = false;

  bool flag(const char* name, const char* value = "1") const {
    const auto it = query.find(name);
    return it != query.end() && it->second == value;
  }
  std::optional<std::string> param(const char* name) const {
    const auto it = query.find(name);
    if (it == query.end()) return std::nullopt;
    return it->second;
  }
};

namespace webdav {

constexpr qint64 kFileChunk = 1024 * 1024;

std::string joinSegments(const std::vector<std::string>& segments);
// A status with no body.
QCoro::Task<void> answer(HttpExchange& ex, int status, HttpHeaders headers = {});
QCoro::Task<void> answerBody(HttpExchange& ex, int status, std::string contentType, QByteArray body, bool head,
                             HttpHeaders headers = {});

}  // namespace webdav

}  // namespace ql
