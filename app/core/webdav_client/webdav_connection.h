#pragma once

#include "app/core/util/json.h"

#include <string>

namespace ql {

// The own file server's entry in the shown list; never stored or sent.
inline constexpr const char* kOwnServersConnectionId = "__own_servers__";

// One saved connection to a WebDAV server. An immutable value.
struct WebDavConnection {
  std::string id;  // a UUID v4 given when the user adds it; empty when a stored object has none
  std::string name;
  std::string url;  // the folder address as saved, normally without user information
  std::string username;
  std::string password;

  // The address every network use starts from: the saved one with a retired
  // relay host moved to its successor.
  std::string connectUrl() const;
  // The address with the login and password inside it, percent-encoded
  // (what the copy, share and QR actions hand out); `connectUrl` itself
  // without either, or when it does not parse.
  std::string authUrl() const;

  struct ParsedUrl {
    std::string url;
    std::string username;
    std::string password;
    bool operator==(const ParsedUrl&) const = default;
  };
  // Takes a typed or pasted address apart: the address without user
  // information, and the login and password that were inside it.
  static ParsedUrl parseUrl(const std::string& text);

  // The stored form: the password never goes into the preferences.
  OrderedJson toJson() const;
  // Reads either form; a non-empty "password" (older lists) is kept.
  static WebDavConnection fromJson(const OrderedJson& object);
  // The account service's form, password included.
  OrderedJson toExchange() const;
  static WebDavConnection fromExchange(const OrderedJson& object);

  bool isOwnServers() const { return id == kOwnServersConnectionId; }
  // The card's title: the name, else the address.
  std::string title() const { return name.empty() ? url : name; }

  bool operator==(const WebDavConnection&) const = default;
};

}  // namespace ql
