/*
 * A list of words is cut into parts that fit one request, and each part is encoded, decoded again
 * and handed to a SlaveService built over the store, with no socket between. A failed step ends
 * the loading there, leaving the earlier parts written.
 */
#pragma once
// Loading words into a slave's store the way a master does: function 16 requests
// through the request service, 123 words at a time.
#include <algorithm>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/codec/request_codec.hpp"
#include "modbus/server/slave_service.hpp"

namespace qv::test {

inline void master_write(const modbus::SlaveStore& store, std::uint16_t start, const std::vector<std::uint16_t>& words) {
    auto [log_tx, log_rx] = make_queue<modbus::SlaveLogEntry>();
    const modbus::SlaveService service(store, std::move(log_tx));
    const std::span<const std::uint16_t> all(words);
    for (std::size_t at = 0; at < all.size(); at += modbus::max_write_quantity) {
        // The last part may be shorter: 250 words go out as 123, 123 and 4, at start, start + 123
        // and start + 246.
        const auto part = all.subspan(at, std::min<std::size_t>(modbus::max_write_quantity, all.size() - at));
        const auto pdu = modbus::write_multiple_registers_pdu(static_cast<std::uint16_t>(start + at), part);
        const auto request = modbus::decode_request_pdu(pdu);
        ASSERT_TRUE(std::holds_alternative<modbus::Request>(request));
        const auto reply = service.call(std::get<modbus::Request>(request));
        ASSERT_TRUE(std::holds_alternative<modbus::WriteMultipleRegistersResponse>(reply)) << "write at " << start + at;
    }
}

}  // namespace qv::test
