#pragma once
// The machine's own IP addresses, for the slave form's choice of where to listen.
#include <string>
#include <vector>

namespace qv::modbus {

struct LocalAddress {
    std::string address;    // numeric, "192.168.1.20" or "fd00::20"
    std::string interface;  // "eth0", "lo"
    bool loopback = false;  // reachable from this machine only
};

// Every IPv4 and IPv6 address of an interface that is up, in the system's order. IPv6
// link-local addresses are left out: a listener needs their interface's scope, which the
// form has no field for. Empty when the system cannot list them.
std::vector<LocalAddress> list_local_addresses();

}  // namespace qv::modbus
