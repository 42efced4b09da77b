// The multi-unit slave's routing, as a connection sees it while units come and go. The
// input's first byte holds the flags (bit 0: answer any unit id, bit 1: read-only), the
// second the first unit's id; then steps, each one byte of kind and its operands:
//   0 add:    unit id, register count (two bytes; kept small so a run stays quick)
//   1 remove: unit id
//   2 frame:  a Modbus TCP request frame (its MBAP length says how long)
// A model of the unit list says what each step must do: which add and remove succeed,
// which unit a request reaches (none, its own, or the only one when any id is answered),
// and that a write lands in that unit's tables and in no other unit's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "check.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/codec/tcp_frame.hpp"
#include "modbus/server/slave_service.hpp"
#include "modbus/server/slave_units.hpp"

using namespace qv;
using namespace qv::modbus;

namespace {

constexpr std::uint16_t kMaxRegisters = 300;

struct Model {
    std::vector<std::uint8_t> ids;  // in the order added
    bool answer_any_flag = false;
    bool answers_any() const { return answer_any_flag && ids.size() == 1; }
    bool has(std::uint8_t id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// Every unit's holding registers, to see which of them a write changed.
std::vector<std::vector<std::uint16_t>> snapshot(const SlaveUnits& units) {
    std::vector<std::vector<std::uint16_t>> all;
    for (const auto& u : units.units()) all.push_back(u.store->read_range(0, kMaxRegisters));
    return all;
}

void check_units(const SlaveUnits& units, const Model& model) {
    const auto served = units.units();
    FUZZ_CHECK(served.size() == model.ids.size());
    for (std::size_t i = 0; i < served.size(); ++i) {
        FUZZ_CHECK(served[i].unit_id == model.ids[i]);
        FUZZ_CHECK(units.store(model.ids[i]) == served[i].store);
    }
    FUZZ_CHECK(units.first_unit() == model.ids.front());
}

// The request reaches the unit the model names; its write shows there and nowhere else.
void route(SlaveUnits::Router& router, const SlaveUnits& units, const Model& model, const RequestFrame& frame) {
    const std::uint8_t unit = frame.header.unit_id;
    const SlaveService* service = router.find(unit);
    if (model.answers_any()) {
        FUZZ_CHECK(service != nullptr);
    } else {
        FUZZ_CHECK((service != nullptr) == model.has(unit));
    }
    if (!service || !std::holds_alternative<Request>(frame.body)) return;
    const std::uint8_t target = model.answers_any() ? model.ids.front() : unit;

    const auto before = snapshot(units);
    const Request& request = std::get<Request>(frame.body);
    const Reply reply = service->call(request);
    const auto after = snapshot(units);
    for (std::size_t i = 0; i < model.ids.size(); ++i)
        if (model.ids[i] != target) FUZZ_CHECK(before[i] == after[i]);

    if (std::holds_alternative<ExceptionCode>(reply)) return;
    const SlaveStore store = units.store(target);
    FUZZ_CHECK(store != nullptr);
    if (const auto* w = std::get_if<WriteSingleRegister>(&request)) {
        FUZZ_CHECK(store->read_range(w->address, 1) == std::vector<std::uint16_t>{w->value});
    } else if (const auto* m = std::get_if<WriteMultipleRegisters>(&request)) {
        const auto words = m->words.to_vector();
        FUZZ_CHECK(store->read_range(m->start, static_cast<std::uint16_t>(words.size())) == words);
    } else if (const auto* r = std::get_if<ReadHoldingRegisters>(&request)) {
        const auto& words = std::get<ReadRegistersResponse>(reply).words;
        const auto stored = store->read_range(r->start, r->quantity);
        FUZZ_CHECK(std::equal(words.begin(), words.end(), stored.begin(), stored.end()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::span<const std::uint8_t> in(data, size);
    Model model;
    model.answer_any_flag = (in[0] & 1) != 0;
    const bool read_only = (in[0] & 2) != 0;
    model.ids.push_back(in[1]);
    in = in.subspan(2);

    auto [log_tx, log_rx] = make_queue<SlaveLogEntry>();
    auto first = std::make_shared<SlaveState>(kMaxRegisters / 3);
    auto units = std::make_shared<SlaveUnits>(model.ids.front(), first, model.answer_any_flag, log_tx,
                                              std::make_shared<SlaveCounters>(), read_only);
    auto router = SlaveUnits::router(units);

    while (!in.empty()) {
        const std::uint8_t kind = in[0] % 3;
        in = in.subspan(1);
        if (kind == 0) {
            if (in.size() < 3) break;
            const std::uint8_t id = in[0];
            const auto count = static_cast<std::uint16_t>(((in[1] << 8) | in[2]) % (kMaxRegisters + 1));
            in = in.subspan(3);
            const bool expected = id >= min_unit_id && id <= max_unit_id && !model.has(id);
            auto added = units->add(id, count);
            FUZZ_CHECK(static_cast<bool>(added) == expected);
            if (added) {
                FUZZ_CHECK(*added && (*added)->size() == count);
                model.ids.push_back(id);
            } else {
                FUZZ_CHECK(!added.error().empty());
            }
        } else if (kind == 1) {
            if (in.empty()) break;
            const std::uint8_t id = in[0];
            in = in.subspan(1);
            const bool expected = model.has(id) && model.ids.size() > 1;
            FUZZ_CHECK(static_cast<bool>(units->can_remove(id)) == expected);
            auto removed = units->remove(id);
            FUZZ_CHECK(static_cast<bool>(removed) == expected);
            if (removed) std::erase(model.ids, id);
            FUZZ_CHECK(units->store(id) == nullptr || model.has(id));
        } else {
            auto decoded = decode_request_frame(in, SlaveService::served());
            if (!std::holds_alternative<RequestFrame>(decoded)) break;
            const RequestFrame& frame = std::get<RequestFrame>(decoded);
            FUZZ_CHECK(frame.size <= in.size());
            route(router, *units, model, frame);
            in = in.subspan(frame.size);
        }
        check_units(*units, model);
    }
    return 0;
}
