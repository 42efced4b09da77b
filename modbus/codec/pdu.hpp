#pragma once
// Modbus application PDUs as values: what a master asks and what a slave answers.
// The envelopes around them (tcp_frame.hpp, rtu_frame.hpp) are separate, so the same
// PDUs serve either line.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "modbus/codec/fixed_vector.hpp"

namespace qv::modbus {

namespace fc {
inline constexpr std::uint8_t read_coils = 1;
inline constexpr std::uint8_t read_discrete_inputs = 2;
inline constexpr std::uint8_t read_holding_registers = 3;
inline constexpr std::uint8_t read_input_registers = 4;
inline constexpr std::uint8_t write_single_coil = 5;
inline constexpr std::uint8_t write_single_register = 6;
inline constexpr std::uint8_t read_exception_status = 7;
inline constexpr std::uint8_t diagnostics = 8;
inline constexpr std::uint8_t get_comm_event_counter = 11;
inline constexpr std::uint8_t get_comm_event_log = 12;
inline constexpr std::uint8_t write_multiple_coils = 15;
inline constexpr std::uint8_t write_multiple_registers = 16;
inline constexpr std::uint8_t report_server_id = 17;
inline constexpr std::uint8_t read_file_record = 20;
inline constexpr std::uint8_t write_file_record = 21;
inline constexpr std::uint8_t mask_write_register = 22;
inline constexpr std::uint8_t read_write_multiple_registers = 23;
inline constexpr std::uint8_t read_fifo_queue = 24;
inline constexpr std::uint8_t encapsulated_interface = 43;
// An exception response carries the request's function code with this bit set.
inline constexpr std::uint8_t exception_bit = 0x80;
}  // namespace fc

// Any byte may arrive from a device; the named ones are the standard's.
enum class ExceptionCode : std::uint8_t {
    IllegalFunction = 1,
    IllegalDataAddress = 2,
    IllegalDataValue = 3,
    ServerDeviceFailure = 4,
    Acknowledge = 5,
    ServerDeviceBusy = 6,
    MemoryParityError = 8,
    GatewayPathUnavailable = 10,
    GatewayTargetDevice = 11,
};

// "IllegalDataAddress" and the like; "Custom(n)" for a code without a name.
std::string exception_name(ExceptionCode code);

inline constexpr std::size_t max_pdu_size = 253;
inline constexpr std::uint16_t max_read_quantity = 125;
inline constexpr std::uint16_t max_write_quantity = 123;
inline constexpr std::uint16_t max_read_bits = 2000;
inline constexpr std::uint16_t max_write_bits = 1968;

// The function codes a slave serves. A request of any other code is answered with
// IllegalFunction before its shape or quantity is looked at.
class ServedFunctions {
public:
    // Every code from 1 to 127.
    static constexpr ServedFunctions all() {
        ServedFunctions s;
        for (auto& b : s.bits_) b = true;
        return s;
    }
    static constexpr ServedFunctions only(std::initializer_list<std::uint8_t> codes) {
        ServedFunctions s;
        for (auto c : codes) s.bits_[c & 0x7F] = true;
        return s;
    }
    constexpr bool contains(std::uint8_t function) const {
        return function != 0 && (function & 0x80) == 0 && bits_[function];
    }

private:
    bool bits_[128] = {};
};

// A PDU built on the stack: function code and data.
using Pdu = FixedVector<std::uint8_t, max_pdu_size>;

// Register words as they sit in a frame (big-endian byte pairs), read in place so that
// decoding a write allocates nothing. Valid only while the frame's bytes are.
class WordsView {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::uint16_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::uint16_t;

        iterator() = default;
        iterator(const std::uint8_t* p) : p_(p) {}
        std::uint16_t operator*() const { return static_cast<std::uint16_t>((p_[0] << 8) | p_[1]); }
        iterator& operator++() { p_ += 2; return *this; }
        iterator operator++(int) { auto t = *this; p_ += 2; return t; }
        bool operator==(const iterator&) const = default;

