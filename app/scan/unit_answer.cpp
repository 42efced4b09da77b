/*
 * Finds out what answers at one unit and puts it into words. A single register read sorts the unit
 * into a kind; for a device the caller then asks for its identity and stores it in the answer,
 * which the first step leaves empty. The identity comes from function 43/14 or, when that names
 * nothing, from function 17. The remaining functions turn the result into a sentence, a fixed
 * keyword or JSON without touching the connection.
 */
#include "app/scan/unit_answer.hpp"

#include <cstdio>
#include <variant>

#include "modbus/codec/identification.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"

namespace qv::scan {

namespace {

using Clock = std::chrono::steady_clock;

// A walk of "more follows" replies ends after this many, whatever the device says.
constexpr int kIdentificationReplies = 4;

// Two digits with a leading zero, so code 2 reads "02". A byte needs no more than two digits,
// which with the terminator fit the buffer.
std::string hex2(std::uint8_t code) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(code));
    return text;
}

// For a reply, registers is only provisional: ask_unit decodes the bytes and may change it to
// exception, gateway or not_modbus. The other kinds are final.
UnitAnswer::Kind kind_of(Exchange::Kind kind) {
    switch (kind) {
        case Exchange::Kind::reply: return UnitAnswer::Kind::registers;
        case Exchange::Kind::timeout: return UnitAnswer::Kind::silent;
        case Exchange::Kind::closed: return UnitAnswer::Kind::closed;
        case Exchange::Kind::not_modbus: return UnitAnswer::Kind::not_modbus;
        case Exchange::Kind::stopped: return UnitAnswer::Kind::stopped;
    }
    return UnitAnswer::Kind::silent;
}

// These two codes come from a gateway speaking for a unit it could not reach, so they must not
// count as a device's own exception.
bool is_gateway_code(std::uint8_t code) {
    return code == static_cast<std::uint8_t>(modbus::ExceptionCode::GatewayPathUnavailable) ||
           code == static_cast<std::uint8_t>(modbus::ExceptionCode::GatewayTargetDevice);
}

// The basic objects a 43/14 walk gave, or nothing when it named none.
Task<std::optional<Identity>> device_identification(ScanConnection& connection, std::uint8_t unit,
                                                    std::chrono::milliseconds timeout, const StopFlag* stop) {
    // Gathers objects over several replies; a later non-empty value replaces an earlier one for
    // the same object.
    Identity found;
    bool named = false;
    std::uint8_t from = 0;
    for (int reply = 0; reply < kIdentificationReplies; ++reply) {
        auto asking = connection.transact(unit, modbus::read_device_identification_pdu(modbus::id_code::basic, from),
                                          Clock::now() + timeout, stop);
        const Exchange exchange = co_await std::move(asking);
        // A timeout, a close or an unreadable reply ends the walk but keeps what earlier replies
        // gave.
        if (exchange.kind != Exchange::Kind::reply) break;
        const auto decoded = modbus::decode_device_identification(exchange.pdu);
        const auto* id = std::get_if<modbus::DeviceIdentification>(&decoded);
        if (!id) break;
        for (const auto& object : id->objects) {
            // An empty object names nothing; repeated later, it must not clear a name given.
            if (object.value.empty()) continue;
            if (object.id == modbus::object_id::vendor_name) found.vendor = object.value;
            else if (object.id == modbus::object_id::product_code) found.product_code = object.value;
            else if (object.id == modbus::object_id::major_minor_revision) found.revision = object.value;
            else continue;
            // Set only by a non-empty vendor, product code or revision; other objects skip it, so
            // a reply with nothing but those still counts as naming nothing.
            named = true;
        }
        // A next object that does not move on would ask the same forever.
        if (!id->more_follows || id->next_object <= from) break;
        // The next request starts at this object. After a reply to 0 that points to 2, the walk
        // asks from 2, and a reply pointing to 2 or lower again would end it.
        from = id->next_object;
    }
    if (!named) co_return std::nullopt;
    co_return found;
}

}  // namespace

