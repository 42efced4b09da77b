#include "app/commands/function_commands.hpp"

#include <map>
#include <utility>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/devices/device_arg.hpp"
#include "app/master_slot.hpp"
#include "modbus/client/master_outcome.hpp"
#include "modbus/client/traffic_text.hpp"
#include "modbus/codec/function_replies.hpp"
#include "modbus/codec/identification.hpp"

namespace qv::commands {

namespace {

using modbus::ClientOutcome;
using modbus::ReplyPdu;
using Judged = modbus::ModbusClient::Judged;

// A walk of device identification objects stops after this many requests, whatever a
// device's "more follows" says.
constexpr int kMaxIdentificationRequests = 32;

std::string hex_of(std::span<const std::uint8_t> bytes) { return modbus::hex_bytes(bytes); }

std::span<const std::uint8_t> pdu_of(const ReplyPdu& reply) {
    if (const auto* other = std::get_if<modbus::OtherResponse>(&reply.reply))
        return {other->pdu.data(), other->pdu.size()};
    return {};
}

// What a request's failure says to the user: the exception by number and name, the
// time-out, or the transport's text, and which request it was.
std::string failure_text(const ClientOutcome<ReplyPdu>& outcome, std::uint8_t function, std::uint8_t unit) {
    if (const auto* code = std::get_if<modbus::ExceptionCode>(&outcome))
        return fmt::format("{}: FC{}, unit {}", modbus::exception_text(static_cast<std::uint8_t>(*code)), function,
                           unit);
    if (std::holds_alternative<modbus::TimedOut>(outcome))
        return fmt::format("No answer within the time-out: FC{}, unit {}", function, unit);
    return std::get<modbus::Failure>(outcome).text;
}

// Sends `request` and gives `answer` the decoded reply: the Json the command answers, or
// the reason the reply does not fit. The decoder and the answer are one function, so the
// traffic log and the command say the same.
template <typename Decode>
Task<CommandResult> ask(CommandContext& ctx, const DeviceArg& device, modbus::Pdu request, std::string tx_text,
                        UnitArg unit, Decode decode, bool exception_is_answer = false) {
    auto found = named_device(*ctx.state.devices, device);
    if (!found) co_return Err{found.error()};
    const std::shared_ptr<Device> named = std::move(found).value();
    auto slot = co_await named->client->lock();
    if (!slot->session) co_return Err{modbus::MasterError::not_connected().text()};
    const std::uint8_t function = request[0];
    Json answer;
    auto judge = [&](const ReplyPdu& reply) -> Judged {
        auto decoded = decode(reply);
        if (auto* bad = std::get_if<modbus::Undecodable>(&decoded))
            return {false, fmt::format("Answer does not fit the request: {}", bad->reason)};
        if (auto* code = std::get_if<modbus::ExceptionCode>(&decoded))
            return {false, modbus::exception_text(static_cast<std::uint8_t>(*code))};
        answer = std::move(std::get<Json>(decoded));
        return {true, answer.dump()};
    };
    auto calling = slot->session->call(unit.value, std::move(request), std::move(tx_text), judge);
    auto outcome = co_await std::move(calling);
    if (std::holds_alternative<ReplyPdu>(outcome)) co_return answer;
    // Typed bytes show the device's exception as the answer it is.
    if (const auto* code = std::get_if<modbus::ExceptionCode>(&outcome); code && exception_is_answer) {
        const std::uint8_t sent[] = {static_cast<std::uint8_t>(function | modbus::fc::exception_bit),
                                     static_cast<std::uint8_t>(*code)};
        co_return Json{{"pdu", hex_of(sent)},
                       {"function", function},
                       {"exception", modbus::exception_text(static_cast<std::uint8_t>(*code))}};
    }
    co_return Err{failure_text(outcome, function, unit.value.value_or(slot->session->unit_id()))};
}

// Decoded<T> to Decoded<Json> through `shape`.
template <typename T, typename Shape>
std::variant<Json, modbus::ExceptionCode, modbus::Undecodable> shaped(modbus::Decoded<T> decoded, Shape shape) {
    if (auto* v = std::get_if<T>(&decoded)) return shape(*v);
    if (auto* e = std::get_if<modbus::ExceptionCode>(&decoded)) return *e;
    return std::get<modbus::Undecodable>(decoded);
}

Result<modbus::Pdu> built(modbus::BuiltRequest request) {
    if (auto* refused = std::get_if<modbus::Refusal>(&request)) return Err{"Not sent: " + refused->text};
    return std::get<modbus::Pdu>(std::move(request));
}

Json words_json(const std::vector<std::uint16_t>& words) { return Json{{"values", words}}; }

}  // namespace

Task<CommandResult> read_device_identification(CommandContext& ctx, Optional<std::uint8_t> code,
                                               Optional<std::uint8_t> object_id, UnitArg unit, DeviceArg device) {
    const std::uint8_t read_code = code.value_or(modbus::id_code::basic);
    if (read_code < 1 || read_code > 4)
        co_return Err{fmt::format("Not sent: read code {} is not 1 (basic), 2 (regular), 3 (extended) or 4 (one object)",
                                  read_code)};
    std::uint8_t from = object_id.value_or(0);
    std::map<int, std::string> objects;
    Json result;
    for (int asked = 0; asked < kMaxIdentificationRequests; ++asked) {
        bool more = false;
        std::uint8_t next = 0;
        auto asking = ask(ctx, device, modbus::read_device_identification_pdu(read_code, from),
                          fmt::format("read device id {} from object {}", read_code, from), unit,
                          [&](const ReplyPdu& reply) -> std::variant<Json, modbus::ExceptionCode, modbus::Undecodable> {
                              return shaped(modbus::decode_device_identification(pdu_of(reply)),
                                            [&](const modbus::DeviceIdentification& id) {
                                                more = id.more_follows && read_code != modbus::id_code::specific;
                                                next = id.next_object;
                                                Json j{{"conformity", id.conformity}};
                                                Json o = Json::object();
                                                for (const auto& obj : id.objects) o[std::to_string(obj.id)] = obj.value;
                                                j["objects"] = std::move(o);
                                                return j;
                                            });
                          });
        auto step = co_await std::move(asking);
        if (!step) co_return step;
        if (result.is_null()) result = Json{{"conformity", (*step)["conformity"]}, {"objects", Json::object()}};
        for (auto& [k, v] : (*step)["objects"].items()) result["objects"][k] = v;
        // A device that names the same object again would keep the walk going forever.
        if (!more || next <= from) break;
        from = next;
    }
    co_return result;
}

Task<CommandResult> report_server_id(CommandContext& ctx, UnitArg unit, DeviceArg device) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(
        ctx, device, modbus::report_server_id_pdu(), "report server id", unit,
        [](const ReplyPdu& reply) {
            return shaped(modbus::decode_server_id_report(pdu_of(reply)), [](const modbus::ServerIdReport& r) {
                // The first byte is the id and the second the run indicator on most
                // devices; the rest is each device's own.
                Json j{{"server_id", r.data.empty() ? "" : hex_of(std::span(r.data).first(1))}};
                // The standard puts the run indicator (00 off, FF on) after the id; some
                // devices (pymodbus among them) send it last.
                auto run_at = [&](std::size_t i) { return r.data[i] == 0x00 || r.data[i] == 0xFF; };
                if (r.data.size() >= 2 && run_at(1))
                    j["run"] = r.data[1] == 0xFF;
                else if (r.data.size() >= 2 && run_at(r.data.size() - 1))
                    j["run"] = r.data.back() == 0xFF;
                else
                    j["run"] = nullptr;
                j["data"] = hex_of(r.data);
                j["text"] = modbus::server_id_text(r);
                return j;
            });
        });
    co_return co_await std::move(asking);
}

