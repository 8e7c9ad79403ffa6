#pragma once

#include <string>
#include <system_error>

namespace ql {

// Where background work leaves notes for the application's error log, and
// how it tells file-descriptor exhaustion (which the shell answers with a
// restart) from other errors. The shell's error log plugs in here.
class ErrorNotes {
 public:
  virtual ~ErrorNotes() = default;
  // Adds a "NOTE" entry with the text and, when not empty, the place.
  virtual void note(const std::string& text, const std::string& where) = 0;
  // True when the error is descriptor exhaustion; that case is then noted on
  // its own. False (and nothing written) otherwise.
  virtual bool noteIfFdExhaustion(const std::error_code& error, const std::string& text, const std::string& where) = 0;

  // The default until the shell installs its own: notes go to the log.
  static ErrorNotes& standard();
};

// The test shared by every implementation: EMFILE, ENFILE or ENOBUFS, or a
// message that says so.
bool looksLikeFdExhaustion(const std::error_code& error, const std::string& text);

// The text of a failure reported as an error code and a text: the text, or
// the code's message when the text is empty.
std::string describeFailure(const std::error_code& error, const std::string& text);

}  // namespace ql
