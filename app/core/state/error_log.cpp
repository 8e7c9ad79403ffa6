#include "app/core/state/error_log.h"

#include <QDebug>

namespace ql {

std::string describeError(std::exception_ptr error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void ErrorLog::record(std::string what, std::exception_ptr error) { record(std::move(what), describeError(error)); }

void ErrorLog::record(std::string what, std::string message) {
  qWarning().noquote() << QString::fromStdString(what) << "failed:" << QString::fromStdString(message);
  entries_.push_back({std::move(what), std::move(message)});
  while (entries_.size() > capacity_) entries_.pop_front();
  if (sink_) sink_(entries_.back());
}

void ErrorLog::note(const std::string& text, const std::string& where) { record(where, text); }

bool ErrorLog::noteIfFdExhaustion(const std::error_code& error, const std::string& text, const std::string& where) {
  if (!looksLikeFdExhaustion(error, text)) return false;
  note("file descriptors exhausted: " + text, where);
  return true;
}

}  // namespace ql