Task<CommandResult> mask_write_register(CommandContext& ctx, std::uint16_t address, std::uint16_t and_mask,
                                        std::uint16_t or_mask, UnitArg unit, DeviceArg device) {
    const modbus::Pdu request = modbus::mask_write_register_pdu(address, and_mask, or_mask);
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(ctx, device, request, fmt::format("mask write at {}: and {:#06x} or {:#06x}", address, and_mask, or_mask),
                           unit, [request](const ReplyPdu& reply) {
                               return shaped(modbus::decode_echo(pdu_of(reply), {request.data(), request.size()}),
                                             [](bool same) {
                                                 return same ? Json{{"confirmed", true}} : Json{{"confirmed", false}};
                                             });
                           });
    co_return co_await std::move(asking);
}

Task<CommandResult> read_write_registers(CommandContext& ctx, std::uint16_t read_address, std::uint16_t read_count,
                                         std::uint16_t write_address, std::vector<std::uint16_t> values, UnitArg unit,
                                         DeviceArg device) {
    auto request = built(modbus::read_write_registers_pdu(read_address, read_count, write_address, values));
    if (!request) co_return Err{request.error()};
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(
        ctx, device, *request,
        fmt::format("read {} at {}, write {} at {}", read_count, read_address, modbus::register_list_text(values),
                    write_address),
        unit, [read_count](const ReplyPdu& reply) -> std::variant<Json, modbus::ExceptionCode, modbus::Undecodable> {
            auto decoded = modbus::decode_read_write_registers(pdu_of(reply));
            if (auto* words = std::get_if<std::vector<std::uint16_t>>(&decoded); words && words->size() != read_count)
                return modbus::Undecodable{fmt::format("Answer has {} register{}, {} were asked", words->size(),
                                                       words->size() == 1 ? "" : "s", read_count)};
            return shaped(std::move(decoded), words_json);
        });
    co_return co_await std::move(asking);
}

