#pragma once
// What a device says about itself: function 43 with MEI type 14 (read device
// identification) and function 17 (report server id). Requests encoded, replies decoded
// from whatever bytes a device sends; no I/O.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

inline constexpr std::uint8_t mei_read_device_identification = 14;

// The read device id codes: which group of objects a request asks for.
namespace id_code {
inline constexpr std::uint8_t basic = 1;     // objects 0-2: vendor, product code, revision
inline constexpr std::uint8_t regular = 2;   // adds 3-6: URL, product and model name, application
inline constexpr std::uint8_t extended = 3;  // adds the device's own, 0x80 and up
inline constexpr std::uint8_t specific = 4;  // the one object named
}  // namespace id_code

// The object ids of the basic and regular groups.
namespace object_id {
inline constexpr std::uint8_t vendor_name = 0;
inline constexpr std::uint8_t product_code = 1;
inline constexpr std::uint8_t major_minor_revision = 2;
inline constexpr std::uint8_t vendor_url = 3;
inline constexpr std::uint8_t product_name = 4;
inline constexpr std::uint8_t model_name = 5;
}  // namespace object_id

// 2B 0E code object: start at `first_object` (0 for the first request of a walk).
Pdu read_device_identification_pdu(std::uint8_t read_code, std::uint8_t first_object);

struct DeviceObject {
    std::uint8_t id = 0;
    std::string value;  // the bytes as sent; the standard asks for ASCII text
    bool operator==(const DeviceObject&) const = default;
};

struct DeviceIdentification {
    std::uint8_t read_code = 0;
    std::uint8_t conformity = 0;
    // The objects did not fit one reply: ask again from next_object.
    bool more_follows = false;
    std::uint8_t next_object = 0;
    std::vector<DeviceObject> objects;
};

// A 43/14 reply, or the device's exception to it. Every count and length is checked
// against the bytes there are; a reply cut short or with bytes after its last object is
// Undecodable, as is a "more follows" byte other than 00 and FF.
std::variant<DeviceIdentification, ExceptionCode, Undecodable> decode_device_identification(
    std::span<const std::uint8_t> pdu);

// Function 17 has no request data.
Pdu report_server_id_pdu();

// The bytes after the byte count; their layout (server id, run indicator, text) is each
// device's own.
struct ServerIdReport {
    std::vector<std::uint8_t> data;
};

std::variant<ServerIdReport, ExceptionCode, Undecodable> decode_server_id_report(std::span<const std::uint8_t> pdu);

// The printable ASCII runs of at least three characters in a report, joined by a space:
// what a person can read of it ("" when there is none).
std::string server_id_text(const ServerIdReport& report);

}  // namespace qv::modbus
