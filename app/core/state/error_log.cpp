#include "app/core/state/error_log.h"

#include "app/core/state/log_redaction.h"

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
  qWarning().noquote() << QString::fromStdString(maskCredentials(what))
                       << "failed:" << QString::fromStdString(maskCredentials(message));
  add({std::move(what), std::move(message), Entry::Kind::Failure});
}

void ErrorLog::add(Entry entry) {
  entries_.push_back(std::move(entry));
  while (entries_.size() > capacity_) entries_.pop_front();
  // A copy: the sink may record again, which can drop the front entry.
  if (sink_) sink_(Entry(entries_.back()));
}

void ErrorLog::note(const std::string& text, const std::string& where) {
  qWarning().noquote() << "NOTE" << QString::fromStdString(maskCredentials(where))
                       << QString::fromStdString(maskCredentials(text));
  add({where, text, Entry::Kind::Note});
}

bool ErrorLog::noteIfFdExhaustion(const std::error_code& error, const std::string& text, const std::string& where) {
  if (!FdExhaustion::looksLike(error, text)) return false;
  const int count = fdExhaustion_.recordDetection(where);
  note(fdExhaustionNote(describeFailure(error, text), count), where);
  return true;
}

}  // namespace ql