Task<UnitAnswer> ask_unit(ScanConnection& connection, std::uint8_t unit, std::chrono::milliseconds timeout,
                          const StopFlag* stop) {
    auto reading = connection.transact(unit, modbus::read_request_pdu(modbus::fc::read_holding_registers, 0, 1),
                                       Clock::now() + timeout, stop);
    const Exchange exchange = co_await std::move(reading);
    UnitAnswer answer;
    answer.kind = kind_of(exchange.kind);
    // Without a reply there are no bytes to decode, so the kind from the exchange stands.
    if (exchange.kind != Exchange::Kind::reply) co_return answer;

    const auto decoded = modbus::decode_reply_pdu(exchange.pdu);
    const auto* reply = std::get_if<modbus::ReplyPdu>(&decoded);
    if (!reply || reply->function != modbus::fc::read_holding_registers) {
        answer.kind = UnitAnswer::Kind::not_modbus;
        co_return answer;
    }
    // Exception 02 makes the unit a device, since something there understood the request; 0A and
    // 0B make it a gateway's answer. The code is kept in both cases for the description.
    if (const auto* code = std::get_if<modbus::ExceptionCode>(&reply->reply)) {
        answer.code = static_cast<std::uint8_t>(*code);
        answer.kind = is_gateway_code(answer.code) ? UnitAnswer::Kind::gateway : UnitAnswer::Kind::exception;
    } else if (!std::holds_alternative<modbus::ReadRegistersResponse>(reply->reply)) {
        answer.kind = UnitAnswer::Kind::not_modbus;
    }
    // Still registers if nothing above changed it. The value read is not looked at: that the unit
    // answered is enough.
    co_return answer;
}

Task<std::optional<Identity>> identify_unit(ScanConnection& connection, std::uint8_t unit,
                                            std::chrono::milliseconds timeout, const StopFlag* stop) {
    auto walking = device_identification(connection, unit, timeout, stop);
    auto identity = co_await std::move(walking);
    // A raised stop flag returns here as well, possibly with no identity, so that no second
    // request goes out after a cancel.
    if (identity || (stop && stop->stopped())) co_return identity;

    auto reporting = connection.transact(unit, modbus::report_server_id_pdu(), Clock::now() + timeout, stop);
    const Exchange exchange = co_await std::move(reporting);
    if (exchange.kind != Exchange::Kind::reply) co_return std::nullopt;
    const auto decoded = modbus::decode_server_id_report(exchange.pdu);
    const auto* report = std::get_if<modbus::ServerIdReport>(&decoded);
    if (!report) co_return std::nullopt;
    std::string text = modbus::server_id_text(*report);
    // An empty text counts as no identity. Together with the named flag of the 43/14 walk this
    // keeps a rule: an identity returned here has at least one non-empty text.
    if (text.empty()) co_return std::nullopt;
    Identity named;
    named.server_id = std::move(text);
    co_return named;
}

std::string describe(const UnitAnswer& answer, std::uint8_t unit, std::chrono::milliseconds timeout) {
    // An identity takes precedence over the kind, so a device that answered the read with an
    // exception but gave its name is shown by name.
    if (answer.identity) {
        const Identity& id = *answer.identity;
        std::string name = id.vendor;
        // Separators are added only after earlier text, so a lone revision gives "Modbus device:
        // 1.2" with no comma in front.
        if (!id.product_code.empty()) name += (name.empty() ? "" : " ") + id.product_code;
        if (!id.revision.empty()) name += (name.empty() ? "" : ", ") + id.revision;
        // The function 17 text is used only when all three basic objects are empty.
        if (name.empty()) name = id.server_id;
        return "Modbus device: " + name;
    }
    switch (answer.kind) {
        case UnitAnswer::Kind::registers: return "Modbus device, no identification";
        case UnitAnswer::Kind::exception: return "Modbus, exception " + hex2(answer.code) + " at 0";
        case UnitAnswer::Kind::gateway:
            // ask_unit sets this kind for 0A and 0B alone, so any code but 0A is worded as 0B.
            return answer.code == 0x0A ? "gateway: no path to unit " + std::to_string(unit) + " (0A)"
                                       : "gateway: no device at unit " + std::to_string(unit) + " (0B)";
        case UnitAnswer::Kind::not_modbus: return "port open, not Modbus";
        case UnitAnswer::Kind::closed: return "port open, closed without a Modbus answer";
        case UnitAnswer::Kind::silent:
            return "port open, no Modbus answer within " + std::to_string(timeout.count()) + " ms";
        case UnitAnswer::Kind::stopped: return "cancelled";
    }
    return {};
}

// These are fixed keywords, unlike the sentences of describe, which vary with code, unit and
// timeout.
const char* kind_text(UnitAnswer::Kind kind) {
    switch (kind) {
        case UnitAnswer::Kind::registers: return "registers";
        case UnitAnswer::Kind::exception: return "exception";
        case UnitAnswer::Kind::gateway: return "gateway";
        case UnitAnswer::Kind::not_modbus: return "not_modbus";
        case UnitAnswer::Kind::silent: return "silent";
        case UnitAnswer::Kind::closed: return "closed";
        case UnitAnswer::Kind::stopped: return "stopped";
    }
    return "silent";
}

Json identity_json(const std::optional<Identity>& identity) {
    if (!identity) return nullptr;
    // Both branches are spelled out as Json because the conditional needs one common type for null
    // and text.
    auto text = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
    return Json{{"vendor", text(identity->vendor)},
                {"product_code", text(identity->product_code)},
                {"revision", text(identity->revision)},
                {"server_id", text(identity->server_id)}};
}

}  // namespace qv::scan
