#include "app/core/routing/app_recognition.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ql {
namespace {

// Package names of browsers on mobile systems.
constexpr std::array<std::string_view, 30> kBrowserPackages{
    "com.android.chrome",
    "com.chrome.beta",
    "com.chrome.dev",
    "com.chrome.canary",
    "com.yandex.browser",
    "com.yandex.browser.alpha",
    "com.yandex.browser.beta",
    "org.mozilla.firefox",
    "org.mozilla.focus",
    "org.mozilla.fenix",
    "com.opera.browser",
    "com.opera.mini.native",
    "com.opera.gx",
    "com.microsoft.emmx",
    "com.sec.android.app.sbrowser",
    "com.brave.browser",
    "com.duckduckgo.mobile.android",
    "com.kiwibrowser.browser",
    "com.vivaldi.browser",
    "com.UCMobile.intl",
    "mark.via.gp",
    "com.mi.globalbrowser",
    "com.mi.globalbrowser.mini",
    "com.heytap.browser",
    "com.huawei.browser",
    "com.qwant.liberty",
    "com.ecosia.android",
    "com.cloudmosa.puffinFree",
    "acr.browser.lightning",
    "org.torproject.torbrowser",
};

// The desktop host lists running programs by executable file name, so the
// same browsers are also known by their Windows and Linux executables.
// Names are lower case; a trailing ".exe" is part of the Windows name.
constexpr std::array<std::string_view, 30> kBrowserExecutables{
    "chrome.exe",
    "chrome",
    "google-chrome",
    "google-chrome-stable",
    "chromium.exe",
    "chromium",
    "msedge.exe",
    "microsoft-edge",
    "microsoft-edge-stable",
    "firefox.exe",
    "firefox",
    "firefox-esr",
    "opera.exe",
    "opera",
    "opera_gx.exe",
    "brave.exe",
    "brave",
    "vivaldi.exe",
    "vivaldi",
    "vivaldi-stable",
    "iexplore.exe",
    "duckduckgo.exe",
    "ucbrowser.exe",
    "maxthon.exe",
    "waterfox.exe",
    "waterfox",
    "librewolf.exe",
    "librewolf",
    "palemoon.exe",
    "palemoon",
};

constexpr std::array<std::string_view, 2> kHomeLanPackages{
    "ru.quilchat.quilssh",
    "ru.quilchat.quillon",
};

// Desktop executables of the two home-network clients.
constexpr std::array<std::string_view, 4> kHomeLanExecutables{
    "quilssh.exe",
    "quilssh",
    "quillon.exe",
    "quillon",
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The file name of a path given with either separator; the text itself when
// it has none.
std::string_view fileName(std::string_view s) {
  const auto cut = s.find_last_of("/\\");
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

template <std::size_t N>
bool containsLower(const std::array<std::string_view, N>& names, std::string_view lowered) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return lower(n) == lowered; });
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

bool isBrowser(std::string_view identifier) {
  const std::string id = lower(identifier);
  if (containsLower(kBrowserPackages, id)) return true;
  if (id.find(".browser") != std::string::npos || endsWith(id, "browser") || id.find("browser.") != std::string::npos) {
    return true;
  }
  return containsLower(kBrowserExecutables, lower(fileName(identifier)));
}

bool isHomeLanClient(std::string_view identifier) {
  const std::string id = lower(identifier);
  return containsLower(kHomeLanPackages, id) || containsLower(kHomeLanExecutables, lower(fileName(identifier)));
}

bool detectRuApp(const std::unordered_set<std::string>& catalogue, std::string_view identifier) {
  if (isBrowser(identifier) || isHomeLanClient(identifier)) return false;
  return catalogue.contains(std::string(identifier));
}

}  // namespace ql
