/*
 * Turns hex text into bytes and decoded Modbus requests and replies into one-line texts for test
 * messages. The two show() overloads work alike: a local visitor holds a reference to a string
 * stream, std::visit calls the overload for the alternative held, and the stream's text is
 * returned. Numbers are printed in decimal, although the hex literals that tests feed in are not.
 */
#pragma once
// Test helpers for Modbus frames: hex literals, and short texts of decoded PDUs so that
// a mismatch prints readably.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "modbus/codec/pdu.hpp"

namespace qv::test {

using Bytes = std::vector<std::uint8_t>;

// "00 01 0a" -> {0x00, 0x01, 0x0A}; spaces are ignored.
inline Bytes hex(std::string_view text) {
    Bytes out;
    // The first digit of an unfinished pair, or -1 when the next digit starts a new byte.
    int hi = -1;
    for (char c : text) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        // Every character that is not a hex digit is skipped, not just spaces, and pairs form
        // across the gaps: "1 2" gives the single byte 0x12.
        if (v < 0) continue;
        if (hi < 0) hi = v;
        else out.push_back(static_cast<std::uint8_t>(hi << 4 | v)), hi = -1;
    }
    return out;
}

// Copies anything with begin() and end() into Bytes, so that containers of different types can be
// compared as one. Elements are converted to 8 bits.
template <typename Range>
Bytes bytes_of(const Range& r) {
    return Bytes(r.begin(), r.end());
}

inline std::string show(const modbus::Request& request) {
    std::ostringstream s;
    // A local struct cannot capture the stream, so it gets a reference through v{s}. There is no
    // catch-all overload: an alternative added to Request without a matching one here stops the
    // build. A read of 2 holding registers from 10 prints as "read holding 10 x2".
    struct {
        std::ostringstream& s;
        void operator()(const modbus::ReadHoldingRegisters& r) { s << "read holding " << r.start << " x" << r.quantity; }
        void operator()(const modbus::ReadInputRegisters& r) { s << "read input " << r.start << " x" << r.quantity; }
        void operator()(const modbus::WriteSingleRegister& r) { s << "write single " << r.address << " = " << r.value; }
        void operator()(const modbus::WriteMultipleRegisters& r) {
            s << "write multiple " << r.start << " [";
            for (std::size_t i = 0; i < r.words.size(); ++i) s << (i ? ", " : "") << r.words[i];
            s << "]";
        }
        void operator()(const modbus::ReadCoils& r) { s << "read coils " << r.start << " x" << r.quantity; }
        void operator()(const modbus::ReadDiscreteInputs& r) { s << "read inputs " << r.start << " x" << r.quantity; }
        void operator()(const modbus::WriteSingleCoil& r) { s << "write coil " << r.address << " = " << (r.on ? "on" : "off"); }
        void operator()(const modbus::WriteMultipleCoils& r) {
            s << "write coils " << r.start << " x" << r.quantity << " [";
            for (std::size_t i = 0; i < r.bits.size(); ++i) s << (i ? " " : "") << int(r.bits[i]);
            s << "]";
        }
        void operator()(const modbus::Other& r) {
            // The int() casts make byte-sized values print as numbers; a stream would write a
            // std::uint8_t as a character.
            s << "other " << int(r.function) << " [";
            for (std::size_t i = 0; i < r.data.size(); ++i) s << (i ? " " : "") << int(r.data[i]);
            s << "]";
        }
    } v{s};
    std::visit(v, request);
    return s.str();
}

// A read reply carries no address, so only its contents appear and the texts for holding and input
// registers look the same. Echoes of writes do show their address.
inline std::string show(const modbus::Reply& reply) {
    std::ostringstream s;
    struct {
        std::ostringstream& s;
        void operator()(const modbus::ReadRegistersResponse& r) {
            s << "registers [";
            for (std::size_t i = 0; i < r.words.size(); ++i) s << (i ? ", " : "") << r.words[i];
            s << "]";
        }
        void operator()(const modbus::WriteSingleRegisterResponse& r) { s << "echo single " << r.address << " = " << r.value; }
        void operator()(const modbus::WriteMultipleRegistersResponse& r) { s << "echo multiple " << r.start << " x" << r.quantity; }
        void operator()(const modbus::ReadBitsResponse& r) {
            s << "bits [";
            // Prints the packed bytes, not single bits: a byte with bits 0 and 2 set appears as 5.
            for (std::size_t i = 0; i < r.bytes.size(); ++i) s << (i ? " " : "") << int(r.bytes[i]);
            s << "]";
        }
        void operator()(const modbus::WriteSingleCoilResponse& r) { s << "echo coil " << r.address << " = " << (r.on ? "on" : "off"); }
        void operator()(const modbus::WriteMultipleCoilsResponse& r) { s << "echo coils " << r.start << " x" << r.quantity; }
        // The exception alternative is the bare code, shown by its number: code 2 prints as
        // "exception 2".
        void operator()(modbus::ExceptionCode c) { s << "exception " << int(c); }
        void operator()(const modbus::OtherResponse& r) {
            s << "other [";
            // Decimal again, so a byte 0x83 reads as 131 here.
            for (std::size_t i = 0; i < r.pdu.size(); ++i) s << (i ? " " : "") << int(r.pdu[i]);
            s << "]";
        }
    } v{s};
    std::visit(v, reply);
    return s.str();
}

}  // namespace qv::test
