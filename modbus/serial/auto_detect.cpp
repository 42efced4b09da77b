#include "modbus/serial/auto_detect.hpp"

#include <spdlog/spdlog.h>

#include "modbus/link/link_requests.hpp"
#include "modbus/serial/line_timing.hpp"
#include "modbus/serial/rtu_client_session.hpp"
#include "modbus/serial/session_thread.hpp"

namespace qv::modbus {

namespace {

using std::chrono::milliseconds;

struct Framing {
    Parity parity;
    std::uint8_t stop_bits;
};

// Devices that answer within this after a request are the rule; slow ones rarely need more.
constexpr milliseconds kTurnaround{150};

using Detected = Result<std::optional<SerialConfig>>;

Task<Detected> detect_here(std::string port_name, std::uint8_t unit_id, DetectPlan plan) {
    if (unit_id == 0) co_return Err{"Unit id 0 is the broadcast address: no device answers it"};
    if (plan.candidates.empty()) co_return std::optional<SerialConfig>{};
    SerialConfig first = plan.candidates.front();
    first.port_name = port_name;
    auto port = SerialPort::open(first, co_await asio::this_coro::executor);
    if (!port) co_return std::move(port).take_error();
    RtuClientSession session(std::move(port).value(), unit_id);

    std::optional<std::string> last_refusal;
    bool any_set = false;
    for (SerialConfig candidate : plan.candidates) {
        candidate.port_name = port_name;
        // An adapter may refuse a setting (7 data bits, an odd rate): that one is skipped.
        if (auto set = session.port().set_line(candidate); !set) {
            last_refusal = set.error();
            continue;
        }
        any_set = true;
        session.port().discard_input();  // what arrived at the last setting is noise now
        const auto limit = plan.per_try.value_or(try_limit(candidate));
        auto outcome = co_await read_registers(session, 3, 0, 1, std::chrono::steady_clock::now() + limit);
        const bool answered = std::holds_alternative<std::vector<std::uint16_t>>(outcome) ||
                              std::holds_alternative<ExceptionCode>(outcome);
        spdlog::debug("auto-detect {} at {}: {}", port_name, short_text(candidate), answered ? "answer" : "nothing");
        if (answered) co_return std::optional<SerialConfig>{candidate};
    }
    (void)session.close();
    if (!any_set && last_refusal) co_return Err{*last_refusal};
    co_return std::optional<SerialConfig>{};
}

}  // namespace

std::vector<SerialConfig> detection_order() {
    const std::vector<std::uint32_t> common{9600, 19200}, fast{38400, 57600, 115200}, slow{4800, 2400, 1200};
    const std::vector<std::uint32_t> all{9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200};
    const std::vector<Framing> usual{{Parity::None, 1}, {Parity::Even, 1}};
    const std::vector<Framing> rest{{Parity::None, 2}, {Parity::Odd, 1}, {Parity::Even, 2}, {Parity::Odd, 2}};

    std::vector<SerialConfig> out;
    auto add = [&](const std::vector<Framing>& framings, const std::vector<std::uint32_t>& bauds) {
        for (const Framing& f : framings)
            for (std::uint32_t b : bauds) out.push_back(SerialConfig{"", b, 8, f.stop_bits, f.parity});
    };
    add(usual, common);
    add(usual, fast);
    add(usual, slow);
    add(rest, all);
    return out;
}

milliseconds try_limit(const SerialConfig& c) {
    // A read of one register: 8 bytes out, 7 back, each after its silence.
    const auto wire = frame_time(c, 8 + 7) + 2 * inter_frame_silence(c);
    return std::chrono::ceil<milliseconds>(wire) + kTurnaround;
}

Task<Result<std::optional<SerialConfig>>> auto_detect(std::string port_name, std::uint8_t unit_id, DetectPlan plan) {
    SessionThread thread;
    // Carried in an optional: what co_spawn hands back must have an empty state. Tasks
    // are made first and awaited by name: README "g++ 12 and coroutines".
    auto wrapped = [](std::string name, std::uint8_t unit, DetectPlan p) -> Task<std::optional<Detected>> {
        auto detecting = detect_here(std::move(name), unit, std::move(p));
        co_return co_await std::move(detecting);
    };
    auto task = wrapped(std::move(port_name), unit_id, std::move(plan));
    auto result = co_await asio::co_spawn(thread.executor(), std::move(task), asio::use_awaitable);
    co_return std::move(*result);
}

}  // namespace qv::modbus
