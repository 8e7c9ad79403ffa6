#include "app/core/routing/app_recognition.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

struct Case {
  const char* id;
  bool browser;
  bool homeLan;
};

TEST(AppRecognition, ClassifiesMobileAndDesktopNames) {
  const Case cases[] = {
      // Mobile package names: the list, case ignored, and the substring rules.
      {"com.android.chrome", true, false},
      {"COM.ANDROID.CHROME", true, false},
      {"com.UCMobile.intl", true, false},
      {"com.ucmobile.intl", true, false},
      {"com.cloudmosa.puffinfree", true, false},
      {"mark.via.gp", true, false},
      {"org.torproject.torbrowser", true, false},
      {"com.example.browser", true, false},       // contains ".browser"
      {"com.example.superbrowser", true, false},  // ends with "browser"
      {"browser.something", true, false},         // contains "browser."
      {"com.example.browsing", false, false},
      // List entries that no substring rule would catch: each must be known
      // by the list itself.
      {"com.chrome.beta", true, false},
      {"com.chrome.dev", true, false},
      {"com.chrome.canary", true, false},
      {"org.mozilla.firefox", true, false},
      {"org.mozilla.focus", true, false},
      {"org.mozilla.fenix", true, false},
      {"com.opera.mini.native", true, false},
      {"com.opera.gx", true, false},
      {"com.microsoft.emmx", true, false},
      {"com.duckduckgo.mobile.android", true, false},
      {"com.qwant.liberty", true, false},
      {"com.ecosia.android", true, false},
      {"com.opera.mini", false, false},  // a list entry's prefix is not the entry
      // Desktop executables of the same programs.
      {"chrome.exe", true, false},
      {"Chrome.EXE", true, false},
      {"chrome", true, false},
      {"msedge.exe", true, false},
      {"firefox.exe", true, false},
      {"firefox", true, false},
      {"opera.exe", true, false},
      {"brave.exe", true, false},
      {"vivaldi.exe", true, false},
      {"browser.exe", true, false},  // Yandex Browser, by the "browser." rule
      {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", true, false},
      {"/usr/bin/firefox", true, false},
      // Programs that only look similar are not browsers.
      {"chromedriver.exe", false, false},
      {"firefoxupdater.exe", false, false},
      {"telegram.exe", false, false},
      // Home-network clients: package names (case ignored) and executables.
      {"ru.quilchat.quilssh", false, true},
      {"RU.QUILCHAT.QUILLON", false, true},
      {"quilssh.exe", false, true},
      {"QuilLon.exe", false, true},
      {"C:\\Tools\\quilssh.exe", false, true},
      {"ru.quilchat.quilsshx", false, false},
      {"quilvpn.exe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(isBrowser(c.id), c.browser);
    EXPECT_EQ(isHomeLanClient(c.id), c.homeLan);
  }
}

TEST(AppRecognition, DetectsOnlyCataloguedNonBrowserNonHomeApps) {
  const std::unordered_set<std::string> catalogue{
      "ru.sberbankmobile",   "sberbank.exe",        "com.yandex.browser", "superbrowser",
      "ru.quilchat.quilssh", "RU.QUILCHAT.QUILLON", "chrome.exe",         "Max.exe"};
  const struct {
    const char* id;
    bool detected;
  } cases[] = {
      {"ru.sberbankmobile", true},
      {"sberbank.exe", true},
      {"SBERBANK.EXE", false},        // the catalogue keeps case
      {"max.exe", false},             // catalogued as "Max.exe"
      {"com.yandex.browser", false},  // browsers never count
      {"superbrowser", false},
      {"chrome.exe", false},           // desktop browser name
      {"ru.quilchat.quilssh", false},  // home-network client
      {"RU.QUILCHAT.QUILLON", false},  // catalogued in capitals, still a home client
      {"ru.vk.app", false},            // not catalogued
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(detectRuApp(catalogue, c.id), c.detected);
  }
}

}  // namespace
}  // namespace ql
