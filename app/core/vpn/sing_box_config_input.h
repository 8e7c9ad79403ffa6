#pragma once

#include "app/core/util/json.h"
#include "app/core/vpn/sing_box_config_builder.h"

#include <stdexcept>
#include <string>

namespace ql {

// The JSON form of a builder's inputs, used by diagnostics and the test
// harness: an object whose keys are the input fields' names ("servers" holds
// server objects in their stored JSON form, "adBlockMode" a mode name) plus
// the endpoint settings "dnsResolver", "adguardDnsPrimary",
// "adguardDnsSecondary" and "connectivityCheckHost". A missing or null key
// keeps the builder's default.
//
// Throws SingBoxInputError naming the key when a key is unknown or a value has
// the wrong type; a bad server object fails with the server reader's error.
class SingBoxInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

SingBoxConfigBuilder singBoxBuilderFromJson(const OrderedJson& input);

}  // namespace ql
