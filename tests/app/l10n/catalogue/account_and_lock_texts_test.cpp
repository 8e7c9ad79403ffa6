// The texts of the account screens (sign-in, linking, account management),
// the how-it-works help and the app lock: the finished English and Russian
// texts, and the rules every language keeps (placeholder order, right-to-left
// marks, texts shared by two messages, the toolkit's own labels).

#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "catalogue_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ql {
namespace {

using test::catalogueTexts;
using test::fill;

std::unique_ptr<AppLocalizations> catalogue(std::string_view code) {
  auto c = createAppLocalizations(code);
  EXPECT_NE(c, nullptr) << code;
  return c;
}

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

using Call = std::function<QString(const AppLocalizations&)>;

TEST(AccountAndLockTextsTest, EnglishAndRussianWithTheirValues) {
  struct Case {
    const char* lang;
    Call call;
    QString expected;
  };
  const std::vector<Case> cases = {
      // Numbers in plain decimal, never grouped.
      {"en", [](auto& c) { return c.premiumDeviceId(1234567); }, "Device ID: #1234567"},
      {"ru", [](auto& c) { return c.premiumDeviceId(1234567); }, QStringLiteral("ID устройства: #1234567")},
      {"en", [](auto& c) { return c.qrLinkExpiresIn(12345); }, "Code valid for 12345 s"},
      {"ru", [](auto& c) { return c.qrLinkExpiresIn(0); }, QStringLiteral("Код действует ещё 0 с")},
      {"en", [](auto& c) { return c.premiumDevicesCount(0); }, "Devices (0)"},
      {"en", [](auto& c) { return c.premiumDevicesCountLimit(2, 5); }, "Devices (2 of 5)"},
      {"ru", [](auto& c) { return c.premiumDevicesCountLimit(2, 5); }, QStringLiteral("Устройства (2 из 5)")},
      // The wording does not follow the number.
      {"en", [](auto& c) { return c.privTimeoutMin(1); }, "After 1 minutes"},
      {"ru", [](auto& c) { return c.privTimeoutMin(1); }, QStringLiteral("Через 1 минут")},
      {"ru", [](auto& c) { return c.privTimeoutMin(15); }, QStringLiteral("Через 15 минут")},
      // The biometric means: the fixed Windows name, or the catalogue's own.
      {"en", [](auto& c) { return c.privBiometricsHint("Windows Hello"); },
       "Unlock with Windows Hello; the PIN stays as a fallback"},
      {"ru", [](auto& c) { return c.privBiometricsHint(c.lkFingerOrFace()); },
       QStringLiteral("Разблокировка через отпечаток или лицо; пин-код остаётся запасным способом")},
      // An empty service message leaves the two line breaks in front.
      {"en", [](auto& c) { return c.premiumBoundDeviceBody(""); },
       "\n\nIf this is your account but you don't remember the password — recover access by email, then sign in "
       "and remove the device from that account."},
      {"ru", [](auto& c) { return c.premiumBoundDeviceBody(QStringLiteral("Устройство занято.")); },
       QStringLiteral("Устройство занято.\n\nЕсли это ваш аккаунт, но вы не помните пароль — восстановите доступ "
                      "по почте, затем войдите и удалите устройство из того аккаунта.")},
      // No masked address from the service: the place stays empty.
      {"en", [](auto& c) { return c.premiumRecoverEmailSent(""); },
       "A password reset email was sent to . Open the link, set a new password and sign in."},
      {"ru", [](auto& c) { return c.premiumRecoverEmailUnavailable(""); },
       QStringLiteral("Почта аккаунта: . Отправка письма сейчас недоступна — попробуйте позже или войдите через "
                      "quilchat.")},
      {"en", [](auto& c) { return c.familyEmailChanged(""); }, "Email changed: "},
      // No address for the second confirmation: the catalogue's own words.
      {"en", [](auto& c) { return c.familyConfirmedNeedOther(c.familySecondEmail()); },
       "Confirmed. To complete the change you also need to confirm the second email (a message with a link). The "
       "email will change only after both confirmations."},
      {"ru", [](auto& c) { return c.familyConfirmedNeedOther(c.familySecondEmail()); },
       QStringLiteral("Подтверждено. Для смены нужно подтвердить ещё и вторую почту (письмо со ссылкой). Почта "
                      "сменится только после обоих подтверждений.")},
      // A device without a name is named by its address; quotes in a name stay as they are.
      {"en", [](auto& c) { return c.premiumDeleteDeviceBody("192.168.1.20"); },
       "The device \"192.168.1.20\" will be disconnected from the VPN and removed from the account."},
      {"ru", [](auto& c) { return c.premiumDeleteDeviceBody("\"Home\" PC"); },
       QStringLiteral("Устройство «\"Home\" PC» будет отключено от VPN и удалено из аккаунта.")},
      {"en", [](auto& c) { return c.premiumLoggedIn("\"a b\"@example.com"); }, "Signed in: \"a b\"@example.com"},
      {"ru", [](auto& c) { return c.qrLinkCodeFailed("line 1\nline 2"); },
       QStringLiteral("Не удалось получить код: line 1\nline 2")},
      // The "Min8" keys hold the rule the forms apply: at least 4 characters.
      {"en", [](auto& c) { return c.premiumPasswordMin8(); }, "Password (min. 4 characters)"},
      {"ru", [](auto& c) { return c.familyPasswordMin8(); }, QStringLiteral("Пароль — минимум 4 символа")},
  };
  for (const auto& [lang, call, expected] : cases) {
    EXPECT_EQ(call(*catalogue(lang)), expected) << lang << ": " << expected.toStdString();
  }
}

// Every placeholder of these messages, in every language, is the value
// inserted as it is: integers in plain decimal, texts without trimming,
// escaping or quoting.
TEST(AccountAndLockTextsTest, EveryLanguageInsertsTheValuesAsGiven) {
  const auto texts = catalogueTexts();
  using TextCall = QString (AppLocalizations::*)(const QString&) const;
  const std::vector<std::tuple<const char*, const char*, TextCall>> textMessages = {
      {"privBiometricsHint", "means", &AppLocalizations::privBiometricsHint},
      {"premiumLoggedIn", "accountEmail", &AppLocalizations::premiumLoggedIn},
      {"premiumLinkedToQuilchat", "accountEmail", &AppLocalizations::premiumLinkedToQuilchat},
      {"premiumAccountCreated", "accountEmail", &AppLocalizations::premiumAccountCreated},
      {"premiumBoundDeviceBody", "detail", &AppLocalizations::premiumBoundDeviceBody},
      {"premiumRecoverEmailSent", "maskedEmail", &AppLocalizations::premiumRecoverEmailSent},
      {"premiumRecoverEmailUnavailable", "maskedEmail", &AppLocalizations::premiumRecoverEmailUnavailable},
      {"qrLinkCodeFailed", "error", &AppLocalizations::qrLinkCodeFailed},
      {"qrLinkConnected", "deviceName", &AppLocalizations::qrLinkConnected},
      {"premiumConfirmEmailSent", "email", &AppLocalizations::premiumConfirmEmailSent},
      {"premiumDeleteDeviceBody", "deviceName", &AppLocalizations::premiumDeleteDeviceBody},
      {"premiumDeleteThisDeviceBody", "deviceName", &AppLocalizations::premiumDeleteThisDeviceBody},
      {"familyConfirmedNeedOther", "otherEmail", &AppLocalizations::familyConfirmedNeedOther},
      {"familyEmailChanged", "email", &AppLocalizations::familyEmailChanged},
      {"familyLoginConfirmed", "accountEmail", &AppLocalizations::familyLoginConfirmed},
  };
  const std::vector<std::string> values = {"", "  a@b.c  ", "\"x\" <y>&amp;", "two\nlines", "{email}", "ж@пример.рф"};
  using IntCall = QString (AppLocalizations::*)(qint64) const;
  const std::vector<std::tuple<const char*, const char*, IntCall>> intMessages = {
      {"premiumDeviceId", "deviceId", &AppLocalizations::premiumDeviceId},
      {"qrLinkExpiresIn", "seconds", &AppLocalizations::qrLinkExpiresIn},
      {"privTimeoutMin", "minutes", &AppLocalizations::privTimeoutMin},
      {"premiumDevicesCount", "count", &AppLocalizations::premiumDevicesCount},
  };
  for (auto lang : kCatalogueLanguages) {
    const auto c = catalogue(lang);
    const std::string code(lang);
    for (const auto& [key, name, member] : textMessages) {
      const std::string data = texts.at(key).at(code).get<std::string>();
      for (const auto& v : values) {
        EXPECT_EQ(((*c).*member)(q(v)), q(fill(data, name, v))) << key << " " << lang << " [" << v << "]";
      }
    }
    for (const auto& [key, name, member] : intMessages) {
      const std::string data = texts.at(key).at(code).get<std::string>();
      for (qint64 n : {0LL, 1LL, 12345LL, -7LL, 9007199254740993LL}) {
        EXPECT_EQ(((*c).*member)(n), q(fill(data, name, std::to_string(n)))) << key << " " << lang << " " << n;
      }
    }
    const std::string limitData = texts.at("premiumDevicesCountLimit").at(code).get<std::string>();
    EXPECT_EQ(c->premiumDevicesCountLimit(10000, -1), q(fill(fill(limitData, "count", "10000"), "limit", "-1")))
        << lang;
  }
}

// Kazakh names the limit before the count; every other language the count first.
TEST(AccountAndLockTextsTest, DeviceCountComesBeforeTheLimitButInKazakh) {
  for (auto lang : kCatalogueLanguages) {
    const QString text = catalogue(lang)->premiumDevicesCountLimit(71, 93);
    const auto count = text.indexOf("71");
    const auto limit = text.indexOf("93");
    ASSERT_GE(count, 0) << lang;
    ASSERT_GE(limit, 0) << lang;
    if (std::string_view(lang) == "kk") {
      EXPECT_LT(limit, count) << text.toStdString();
    } else {
      EXPECT_LT(count, limit) << lang << ": " << text.toStdString();
    }
  }
  EXPECT_EQ(catalogue("kk")->premiumDevicesCountLimit(2, 5), QStringLiteral("Құрылғылар (5 ішінен 2)"));
}

// In Arabic a right-to-left mark stands directly before the "RN…" code
// prefix and before "#", so they stay in place inside right-to-left text;
// no other language carries the mark.
TEST(AccountAndLockTextsTest, ArabicMarksBeforeCodePrefixAndNumberSign) {
  const QChar rlm(0x200F);
  const QString rn = QStringLiteral("RN…");
  for (auto lang : kCatalogueLanguages) {
    const auto c = catalogue(lang);
    const std::vector<QString> texts = {c->premiumCodeFromQuilchat(), c->premiumEnterCodeSub(), c->premiumDeviceId(7)};
    if (std::string_view(lang) == "ar") {
      EXPECT_TRUE(texts[0].contains(rlm + rn)) << texts[0].toStdString();
      EXPECT_TRUE(texts[1].contains(rlm + rn)) << texts[1].toStdString();
      EXPECT_TRUE(texts[2].contains(rlm + QStringLiteral("#7"))) << texts[2].toStdString();
      // Every "RN…" and "#" of these texts has its mark.
      for (const QString& t : texts) {
        EXPECT_EQ(t.count(rn) + t.count('#'), t.count(rlm)) << t.toStdString();
      }
    } else {
      for (const QString& t : texts) EXPECT_FALSE(t.contains(rlm)) << lang << ": " << t.toStdString();
      EXPECT_TRUE(texts[0].contains(rn) && texts[1].contains(rn)) << lang;
      EXPECT_TRUE(texts[2].contains(QStringLiteral("#7"))) << lang;
    }
  }
}

std::vector<std::string> allLanguagesBut(const std::set<std::string>& except) {
  std::vector<std::string> out;
  for (auto lang : kCatalogueLanguages) {
    if (!except.count(std::string(lang))) out.emplace_back(lang);
  }
  return out;
}

std::string dataText(const test::Json& value) { return value.get<std::string>(); }

// Two messages that read the same in some languages and differently in
// others. The second message may belong to another text area; a row whose
// second message has no texts yet is checked from the day they arrive.
TEST(AccountAndLockTextsTest, TextsTwoMessagesShare) {
  const auto texts = catalogueTexts();
  struct Row {
    const char* a;
    const char* b;
    std::vector<std::string> sameIn;
    std::vector<std::string> differentIn;
  };
  const Row rows[] = {
      {"premiumRecoverAccess",
       "premiumRecoverTitle",
       {"ar", "de", "kk", "ko", "zh"},
       allLanguagesBut({"ar", "de", "kk", "ko", "zh"})},
      {"premiumAccountsMenu", "premiumAccount", {"it", "ja", "ko", "zh"}, allLanguagesBut({"it", "ja", "ko", "zh"})},
      // One word for both where the language does not mark gender here; two
      // agreeing forms in Russian, Arabic, Belarusian, Spanish, French and
      // Portuguese.
      {"premiumEmailNotSet",
       "premiumPasswordNotSet",
       allLanguagesBut({"ru", "ar", "be", "es", "fr", "pt"}),
       {"ru", "ar", "be", "es", "fr", "pt"}},
      {"premiumEmailRowLabel",
       "premiumEmailLabel",
       {"en", "de", "fr", "it", "ja", "ko", "pt", "tr"},
       allLanguagesBut({"en", "de", "fr", "it", "ja", "ko", "pt", "tr"})},
      {"premiumLoginField", "wcLogin", allLanguagesBut({"zh"}), {"zh"}},
      {"qrLinkTitleAddDevice", "myServerLinkTitle", {"ko", "zh"}, {"en"}},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(texts.count(r.a)) << r.a;
    if (!texts.count(r.b)) continue;
    for (const auto& lang : r.sameIn) {
      EXPECT_EQ(dataText(texts.at(r.a).at(lang)), dataText(texts.at(r.b).at(lang)))
          << r.a << " / " << r.b << " (" << lang << ")";
    }
    for (const auto& lang : r.differentIn) {
      EXPECT_NE(dataText(texts.at(r.a).at(lang)), dataText(texts.at(r.b).at(lang)))
          << r.a << " / " << r.b << " (" << lang << ")";
    }
  }
  for (auto lang : kCatalogueLanguages) {
    const auto c = catalogue(lang);
    // Where the e-mail row has a label of its own, it is the shorter one.
    if (c->premiumEmailRowLabel() != c->premiumEmailLabel()) {
      EXPECT_LT(c->premiumEmailRowLabel().size(), c->premiumEmailLabel().size()) << lang;
    }
    EXPECT_EQ(c->batteryLoading(), QStringLiteral("…")) << lang;
  }
}

// Where a message is the toolkit's standard label it holds the shared
// table's word; elsewhere a text of its own.
TEST(AccountAndLockTextsTest, MessagesThatAreTheToolkitsLabels) {
  const auto texts = catalogueTexts();
  const auto labels = test::toolkitLabels();
  struct Rule {
    const char* key;
    const char* label;
    std::vector<std::string> labelIn;
    std::vector<std::string> ownTextIn;
  };
  const Rule rules[] = {
      {"premiumCopy", "copy", allLanguagesBut({"be"}), {"be"}},
      {"privTurnOff", "close", {"tr", "zh"}, allLanguagesBut({"tr", "zh"})},
      {"familyDone", "ok", {"tr"}, allLanguagesBut({"tr"})},
  };
  for (const auto& r : rules) {
    for (const auto& lang : r.labelIn) {
      EXPECT_EQ(dataText(texts.at(r.key).at(lang)), labels.at(r.label).at(lang)) << r.key << " (" << lang << ")";
    }
    for (const auto& lang : r.ownTextIn) {
      EXPECT_NE(dataText(texts.at(r.key).at(lang)), labels.at(r.label).at(lang)) << r.key << " (" << lang << ")";
    }
  }
  EXPECT_EQ(catalogue("be")->premiumCopy(), QStringLiteral("Капіяваць"));
}

}  // namespace
}  // namespace ql
