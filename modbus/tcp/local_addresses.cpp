/*
 * Walks the system's interface list and turns each usable entry into numeric text with its
 * interface name; an interface with several addresses appears once for each.
 */
#include "modbus/tcp/local_addresses.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/asio.hpp"

namespace qv::modbus {

namespace {

std::optional<asio::ip::address> address_of(const sockaddr* sa) {
    // getifaddrs gives a null address for an interface that has none.
    if (!sa) return std::nullopt;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        // The socket structure holds network byte order while address_v4 takes a host-order
        // number; the IPv6 bytes below are copied in order, unswapped.
        return asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        asio::ip::address_v6::bytes_type bytes;
        std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), bytes.begin());
        return asio::ip::address_v6(bytes);
    }
    return std::nullopt;
}

}  // namespace

std::vector<LocalAddress> list_local_addresses() {
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0) return {};
    // Frees the list on every way out, an exception included.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(head, &freeifaddrs);
    std::vector<LocalAddress> out;
    for (const ifaddrs* i = head; i; i = i->ifa_next) {
        if (!(i->ifa_flags & IFF_UP)) continue;
        const auto address = address_of(i->ifa_addr);
        if (!address) continue;
        // The is_v6 test guards to_v6, which throws on an IPv4 address.
        if (address->is_v6() && address->to_v6().is_link_local()) continue;
        out.push_back({address->to_string(), i->ifa_name ? i->ifa_name : "", address->is_loopback()});
    }
    return out;
}

}  // namespace qv::modbus
