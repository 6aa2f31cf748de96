/*
 * Uses getifaddrs to collect each non-loopback interface's six-byte hardware address and the names
 * of the interfaces that carry IPv4. It then writes out the hardware addresses of those IPv4
 * interfaces, in listing order.
 */
#include "signing/host_adapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <cstdio>
#include <map>
#include <vector>

namespace quenby {

std::string hostAdapterAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::map<std::string, std::string> hardware;  // interface -> address text
  std::vector<std::string> withIpv4;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      auto* ll = reinterpret_cast<sockaddr_ll*>(a->ifa_addr);
      if (ll->sll_halen != 6) continue;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%2.2x-%2.2x-%2.2x-%2.2x-%2.2x-%2.2x", ll->sll_addr[0], ll->sll_addr[1],
                    ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
      hardware[a->ifa_name] = buf;
    } else if (a->ifa_addr->sa_family == AF_INET) {
      withIpv4.push_back(a->ifa_name);
    }
  }
  freeifaddrs(list);
  std::string out;
  // An interface with two IPv4 addresses appears twice in withIpv4, so its hardware address is
  // written twice. An IPv4 interface with no six-byte packet entry is skipped.
  for (const std::string& name : withIpv4) {
    auto it = hardware.find(name);
    if (it != hardware.end()) out += it->second + ";";
  }
  return out;
}

}  // namespace quenby
