#pragma once
// A Modbus TCP device of our own on 127.0.0.1 that misbehaves on request: each request
// takes the next fault of its script, and once the script is used up the device answers
// correctly again. It serves function codes 3, 4 and 16 from two register tables and
// records every request. Framing is written out here by hand, apart from the codec
// under test.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/asio.hpp"

namespace qv::test {

struct Fault {
    enum class Kind {
        Answer,            // a correct answer
        Exception,         // an exception response with `code`
        Late,              // the correct answer after `delay`; later requests are served meanwhile
        WrongTransaction,  // a correct answer under another transaction id
        WrongFunction,     // the answer's function code is the request's plus one
        Garbage,           // `bytes` instead of an answer
        Close,             // the device closes the connection without answering
        Short,             // a well-formed read answer with only `code` words
    };
    Kind kind = Kind::Answer;
    std::uint8_t code = 0;
    std::chrono::milliseconds delay{0};
    std::vector<std::uint8_t> bytes;

    static Fault answer() { return {}; }
    static Fault exception(std::uint8_t c) { return {Kind::Exception, c, {}, {}}; }
    static Fault late(std::chrono::milliseconds d) { return {Kind::Late, 0, d, {}}; }
    static Fault wrong_transaction() { return {Kind::WrongTransaction, 0, {}, {}}; }
    static Fault wrong_function() { return {Kind::WrongFunction, 0, {}, {}}; }
    // Default: text whose would-be length field is far beyond any frame.
    static Fault garbage(std::vector<std::uint8_t> b = {'n', 'o', 't', ' ', 'M', 'o', 'd', 'b', 'u', 's', '\r', '\n'}) {
        return {Kind::Garbage, 0, {}, std::move(b)};
    }
    static Fault close() { return {Kind::Close, 0, {}, {}}; }
    static Fault short_answer(std::uint8_t words) { return {Kind::Short, words, {}, {}}; }
};

struct SeenRequest {
    std::uint16_t transaction_id = 0;
    std::uint8_t unit_id = 0;
    std::uint8_t function = 0;
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
    std::vector<std::uint16_t> words;  // function 16
};

class FaultDevice {
public:
    // Holding register a starts as a, input register a as 0x8000 + a (both wrap at 16 bits).
    FaultDevice();
    ~FaultDevice();
    FaultDevice(const FaultDevice&) = delete;
    FaultDevice& operator=(const FaultDevice&) = delete;

    std::uint16_t port() const { return port_; }

    // Faults for the next requests in arrival order, on any connection; appended to
    // what is left of the script.
    void script(std::vector<Fault> faults);
    void set_holding(std::uint16_t start, std::vector<std::uint16_t> words);

    std::vector<SeenRequest> requests();
    // Waits until at least n requests have arrived; false after the limit.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit);
    std::size_t connections_accepted();
    std::size_t connections_open();
    // Waits until exactly n connections are open; false after the limit.
    bool wait_for_open(std::size_t n, std::chrono::milliseconds limit);

private:
    Task<void> accept_loop();
    Task<void> serve(asio::ip::tcp::socket socket);
    // The correct answer's PDU to a request (exceptions for what the device does not serve).
    std::vector<std::uint8_t> answer(const SeenRequest& r);
    Fault next_fault();

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;

    std::mutex m_;
    std::condition_variable changed_;
    std::deque<Fault> script_;
    std::vector<SeenRequest> seen_;
    std::vector<std::uint16_t> holding_;
    std::vector<std::uint16_t> input_;
    std::size_t accepted_ = 0;
    std::size_t open_ = 0;
};

}  // namespace qv::test
