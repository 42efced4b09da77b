/*
 * Checks two conversions that share no state: an error becomes a fixed prefix followed by its
 * unchanged payload, and a register value becomes a double without loss.
 */
#include <gtest/gtest.h>

#include "protocol/error.hpp"
#include "protocol/traits.hpp"

namespace qv::protocol {
namespace {

TEST(ProtocolError, EachMemberReadsAsItsTextWithThePayloadVerbatim) {
    EXPECT_EQ(ProtocolError::connection_failed("Connection refused").text(),
              "Connection failed: Connection refused");
    EXPECT_EQ(ProtocolError::timeout("Write timeout for tag 'T1'").text(), "Timeout: Write timeout for tag 'T1'");
    EXPECT_EQ(ProtocolError::read_failed("x").text(), "Read failed: x");
    EXPECT_EQ(ProtocolError::write_failed("abc").text(), "Write failed: abc");
    EXPECT_EQ(ProtocolError::not_connected().text(), "Not connected");
    EXPECT_EQ(ProtocolError::invalid_config("Invalid address 'h:1': invalid socket address syntax").text(),
              "Invalid config: Invalid address 'h:1': invalid socket address syntax");
    EXPECT_EQ(ProtocolError::protocol("{}").text(), "Protocol error: {}");
}

TEST(ProtocolClient, ValuesConvertExactlyToNumbers) {
    EXPECT_EQ(to_number(modbus::ModbusValue{std::uint16_t{65535}}), 65535.0);
    EXPECT_EQ(to_number(modbus::ModbusValue{std::int16_t{-32768}}), -32768.0);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, and the minus sign
    // applies only afterwards.
    EXPECT_EQ(to_number(modbus::ModbusValue{std::int32_t{-2147483647 - 1}}), -2147483648.0);
    // Widening keeps the rounding of the float, so the result is not the double 0.1.
    EXPECT_EQ(to_number(modbus::ModbusValue{0.1f}), static_cast<double>(0.1f));
    EXPECT_EQ(to_number(modbus::ModbusValue{0.1}), 0.1);
}

}  // namespace
}  // namespace qv::protocol