Task<CommandResult> diagnostics(CommandContext& ctx, std::uint16_t sub_function,
                                Optional<std::vector<std::uint16_t>> data, UnitArg unit, DeviceArg device) {
    const auto words = data.value_or({0});
    auto request = built(modbus::diagnostics_pdu(sub_function, words));
    if (!request) co_return Err{request.error()};
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(ctx, device, *request, fmt::format("diagnostics {:#04x}", sub_function), unit,
                           [sub_function](const ReplyPdu& reply)
                               -> std::variant<Json, modbus::ExceptionCode, modbus::Undecodable> {
                               auto decoded = modbus::decode_diagnostics(pdu_of(reply));
                               if (auto* d = std::get_if<modbus::DiagnosticsAnswer>(&decoded);
                                   d && d->sub_function != sub_function)
                                   return modbus::Undecodable{fmt::format("Answer is for sub-function {}, {} was asked",
                                                                          d->sub_function, sub_function)};
                               return shaped(std::move(decoded), [](const modbus::DiagnosticsAnswer& d) {
                                   Json j{{"sub_function", d.sub_function}, {"data", hex_of(d.data)}};
                                   // The counters answer one word: give it as a number too.
                                   if (d.data.size() == 2) j["value"] = (d.data[0] << 8) | d.data[1];
                                   return j;
                               });
                           });
    co_return co_await std::move(asking);
}

Task<CommandResult> read_exception_status(CommandContext& ctx, UnitArg unit, DeviceArg device) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(ctx, device, modbus::function_only_pdu(modbus::fc::read_exception_status), "read exception status",
                           unit, [](const ReplyPdu& reply) {
                               return shaped(modbus::decode_exception_status(pdu_of(reply)),
                                             [](const modbus::ExceptionStatus& s) { return Json{{"status", s.status}}; });
                           });
    co_return co_await std::move(asking);
}

Task<CommandResult> comm_event_counter(CommandContext& ctx, UnitArg unit, DeviceArg device) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(ctx, device, modbus::function_only_pdu(modbus::fc::get_comm_event_counter), "comm event counter",
                           unit, [](const ReplyPdu& reply) {
                               return shaped(modbus::decode_comm_event_counter(pdu_of(reply)),
                                             [](const modbus::CommEventCounter& c) {
                                                 return Json{{"status", c.status}, {"event_count", c.event_count}};
                                             });
                           });
    co_return co_await std::move(asking);
}

Task<CommandResult> comm_event_log(CommandContext& ctx, UnitArg unit, DeviceArg device) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(ctx, device, modbus::function_only_pdu(modbus::fc::get_comm_event_log), "comm event log", unit,
                           [](const ReplyPdu& reply) {
                               return shaped(modbus::decode_comm_event_log(pdu_of(reply)),
                                             [](const modbus::CommEventLog& l) {
                                                 return Json{{"status", l.status},
                                                             {"event_count", l.event_count},
                                                             {"message_count", l.message_count},
                                                             {"events", l.events}};
                                             });
                           });
    co_return co_await std::move(asking);
}

Task<CommandResult> read_fifo_queue(CommandContext& ctx, std::uint16_t address, UnitArg unit, DeviceArg device) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(ctx, device, modbus::read_fifo_queue_pdu(address), fmt::format("read FIFO queue at {}", address),
                           unit, [](const ReplyPdu& reply) {
                               return shaped(modbus::decode_fifo_queue(pdu_of(reply)), words_json);
                           });
    co_return co_await std::move(asking);
}

