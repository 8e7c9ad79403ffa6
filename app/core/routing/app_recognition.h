#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace ql {

// Classifies a program identifier as the host lists it: a mobile package name
// ("com.android.chrome"), an executable file name ("chrome.exe") or, for a
// program picked from disk, the executable's full path.

// A web browser. Browsers are never routed as Russian applications.
bool isBrowser(std::string_view identifier);

// One of the two home-network client applications, which stay inside the
// tunnel while a home LAN route is active.
bool isHomeLanClient(std::string_view identifier);

// A catalogued Russian application: neither a browser nor a home-network
// client, and present in the catalogue (compared exactly, case included).
bool detectRuApp(const std::unordered_set<std::string>& catalogue, std::string_view identifier);

}  // namespace ql
