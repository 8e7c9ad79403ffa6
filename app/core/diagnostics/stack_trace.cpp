#include "app/core/diagnostics/stack_trace.h"

#include <QStringList>

// The compiled library (libbacktrace, linked by the build) resolves names
// and source lines; the header-only default would know neither.
#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

#include <array>
#include <string>
#include <string_view>

namespace ql {
namespace {

// Frames between the catching code and the capture: the log's recording
// and the call wrappers the standard library puts around its sinks.
bool isRecordingFrame(std::string_view name) {
  constexpr std::array<std::string_view, 7> kMarks = {
      "ql::currentStackTrace",   "ql::ErrorLog::", "ql::ErrorReporter::", "std::function<",
      "std::_Function_handler<", "std::__invoke",  "boost::stacktrace::"};
  for (std::string_view mark : kMarks) {
    if (name.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

// Enough frames beyond the limit to cover the recording frames left out.
constexpr std::size_t kRecordingFramesAtMost = 16;

}  // namespace

QString currentStackTrace(int maxLines) {
  if (maxLines <= 0) return {};
  try {
    const boost::stacktrace::stacktrace trace(0, static_cast<std::size_t>(maxLines) + kRecordingFramesAtMost);
    QStringList lines;
    bool leading = true;
    for (const boost::stacktrace::frame& frame : trace) {
      if (leading && isRecordingFrame(frame.name())) continue;
      leading = false;
      std::string line = boost::stacktrace::to_string(frame);
      if (line.empty()) line = "0x" + QString::number(reinterpret_cast<quintptr>(frame.address()), 16).toStdString();
      lines << QString::fromStdString(line);
      if (lines.size() >= maxLines) break;
    }
    return lines.join(QLatin1Char('\n'));
  } catch (...) {
    return {};
  }
}

}  // namespace ql
