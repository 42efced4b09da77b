#pragma once
// Which masters a TCP slave lets in: the addresses the user listed, or anyone when the
// list is empty. Only numeric addresses; nothing is looked up.
#include <string>
#include <vector>

#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

class AllowedMasters {
public:
    // Anyone.
    AllowedMasters() = default;

    // Each text an IPv4 or IPv6 address; the first that is not one is named in the error
    // ("Allowed master \"plc\" is not an IP address"). Surrounding blanks are ignored.
    static Result<AllowedMasters> parse(const std::vector<std::string>& texts);

    bool anyone() const { return addresses_.empty(); }
    // An IPv4 master reaching a dual-stack listener arrives as ::ffff:a.b.c.d; it is
    // matched as a.b.c.d.
    bool admits(const asio::ip::address& master) const;

private:
    std::vector<asio::ip::address> addresses_;
};

// The address as it is written in the log: ::ffff:a.b.c.d as a.b.c.d.
asio::ip::address plain_address(const asio::ip::address& a);

}  // namespace qv::modbus
