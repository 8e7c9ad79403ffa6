/*
 * Opens inbound ports and sets up source NAT by running the nft program, with its own rules kept
 * in one table. Adding sends a single script that ensures table and chain and then adds a rule
 * carrying the caller's name as its comment; removal lists the table as JSON, picks the rules with
 * that comment and deletes them by handle. The NAT part can also look through the other tables for
 * a rule that already translates the same prefix, and it switches IPv4 forwarding along with the
 * NAT. Adding and removing return an empty string on success and an error text otherwise.
 */
#include "helper_service/selfserver/firewall_backend.h"

#include "common/control_protocol.h"
#include "common/unique_fd.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace ql::helper {
namespace {

using json = nlohmann::json;

// Wraps without escaping, so callers must refuse quotes and backslashes first, as both adding
// methods do.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Creates the table and the chain a rule goes into (nothing happens when
// they exist), then adds the rule; one nft transaction.
std::string TableAndChain(const std::string& chain, const std::string& chainSpec) {
  const std::string table = std::string(kNftFamily) + " " + kNftTable;
  // Ends in "; " so that the caller can append its `add rule` to the same script.
  return "add table " + table + "; add chain " + table + " " + chain + " { " + chainSpec + " }; ";
}

// Exit code 1 with output "Error: x\n" becomes "nft exit 1: Error: x".
std::string Failure(const NftTool::Result& r) {
  if (!r.started) return "nft could not be run";
  std::string text = r.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "nft exit " + std::to_string(r.exitCode) + (text.empty() ? std::string() : ": " + text);
}

json ParseListing(const std::string& output) {
  // The `false` turns parse exceptions off: malformed output gives a discarded value, which is no
  // object, so callers get an empty array and loop over nothing.
  json doc = json::parse(output, nullptr, false);
  if (!doc.is_object() || !doc.contains("nftables") || !doc["nftables"].is_array()) return json::array();
  return doc["nftables"];
}

// "ip saddr == <prefix>" as nft lists it: a prefix object, or a plain
// address for a /32.
std::optional<Ipv4Prefix> SourceMatch(const json& expr) {
  if (!expr.is_object() || !expr.contains("match")) return std::nullopt;
  const json& m = expr["match"];
  if (!m.is_object() || m.value("op", "") != "==") return std::nullopt;
  // `value` returns a copy; the const reference keeps that temporary alive until the function
  // ends.
  const json& left = m.value("left", json());
  if (!left.is_object() || !left.contains("payload")) return std::nullopt;
  const json& payload = left["payload"];
  if (!payload.is_object() || payload.value("protocol", "") != "ip" || payload.value("field", "") != "saddr")
    return std::nullopt;
  const json& right = m.value("right", json());
  if (right.is_string()) return parseIpv4Prefix(right.get<std::string>() + "/32");
  if (right.is_object() && right.contains("prefix") && right["prefix"].is_object()) {
    const json& p = right["prefix"];
    if (p.contains("addr") && p["addr"].is_string() && p.contains("len") && p["len"].is_number_integer())
      return parseIpv4Prefix(p["addr"].get<std::string>() + "/" + std::to_string(p["len"].get<int>()));
  }
  return std::nullopt;
}

bool TranslatesSource(const json& expr) {
  if (!expr.is_object()) return false;
  if (expr.contains("masquerade") || expr.contains("snat")) return true;
  // Rules written by iptables-nft may keep their target as an xtables one.
  if (expr.contains("xt") && expr["xt"].is_object()) {
    const std::string name = expr["xt"].value("name", "");
    return name == "MASQUERADE" || name == "SNAT";
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- nft program

NftTool::NftTool(std::string nftPath, int limitMs) : path_(std::move(nftPath)), limitMs_(limitMs) {
  if (path_.empty()) {
    // Stays in force when no candidate is executable, so the path is never empty and `Available`
    // can report the missing program.
    path_ = "/usr/sbin/nft";
    for (const char* candidate : {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"}) {
      if (access(candidate, X_OK) == 0) {
        path_ = candidate;
        break;
      }
    }
  }
}

bool NftTool::Available() const { return access(path_.c_str(), X_OK) == 0; }

NftTool::Result NftTool::Run(const std::vector<std::string>& args) {
  ProcessLauncher::Spec spec;
  spec.program = path_;
  spec.args = args;
  Result r;
  r.output = CaptureProgramOutput(launcher_, spec, limitMs_, &r.started, &r.exitCode);
  return r;
}

// nft deletes a rule by chain and handle, not by comment, hence the listing first. Every rule with
// the name goes, so duplicates from repeated adds are removed together, in one script: "delete
// rule ... input handle 4; delete rule ... input handle 7; ".
std::string DeleteNftRulesNamed(NftTool& nft, const std::string& name) {
  const NftTool::Result listing = nft.Run({"-j", "list", "table", kNftFamily, kNftTable});
  if (!listing.Ok()) return {};  // no table: nothing of ours to delete
  std::string script;
  for (const json& item : ParseListing(listing.output)) {
    if (!item.is_object() || !item.contains("rule")) continue;
    const json& rule = item["rule"];
    if (!rule.is_object() || rule.value("comment", "") != name || !rule.contains("handle") ||
        !rule["handle"].is_number_integer())
      continue;
    const std::string chain = rule.value("chain", "");
    // The chain name comes from the listing and is pasted into a script, so only lowercase letters
    // and underscores pass; "input" and "postrouting" both do.
    if (chain.empty() || chain.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) continue;
    script += "delete rule " + std::string(kNftFamily) + " " + kNftTable + " " + chain + " handle " +
              std::to_string(rule["handle"].get<long long>()) + "; ";
  }
  // No matching rule counts as success, so deleting twice is no error.
  if (script.empty()) return {};
  const NftTool::Result r = nft.Run({script});
  return r.Ok() ? std::string() : Failure(r);
}

// ---------------------------------------------------------------- firewall

NftFirewallBackend::NftFirewallBackend(std::shared_ptr<NftTool> nft) : nft_(std::move(nft)) {}

std::string NftFirewallBackend::AddInboundRule(const std::string& name, Transport transport, int port) {
  if (port < 0 || port > 65535) return "port out of range: " + std::to_string(port);
  // The rule name is one of the program's own constants; it is still checked,
  // since it ends up inside nft's command language.
  if (name.find_first_of("\"\\;\n\r") != std::string::npos) return "bad rule name";
  // For TCP and port 443 the rule ends in `tcp dport 443 accept comment "<name>"`; `DeleteRule`
  // later searches for that comment.
  const std::string script = TableAndChain("input", "type filter hook input priority filter; policy accept;") +
                             "add rule " + kNftFamily + " " + kNftTable + " input " +
                             (transport == Transport::kTcp ? "tcp" : "udp") + " dport " + std::to_string(port) +
                             " accept comment " + Quoted(name);
  const NftTool::Result r = nft_->Run({script});
  return r.Ok() ? std::string() : Failure(r);
}

std::string NftFirewallBackend::DeleteRule(const std::string& name) { return DeleteNftRulesNamed(*nft_, name); }

// ---------------------------------------------------------------- NAT

NftNatBackend::NftNatBackend(std::shared_ptr<NftTool> nft, std::string procSysRoot)
    : nft_(std::move(nft)), procSysRoot_(std::move(procSysRoot)) {}

std::string NftNatBackend::ForwardingPath() const { return procSysRoot_ + "/net/ipv4/ip_forward"; }

// Returns "family table chain" of the first match, or an empty string. A listing that fails also
// gives an empty string, so the caller cannot tell it from "none found".
std::string NftNatBackend::FindForeignNat(const Ipv4Prefix& prefix) {
  const NftTool::Result listing = nft_->Run({"-j", "list", "ruleset"});
  if (!listing.Ok()) return {};
  for (const json& item : ParseListing(listing.output)) {
    if (!item.is_object() || !item.contains("rule")) continue;
    const json& rule = item["rule"];
    if (!rule.is_object() || !rule.contains("expr") || !rule["expr"].is_array()) continue;
    const std::string family = rule.value("family", "");
    const std::string table = rule.value("table", "");
    if (family == kNftFamily && table == kNftTable) continue;  // ours, also one left by a crash
    // Match and translation are separate expressions of one rule, so both flags are collected over
    // the whole rule and start afresh for the next; a prefix match in one rule and a masquerade in
    // another do not add up.
    bool samePrefix = false;
    bool translates = false;
    for (const json& expr : rule["expr"]) {
      if (auto p = SourceMatch(expr); p && p->sameNetwork(prefix)) samePrefix = true;
      translates = translates || TranslatesSource(expr);
    }
    if (samePrefix && translates) return family + " " + table + " " + rule.value("chain", "");
  }
  return {};
}

std::string NftNatBackend::CreateNat(const std::string& name, const Ipv4Prefix& prefix) {
  if (name.find_first_of("\"\\;\n\r") != std::string::npos) return "bad NAT name";
  const std::string net = prefix.networkText();
  const std::string script = TableAndChain("postrouting", "type nat hook postrouting priority srcnat; policy accept;") +
                             "add rule " + kNftFamily + " " + kNftTable + " postrouting ip saddr " + net +
                             " ip daddr != " + net + " masquerade comment " + Quoted(name);
  const NftTool::Result r = nft_->Run({script});
  if (!r.Ok()) return Failure(r);

  // Covers the flag together with the read and write of the forwarding file. From here on an error
  // leaves the nft rule installed; `RemoveNat` with the same name deletes it.
  std::lock_guard lock(mutex_);
  std::string current;
  if (const UniqueFd fd(open(ForwardingPath().c_str(), O_RDONLY | O_CLOEXEC)); fd.valid()) {
    char c = 0;
    if (read(fd.get(), &c, 1) == 1) current.push_back(c);
  }
  // Forwarding was on already: the flag is not set here, so `RemoveNat` does not switch off what
  // this object did not switch on.
  if (current == "1") return {};
  const UniqueFd fd(open(ForwardingPath().c_str(), O_WRONLY | O_CLOEXEC));
  const bool written = fd.valid() && control::WriteAll(fd.get(), "1\n", 2);
  if (!written) return "cannot turn IPv4 forwarding on";
  forwardingTurnedOn_ = true;
  return {};
}

// Forwarding is put back even when deleting the rules failed; the returned text speaks of the
// rules only.
std::string NftNatBackend::RemoveNat(const std::string& name) {
  std::string error = DeleteNftRulesNamed(*nft_, name);
  std::lock_guard lock(mutex_);
  if (forwardingTurnedOn_) {
    // Forwarding goes back to how this program found it.
    if (const UniqueFd fd(open(ForwardingPath().c_str(), O_WRONLY | O_CLOEXEC)); fd.valid()) {
      control::WriteAll(fd.get(), "0\n", 2);
    }
    // Cleared so that a repeated removal leaves the forwarding file alone.
    forwardingTurnedOn_ = false;
  }
  return error;
}

}  // namespace ql::helper