Task<CommandResult> read_file_record(CommandContext& ctx, std::vector<modbus::FileRecordRef> records, UnitArg unit,
                                     DeviceArg device) {
    auto request = built(modbus::read_file_record_pdu(records));
    if (!request) co_return Err{request.error()};
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(
        ctx, device, *request, fmt::format("read {} record group{}", records.size(), records.size() == 1 ? "" : "s"), unit,
        [records](const ReplyPdu& reply) -> std::variant<Json, modbus::ExceptionCode, modbus::Undecodable> {
            auto decoded = modbus::decode_read_file_record(pdu_of(reply));
            auto* groups = std::get_if<std::vector<std::vector<std::uint16_t>>>(&decoded);
            if (!groups) return shaped(std::move(decoded), [](const auto&) { return Json(); });
            if (groups->size() != records.size())
                return modbus::Undecodable{fmt::format("Answer has {} record groups, {} were asked", groups->size(),
                                                       records.size())};
            Json out = Json::array();
            for (std::size_t i = 0; i < records.size(); ++i) {
                if ((*groups)[i].size() != records[i].length)
                    return modbus::Undecodable{fmt::format("Answer has {} registers in record group {}, {} were asked",
                                                           (*groups)[i].size(), i + 1, records[i].length)};
                out.push_back({{"file", records[i].file}, {"record", records[i].record}, {"values", (*groups)[i]}});
            }
            return Json{{"records", std::move(out)}};
        });
    co_return co_await std::move(asking);
}

Task<CommandResult> write_file_record(CommandContext& ctx, std::vector<modbus::FileRecordRef> records, UnitArg unit,
                                      DeviceArg device) {
    auto request = built(modbus::write_file_record_pdu(records));
    if (!request) co_return Err{request.error()};
    const modbus::Pdu pdu = *request;
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(ctx, device, pdu,
                           fmt::format("write {} record group{}", records.size(), records.size() == 1 ? "" : "s"), unit,
                           [pdu](const ReplyPdu& reply) -> std::variant<Json, modbus::ExceptionCode, modbus::Undecodable> {
                               auto decoded = modbus::decode_echo(pdu_of(reply), {pdu.data(), pdu.size()});
                               if (auto* same = std::get_if<bool>(&decoded); same && !*same)
                                   return modbus::Undecodable{"the echo differs from the request"};
                               return shaped(std::move(decoded), [](bool) { return Json{{"confirmed", true}}; });
                           });
    co_return co_await std::move(asking);
}

Task<CommandResult> raw_pdu(CommandContext& ctx, std::string pdu, UnitArg unit, DeviceArg device) {
    auto bytes = modbus::parse_hex(pdu);
    if (auto* refused = std::get_if<modbus::Refusal>(&bytes)) co_return Err{"Not sent: " + refused->text};
    auto request = built(modbus::raw_request_pdu(std::get<std::vector<std::uint8_t>>(bytes)));
    if (!request) co_return Err{request.error()};
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto asking = ask(
        ctx, device, *request, "raw " + hex_of({request->data(), request->size()}), unit,
        [](const ReplyPdu& reply) -> std::variant<Json, modbus::ExceptionCode, modbus::Undecodable> {
            // The answer as it came.
            modbus::Pdu whole = modbus::reply_pdu(reply.function, reply.reply);
            return Json{{"pdu", hex_of({whole.data(), whole.size()})}, {"function", reply.function}};
        },
        true);
    co_return co_await std::move(asking);
}

}  // namespace qv::commands

namespace qv::json {

Result<modbus::FileRecordRef> Read<modbus::FileRecordRef>::from(const Value& v) {
    if (!v.is_object()) return Err{invalid_type(v, "a record group {\"file\", \"record\", \"length\" or \"values\"}")};
    modbus::FileRecordRef r;
    const Value* file = v.find("file");
    const Value* record = v.find("record");
    if (!file) return Err{"missing field `file`"};
    if (!record) return Err{"missing field `record`"};
    auto f = read<std::uint16_t>(*file);
    if (!f) return Err{f.error()};
    auto n = read<std::uint16_t>(*record);
    if (!n) return Err{n.error()};
    r.file = *f;
    r.record = *n;
    if (const Value* length = v.find("length")) {
        auto l = read<std::uint16_t>(*length);
        if (!l) return Err{l.error()};
        r.length = *l;
    }
    if (const Value* values = v.find("values")) {
        auto w = read<std::vector<std::uint16_t>>(*values);
        if (!w) return Err{w.error()};
        r.values = std::move(*w);
    }
    return r;
}

}  // namespace qv::json
