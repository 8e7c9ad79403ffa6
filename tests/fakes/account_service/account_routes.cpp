// The signed-in account: its devices, password, contact address, file-server
// settings and saved WebDAV connections.
#include "tests/fakes/account_service/account_store.h"

namespace ql::fake {
namespace {

// Tells a key that was sent from one that was left out, which lets a handler change just the
// settings named in the request.
bool has(const Json& body, const char* key) { return body.is_object() && body.contains(key); }

Reply noAccount() { return Reply::detail(404, QStringLiteral("Аккаунт не найден")); }

}  // namespace

// The handlers keep a reference to the store, so it must outlive the router. The first capture is
// the client id of the calling device, and the account is reached through that device. An unknown
// device, a signed-out one and one whose account is gone therefore give the same 404.
void addAccountRoutes(Router& router, AccountStore& store) {
  router.add("GET", "/app/account/([^/]+)", [&store](const Call& call) {
    const StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    return Reply::json(store.accountJson(*a, call.captures[0]));
  });

  router.add("DELETE", "/app/account/([^/]+)", [&store](const Call& call) {
    const StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    // Copied because the erase below destroys the account that holds the original string.
    const QString email = a->email;
    // Devices outlive the account: they lose the link to it but keep their id and configuration.
    for (auto& [clientId, d] : store.devices) {
      if (d.accountEmail == email) d.accountEmail.clear();
    }
    store.accounts.erase(email);
    return Reply::empty(204);
  });

  router.add("PATCH", "/app/account/([^/]+)/devices/([0-9]+)", [&store](const Call& call) {
    const StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    for (auto& [clientId, d] : store.devices) {
      // The address is compared as well as the id, so an account cannot rename a device that
      // belongs to another one; that case ends in the same 404 as an unknown id.
      if (d.accountEmail == a->email && d.id == call.captures[1].toLongLong()) {
        d.name = bodyText(call.body, "name");
        return Reply::json(store.accountDeviceJson(d, call.captures[0]));
      }
    }
    return Reply::detail(404, QStringLiteral("Устройство не найдено"));
  });

  router.add("DELETE", "/app/account/([^/]+)/devices/([0-9]+)", [&store](const Call& call) {
    const StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    for (auto it = store.devices.begin(); it != store.devices.end(); ++it) {
      if (it->second.accountEmail == a->email && it->second.id == call.captures[1].toLongLong()) {
        // The erase invalidates the iterator, so the loop must end here. A device may remove
        // itself this way, after which its own calls find no account.
        store.devices.erase(it);
        return Reply::empty(204);
      }
    }
    return Reply::detail(404, QStringLiteral("Устройство не найдено"));
  });

  router.add("POST", "/app/account/([^/]+)/logout", [&store](const Call& call) {
    StoredDevice* d = store.device(call.captures[0]);
    // Looks at the device's link alone, so signing out works even if the linked address has no
    // stored account.
    if (!d || d->accountEmail.isEmpty()) return noAccount();
    d->accountEmail.clear();
    return Reply::json(Json::object());
  });

  router.add("POST", "/app/account/([^/]+)/password", [&store](const Call& call) {
    StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    const QString password = bodyText(call.body, "password");
    // Five characters are refused and six accepted; the old password stays in place on refusal.
    if (password.size() < 6) return Reply::detail(422, QStringLiteral("Пароль слишком короткий"));
    a->password = password;
    return Reply::json(Json::object());
  });

  router.add("POST", "/app/account/([^/]+)/email-credentials", [&store](const Call& call) {
    const StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    Json answer = Json::object();
    // Nothing is mailed. The answer reports whether the account has a contact address to send to.
    answer["sent"] = a->contactEmail.has_value();
    return Reply::json(answer);
  });

  router.add("POST", "/app/account/([^/]+)/set-contact-email", [&store](const Call& call) {
    StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    const QString email = bodyText(call.body, "email");
    if (!email.contains(QLatin1Char('@'))) {
      return Reply::detail(422, QStringLiteral("Неверный адрес"));
    }
    // The account itself is not changed yet: the new address waits under a fresh token, and
    // contactEmail keeps its old value.
    store.contactChangeTokens[store.newToken("contact")] = email;
    return Reply::json(Json::object());
  });

  router.add("POST", "/app/account/([^/]+)/recover-bound", [&store](const Call& call) {
    const StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    Json answer = Json::object();
    answer["has_email"] = a->contactEmail.has_value();
    // A fixed text, not derived from the stored address, so tests can compare it literally.
    if (a->contactEmail) answer["email_masked"] = "u***@example.test";
    answer["email_sent"] = a->contactEmail.has_value();
    return Reply::json(answer);
  });

  router.add("POST", "/app/account/([^/]+)/cabinet-login-token", [&store](const Call& call) {
    if (!store.accountOf(call.captures[0])) return noAccount();
    Json answer = Json::object();
    answer["login_url"] =
        (QStringLiteral("https://127.0.0.1/cabinet/login?token=") + store.newToken("cabinet")).toStdString();
    return Reply::json(answer);
  });

  router.add("POST", "/app/account/([^/]+)/fs-settings", [&store](const Call& call) {
    StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    // Each request that carries a password also makes a new DAV secret, even if the password is
    // the same as before.
    if (has(call.body, "fs_password")) {
      a->fsPassword = bodyText(call.body, "fs_password");
      a->fsDavSecret = QStringLiteral("dav-") + store.newToken("secret");
    }
    if (has(call.body, "ui_locale")) a->uiLocale = bodyText(call.body, "ui_locale");
    if (has(call.body, "preferred_fs_relay")) {
      a->preferredFsRelay = bodyText(call.body, "preferred_fs_relay");
    }
    Json answer = Json::object();
    // Sent whenever a secret exists, so a request that changes just the locale returns the earlier
    // one.
    if (a->fsDavSecret) answer["fs_dav_secret"] = a->fsDavSecret->toStdString();
    return Reply::json(answer);
  });

  router.add("GET", "/app/account/([^/]+)/webdav-connections", [&store](const Call& call) {
    const StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    // The answer is the bare list, while the PUT below expects it wrapped in an object under
    // "connections".
    return Reply::json(a->webdavConnections);
  });

  router.add("PUT", "/app/account/([^/]+)/webdav-connections", [&store](const Call& call) {
    StoredAccount* a = store.accountOf(call.captures[0]);
    if (!a) return noAccount();
    // The order matters: the value is looked up only after the body is known to be an object that
    // holds the key.
    if (!call.body.is_object() || !call.body.contains("connections") || !call.body["connections"].is_array()) {
      return Reply::detail(422, QStringLiteral("connections должен быть списком"));
    }
    // Replaces the whole list without merging. The entries themselves are not checked, so a later
    // GET returns them as they were sent.
    a->webdavConnections = call.body["connections"];
    return Reply::json(Json::object());
  });
}

}  // namespace ql::fake
