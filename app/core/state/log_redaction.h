#pragma once

#include <string>
#include <string_view>

namespace ql {

// The text with credentials masked, for anything written to a log: the user
// information of URLs ("https://user:secret@host/" -> "https://***@host/")
// and Authorization values ("Authorization: Basic dXNlcjpwYXNz" ->
// "Authorization: ***", also as a JSON member or a query parameter).
std::string maskCredentials(std::string_view text);

}  // namespace ql