    private:
        const std::uint8_t* p_ = nullptr;
    };

    WordsView() = default;
    // bytes.size() must be even.
    explicit WordsView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size() / 2; }
    bool empty() const { return bytes_.empty(); }
    std::uint16_t operator[](std::size_t i) const { return *iterator(bytes_.data() + 2 * i); }
    iterator begin() const { return {bytes_.data()}; }
    iterator end() const { return {bytes_.data() + bytes_.size()}; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::vector<std::uint16_t> to_vector() const { return {begin(), end()}; }

private:
    std::span<const std::uint8_t> bytes_;
};

// Requests. Views point into the frame they were decoded from.
// A read of `quantity` bits (functions 1, 2) or registers (3, 4) from `start`.
template <std::uint8_t Function>
struct ReadRange {
    static constexpr std::uint8_t function = Function;
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
};
using ReadCoils = ReadRange<fc::read_coils>;
using ReadDiscreteInputs = ReadRange<fc::read_discrete_inputs>;
using ReadHoldingRegisters = ReadRange<fc::read_holding_registers>;
using ReadInputRegisters = ReadRange<fc::read_input_registers>;
struct WriteSingleRegister {
    static constexpr std::uint8_t function = fc::write_single_register;
    std::uint16_t address = 0;
    std::uint16_t value = 0;
};
struct WriteSingleCoil {
    static constexpr std::uint8_t function = fc::write_single_coil;
    std::uint16_t address = 0;
    bool on = false;  // 0xFF00 on the wire; 0x0000 is off
};
struct WriteMultipleRegisters {
    static constexpr std::uint8_t function = fc::write_multiple_registers;
    std::uint16_t start = 0;
    WordsView words;
};
// Bits packed eight to a byte, the first in the lowest bit of the first byte.
struct WriteMultipleCoils {
    static constexpr std::uint8_t function = fc::write_multiple_coils;
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
    std::span<const std::uint8_t> bits;
};
// A well-formed request of any other function code; data is the PDU after the code.
// Every request type names its function code as `function`.
struct Other {
    std::uint8_t function = 0;
    std::span<const std::uint8_t> data;
};
using Request = std::variant<ReadHoldingRegisters, ReadInputRegisters, WriteSingleRegister, WriteMultipleRegisters,
                             ReadCoils, ReadDiscreteInputs, WriteSingleCoil, WriteMultipleCoils, Other>;

std::uint8_t function_of(const Request& request);

// Replies. A read answers at most 125 words, so the list needs no heap.
using RegisterList = FixedVector<std::uint16_t, max_read_quantity>;
struct ReadRegistersResponse {
    RegisterList words;
};
// Functions 1 and 2: the bits packed as in WriteMultipleCoils, padded with zeros to a
// whole byte. The reply does not say how many were asked for.
using BitBytes = FixedVector<std::uint8_t, (max_read_bits + 7) / 8>;
struct ReadBitsResponse {
    BitBytes bytes;
};
struct WriteSingleCoilResponse {
    std::uint16_t address = 0;
    bool on = false;
};
struct WriteMultipleCoilsResponse {
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
};
struct WriteSingleRegisterResponse {
    std::uint16_t address = 0;
    std::uint16_t value = 0;
};
struct WriteMultipleRegistersResponse {
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
};
// The answer to any other function, kept whole (function code first) for the decoders
// that know it (function_replies.hpp, identification.hpp).
struct OtherResponse {
    Pdu pdu;
};
// What a request handler answers, and what a master receives: a response PDU for the
// request's function code, or an exception code.
using Reply = std::variant<ReadRegistersResponse, WriteSingleRegisterResponse, WriteMultipleRegistersResponse,
                           ReadBitsResponse, WriteSingleCoilResponse, WriteMultipleCoilsResponse, ExceptionCode,
                           OtherResponse>;

// Outcomes of decoding bytes that are not (yet) a whole frame or PDU.
struct NeedMore {};
struct Undecodable {
    std::string reason;
};

}  // namespace qv::modbus
