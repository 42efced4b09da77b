/*
 * Checks that each kind of master error puts its own prefix before an unchanged payload, and that
 * register values of each numeric type become doubles without losing anything.
 */
#include <gtest/gtest.h>

#include "modbus/client/master_outcome.hpp"

namespace qv::modbus {
namespace {

TEST(MasterError, EachMemberReadsAsItsTextWithThePayloadVerbatim) {
    EXPECT_EQ(MasterError::connection_failed("Connection refused").text(),
              "Connection failed: Connection refused");
    EXPECT_EQ(MasterError::timeout("Write timeout for tag 'T1'").text(), "Timeout: Write timeout for tag 'T1'");
    EXPECT_EQ(MasterError::read_failed("x").text(), "Read failed: x");
    EXPECT_EQ(MasterError::write_failed("abc").text(), "Write failed: abc");
    EXPECT_EQ(MasterError::not_connected().text(), "Not connected");
    EXPECT_EQ(MasterError::invalid_config("Invalid address 'h:1': invalid socket address syntax").text(),
              "Invalid config: Invalid address 'h:1': invalid socket address syntax");
    EXPECT_EQ(MasterError::protocol("{}").text(), "Protocol error: {}");
}

TEST(MasterOutcome, ValuesConvertExactlyToNumbers) {
    EXPECT_EQ(to_number(ModbusValue{std::uint16_t{65535}}), 65535.0);
    EXPECT_EQ(to_number(ModbusValue{std::int16_t{-32768}}), -32768.0);
    // The literal 2147483648 doesn't fit a 32-bit int, so the smallest value is written as a
    // subtraction.
    EXPECT_EQ(to_number(ModbusValue{std::int32_t{-2147483647 - 1}}), -2147483648.0);
    // Widening keeps the float's own rounding, about 0.1000000015, so the expected value is the
    // cast float and not 0.1.
    EXPECT_EQ(to_number(ModbusValue{0.1f}), static_cast<double>(0.1f));
    EXPECT_EQ(to_number(ModbusValue{0.1}), 0.1);
}

}  // namespace
}  // namespace qv::modbus
