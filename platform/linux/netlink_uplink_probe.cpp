#include "platform/linux/netlink_uplink_probe.h"

#include "common/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ql {
namespace {

// One rtnetlink request and its answer. Returns the payload of the first
// message of `wantType`, or nullopt on any error (also an NLMSG_ERROR reply,
// which is how the kernel says "no route" or "no such device").
std::optional<std::vector<char>> Transact(void* request, std::size_t size, std::uint16_t wantType) {
  const UniqueFd socketFd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socketFd.valid()) return std::nullopt;
  const int fd = socketFd.get();

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  timeval tv{2, 0};  // the kernel answers at once; never hang the caller
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t sent;
  do {
    sent = sendto(fd, request, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(size)) return std::nullopt;

  const auto* req = static_cast<const nlmsghdr*>(request);
  std::vector<char> buf(32768);
  for (;;) {
    ssize_t n;
    do {
      n = recv(fd, buf.data(), buf.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_seq != req->nlmsg_seq) continue;
      if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE) return std::nullopt;
      if (h->nlmsg_type == wantType) {
        const char* p = static_cast<const char*>(NLMSG_DATA(h));
        return std::vector<char>(p, p + (h->nlmsg_len - NLMSG_LENGTH(0)));
      }
    }
  }
}

}  // namespace

std::optional<std::uint32_t> NetlinkUplinkProbe::BestInterface(std::uint32_t ipv4) {
  struct {
    nlmsghdr h;
    rtmsg r;
    char attrs[64];
  } req{};
  req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  req.h.nlmsg_type = RTM_GETROUTE;
  req.h.nlmsg_flags = NLM_F_REQUEST;
  req.h.nlmsg_seq = 1;
  req.r.rtm_family = AF_INET;
  req.r.rtm_dst_len = 32;
  auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.h.nlmsg_len));
  rta->rta_type = RTA_DST;
  rta->rta_len = RTA_LENGTH(sizeof ipv4);
  std::memcpy(RTA_DATA(rta), &ipv4, sizeof ipv4);
  req.h.nlmsg_len = NLMSG_ALIGN(req.h.nlmsg_len) + RTA_ALIGN(rta->rta_len);

  auto payload = Transact(&req, req.h.nlmsg_len, RTM_NEWROUTE);
  if (!payload || payload->size() < sizeof(rtmsg)) return std::nullopt;
  const auto* rt = reinterpret_cast<const rtmsg*>(payload->data());
  // Unreachable, prohibit and blackhole routes name no interface to send on.
  if (rt->rtm_type != RTN_UNICAST && rt->rtm_type != RTN_LOCAL) return std::nullopt;
  int len = static_cast<int>(payload->size() - NLMSG_ALIGN(sizeof(rtmsg)));
  for (auto* a = reinterpret_cast<const rtattr*>(payload->data() + NLMSG_ALIGN(sizeof(rtmsg))); RTA_OK(a, len);
       a = RTA_NEXT(a, len)) {
    if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
      std::uint32_t index;
      std::memcpy(&index, RTA_DATA(a), sizeof index);
      if (index == 0) return std::nullopt;
      return index;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> NetlinkUplinkProbe::InterfaceType(std::uint32_t ifIndex) {
  if (ifIndex == 0 || ifIndex > 0x7fffffffu) return std::nullopt;
  struct {
    nlmsghdr h;
    ifinfomsg i;
  } req{};
  req.h.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  req.h.nlmsg_type = RTM_GETLINK;
  req.h.nlmsg_flags = NLM_F_REQUEST;
  req.h.nlmsg_seq = 2;
  req.i.ifi_family = AF_UNSPEC;
  req.i.ifi_index = static_cast<int>(ifIndex);
  auto payload = Transact(&req, req.h.nlmsg_len, RTM_NEWLINK);
  if (!payload || payload->size() < sizeof(ifinfomsg)) return std::nullopt;
  const auto* info = reinterpret_cast<const ifinfomsg*>(payload->data());
  return IanaTypeOfLinkType(info->ifi_type);
}

std::uint32_t IanaTypeOfLinkType(unsigned short arphrd) {
  switch (arphrd) {
    case ARPHRD_LOOPBACK:
      return iftype::kSoftwareLoopback;
    case ARPHRD_NONE:  // TUN devices and WireGuard
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
      return iftype::kTunnel;
    case ARPHRD_ETHER:
      return iftype::kEthernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_RADIOTAP:
      return iftype::kWifi;
    case ARPHRD_PPP:
      return iftype::kPpp;
    default:
      return iftype::kOther;
  }
}

std::unique_ptr<UplinkProbe> MakeSystemUplinkProbe() { return std::make_unique<NetlinkUplinkProbe>(); }

}  // namespace ql
