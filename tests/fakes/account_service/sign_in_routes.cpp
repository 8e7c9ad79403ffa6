// Sign-in, account creation, device linking and the e-mail confirmation links.
#include "tests/fakes/account_service/account_store.h"

namespace ql::fake {
namespace {

Json identityJson(AccountStore& store, const QString& email) {
  Json j = Json::object();
  j["account_email"] = email.toStdString();
  j["access_token"] = store.newToken("access").toStdString();
  j["refresh_token"] = store.newToken("refresh").toStdString();
  j["display_name"] = email.toStdString();
  return j;
}

Json linkCodeJson(const StoredLinkCode& code) {
  Json j = Json::object();
  j["code"] = code.code.toStdString();
  j["secret"] = code.secret.toStdString();
  j["payload"] = (QStringLiteral("quillon-link:") + code.code).toStdString();
  j["expires_in"] = 120;
  return j;
}

}  // namespace

void addSignInRoutes(Router& router, AccountStore& store) {
  router.add("POST", "/app/login", [&store](const Call& call) {
    auto it = store.accounts.find(bodyText(call.body, "email"));
    if (it == store.accounts.end() || it->second.password.isEmpty() ||
        it->second.password != bodyText(call.body, "password")) {
      return Reply::detail(401, QStringLiteral("Неверный логин или пароль"));
    }
    // A device signed in to one account is not signed in to another.
    const StoredDevice* device = store.device(bodyText(call.body, "client_id"));
    if (device && !device->accountEmail.isEmpty() && device->accountEmail != it->second.email) {
      return Reply::detail(409, QStringLiteral("Это устройство привязано к другому аккаунту"));
    }
    return Reply::json(store.signIn(bodyText(call.body, "client_id"), it->second));
  });

  router.add("POST", "/app/account/create", [&store](const Call& call) {
    QString login = bodyText(call.body, "username");
    if (login.isEmpty()) login = store.suggestedLogin;
    if (store.accounts.count(login)) return Reply::detail(409, QStringLiteral("Логин уже занят"));
    StoredAccount& account = store.addAccount(login, bodyText(call.body, "password"));
    store.ensureDevice(bodyText(call.body, "client_id")).accountEmail = account.email;
    return Reply::json(identityJson(store, account.email));
  });

  router.add("GET", "/app/suggest-login", [&store](const Call&) {
    Json answer = Json::object();
    answer["login"] = store.suggestedLogin.toStdString();
    return Reply::json(answer);
  });

  router.add("POST", "/app/identity/link-by-code", [&store](const Call& call) {
    auto it = store.linkCodes.find(bodyText(call.body, "code"));
    if (it == store.linkCodes.end() || !it->second.offer) {
      return Reply::detail(404, QStringLiteral("Код не найден"));
    }
    const StoredAccount* owner = store.accountOf(it->second.clientId);
    if (!owner) return Reply::detail(410, QStringLiteral("Код больше не действует"));
    const QString email = owner->email;
    store.ensureDevice(bodyText(call.body, "client_id")).accountEmail = email;
    store.linkCodes.erase(it);
    return Reply::json(identityJson(store, email));
  });

  router.add("POST", "/app/link/request", [&store](const Call& call) {
    StoredLinkCode code;
    code.code = QString::number(100000 + static_cast<int>(store.linkCodes.size()) + 1);
    code.secret = store.newToken("secret");
    code.clientId = bodyText(call.body, "client_id");
    code.deviceName = bodyText(call.body, "device_name");
    store.linkCodes[code.code] = code;
    return Reply::json(linkCodeJson(code));
  });

  router.add("POST", "/app/link/offer", [&store](const Call& call) {
    if (!store.accountOf(bodyText(call.body, "client_id"))) {
      return Reply::detail(404, QStringLiteral("Аккаунт не найден"));
    }
    StoredLinkCode code;
    code.code = QString::number(200000 + static_cast<int>(store.linkCodes.size()) + 1);
    code.secret = store.newToken("secret");
    code.clientId = bodyText(call.body, "client_id");
    code.offer = true;
    store.linkCodes[code.code] = code;
    return Reply::json(linkCodeJson(code));
  });

  router.add("GET", "/app/link/poll", [&store](const Call& call) {
    auto it = store.linkCodes.find(call.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
    if (it == store.linkCodes.end() ||
        it->second.secret != call.query.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded)) {
      return Reply::detail(404, QStringLiteral("Код не найден"));
    }
    StoredLinkCode& code = it->second;
    Json answer = Json::object();
    if (code.approvedEmail.isEmpty()) {
      answer["status"] = "pending";
      return Reply::json(answer);
    }
    answer["status"] = "approved";
    answer["device_name"] = code.deviceName.toStdString();
    answer["login"] = store.signIn(code.clientId, store.accounts[code.approvedEmail]);
    return Reply::json(answer);
  });

  router.add("POST", "/auth/confirm-login", [&store](const Call& call) {
    auto it = store.loginTokens.find(bodyText(call.body, "token"));
    if (it == store.loginTokens.end()) {
      return Reply::detail(400, QStringLiteral("Ссылка устарела"));
    }
    Json answer = Json::object();
    answer["email"] = it->second.toStdString();
    store.loginTokens.erase(it);
    return Reply::json(answer);
  });

  router.add("POST", "/auth/confirm-contact-change", [&store](const Call& call) {
    auto it = store.contactChangeTokens.find(bodyText(call.body, "token"));
    if (it == store.contactChangeTokens.end()) {
      return Reply::detail(400, QStringLiteral("Ссылка устарела"));
    }
    Json answer = Json::object();
    answer["applied"] = true;
    answer["contact_email"] = it->second.toStdString();
    store.contactChangeTokens.erase(it);
    return Reply::json(answer);
  });

  router.add("POST", "/auth/forgot", [&store](const Call& call) {
    const QString email = bodyText(call.body, "email");
    if (store.accounts.count(email)) store.resetTokens[store.newToken("reset")] = email;
    return Reply::json(Json::object());
  });

  router.add("POST", "/auth/reset", [&store](const Call& call) {
    auto it = store.resetTokens.find(bodyText(call.body, "token"));
    if (it == store.resetTokens.end()) {
      return Reply::detail(400, QStringLiteral("Ссылка устарела"));
    }
    store.accounts[it->second].password = bodyText(call.body, "password");
    store.resetTokens.erase(it);
    return Reply::json(Json::object());
  });
}

}  // namespace ql::fake
