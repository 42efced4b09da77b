/*
 * Runs a scripted Modbus TCP server for tests on a thread of its own. The accept loop spawns one
 * coroutine per connection; it reads a frame, records the request, takes one fault from the script
 * shared by the connections, and sends either the correct answer or a distorted one. Coroutines
 * run on the single io_ thread, while the test calls the public methods from outside, so the
 * script, the records, the counters and the register tables are guarded by m_. Changes a test can
 * wait for are announced through changed_ after the lock is released.
 */
#include "support/fault_device.hpp"

#include <array>

namespace qv::test {

using asio::ip::tcp;

namespace {

// Big-endian: bytes 01 02 give 0x0102 = 258. The caller guarantees two readable bytes at p.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::vector<std::uint8_t> frame(std::uint16_t tid, std::uint8_t unit, const std::vector<std::uint8_t>& pdu) {
    std::vector<std::uint8_t> out;
    put16(out, tid);
    put16(out, 0);
    // The length field counts the unit id as well as the PDU: a 6-byte PDU gives 7, and the whole
    // frame is 13 bytes.
    put16(out, static_cast<std::uint16_t>(pdu.size() + 1));
    out.push_back(unit);
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

// Small frames on loopback: a plain write never waits long, and on the device's one
// thread it keeps whole frames from interleaving.
void send(tcp::socket& s, const std::vector<std::uint8_t>& bytes) {
    // A failed write is dropped here; serve() ends the connection when its next read fails.
    boost::system::error_code ignored;
    asio::write(s, asio::buffer(bytes), ignored);
}

}  // namespace

// Port 0 lets the system choose a free port. The acceptor is already listening when the body runs,
// so a client may connect as soon as the constructor returns.
FaultDevice::FaultDevice()
    : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), holding_(65536), input_(65536) {
    for (std::size_t a = 0; a < 65536; ++a) {
        holding_[a] = static_cast<std::uint16_t>(a);
        input_[a] = static_cast<std::uint16_t>(0x8000 + a);
    }
    // Stored before the thread starts and not changed afterwards, which is why port() reads it
    // without the lock.
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    // Started last, because the coroutines use the tables, the mutex and the counters from this
    // moment on.
    thread_ = std::thread([this] { io_.run(); });
}

FaultDevice::~FaultDevice() {
    // stop() makes run() return without waiting for suspended coroutines, so the join ends even
    // while clients are connected. The join has to come before the members the thread uses are
    // destroyed.
    io_.stop();
    thread_.join();
}

void FaultDevice::script(std::vector<Fault> faults) {
    std::lock_guard lk(m_);
    for (auto& f : faults) script_.push_back(std::move(f));
}

void FaultDevice::set_holding(std::uint16_t start, std::vector<std::uint16_t> words) {
    std::lock_guard lk(m_);
    // The address wraps: two words written from 65535 land in registers 65535 and 0.
    for (std::size_t i = 0; i < words.size(); ++i) holding_[(start + i) & 0xFFFF] = words[i];
}

std::vector<SeenRequest> FaultDevice::requests() {
    std::lock_guard lk(m_);
    return seen_;
}

bool FaultDevice::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lk(m_);
    // seen_ is never cleared, so n counts from the device's start. True means the requests were
    // recorded, not that they were answered.
    return changed_.wait_for(lk, limit, [&] { return seen_.size() >= n; });
}

std::size_t FaultDevice::connections_accepted() {
    std::lock_guard lk(m_);
    return accepted_;
}

std::size_t FaultDevice::connections_open() {
    std::lock_guard lk(m_);
    return open_;
}

bool FaultDevice::wait_for_open(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lk(m_);
    // Compares for equality, so a count that merely passes through n between two wake-ups can be
    // missed.
    return changed_.wait_for(lk, limit, [&] { return open_ == n; });
}

Fault FaultDevice::next_fault() {
    std::lock_guard lk(m_);
    if (script_.empty()) return Fault::answer();
    Fault f = std::move(script_.front());
    script_.pop_front();
    return f;
}

Task<void> FaultDevice::accept_loop() {
    for (;;) {
        auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
        if (ec) co_return;
        {
            // Counted before serve() is spawned, so that its decrement always follows this
            // increment.
            std::lock_guard lk(m_);
            ++accepted_;
            ++open_;
        }
        changed_.notify_all();
        asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
}

// Takes m_ itself, and std::mutex is not recursive: call it without the lock held. A function 16
// request changes holding_ here, whatever the caller then does with the returned PDU.
std::vector<std::uint8_t> FaultDevice::answer(const SeenRequest& r) {
    std::lock_guard lk(m_);
    auto exception = [&](std::uint8_t code) { return std::vector<std::uint8_t>{std::uint8_t(r.function | 0x80), code}; };
    switch (r.function) {
        case 3:
        case 4: {
            // 125 registers make 250 data bytes, which still fits the one-byte count below.
            if (r.quantity < 1 || r.quantity > 125) return exception(3);
            // The sum is computed as int and does not wrap at 16 bits: start 65535 with quantity 2
            // gives 65537 and is refused.
            if (r.start + r.quantity > 65536) return exception(2);
            const auto& table = r.function == 3 ? holding_ : input_;
            std::vector<std::uint8_t> pdu{r.function, std::uint8_t(2 * r.quantity)};
            for (std::size_t i = 0; i < r.quantity; ++i) put16(pdu, table[r.start + i]);
            return pdu;
        }
        case 16: {
            // Goes by the words decoded from the request, not by r.quantity. 123 words make a PDU
            // of 6 + 246 = 252 bytes, within the length serve() accepts.
            if (r.words.empty() || r.words.size() > 123) return exception(3);
            if (r.start + r.words.size() > 65536) return exception(2);
            for (std::size_t i = 0; i < r.words.size(); ++i) holding_[r.start + i] = r.words[i];
            std::vector<std::uint8_t> pdu{16};
            put16(pdu, r.start);
            put16(pdu, static_cast<std::uint16_t>(r.words.size()));
            return pdu;
        }
        default: return exception(1);
    }
}

Task<void> FaultDevice::serve(tcp::socket socket) {
    // Shared with late answers still waiting to be written.
    auto sock = std::make_shared<tcp::socket>(std::move(socket));
    for (;;) {
        std::array<std::uint8_t, 7> header{};
        auto [ec, n] = co_await asio::async_read(*sock, asio::buffer(header), use_tuple);
        if (ec) break;
        const std::uint16_t length = get16(&header[4]);
        // The length includes the unit id, so 2 is the least that leaves a function code, and
        // pdu[0] below relies on that. For any other length the frame's end is unknown, so the
        // connection is dropped.
        if (length < 2 || length > 254) break;
        // The unit id was already read as the header's last byte.
        std::vector<std::uint8_t> pdu(length - 1u);
        auto [ec2, n2] = co_await asio::async_read(*sock, asio::buffer(pdu), use_tuple);
        if (ec2) break;

        SeenRequest r;
        r.transaction_id = get16(&header[0]);
        r.unit_id = header[6];
        r.function = pdu[0];
        // A shorter PDU leaves start and quantity at 0, which answer() refuses for functions 3 and
        // 4.
        if (pdu.size() >= 5) {
            r.start = get16(&pdu[1]);
            r.quantity = get16(&pdu[3]);
        }
        // Register data starts at index 6, after function, start, quantity and byte count. A
        // 10-byte PDU yields two words; an odd last byte is ignored.
        if (r.function == 16 && pdu.size() >= 6)
            for (std::size_t i = 6; i + 1 < pdu.size(); i += 2) r.words.push_back(get16(&pdu[i]));
        {
            // Recorded before anything is sent, so a client holding its reply finds the request in
            // requests(). The block ends before next_fault() and answer(), which lock m_ again.
            std::lock_guard lk(m_);
            seen_.push_back(r);
        }
        changed_.notify_all();

        const Fault fault = next_fault();
        switch (fault.kind) {
            case Fault::Kind::Answer: send(*sock, frame(r.transaction_id, r.unit_id, answer(r))); break;
            case Fault::Kind::Exception:
                send(*sock, frame(r.transaction_id, r.unit_id, {std::uint8_t(r.function | 0x80), fault.code}));
                break;
            case Fault::Kind::Late: {
                // Built now rather than after the delay: a write takes effect at once, and a read
                // returns the registers as they are at this moment.
                auto bytes = frame(r.transaction_id, r.unit_id, answer(r));
                // The lambda is handed over uncalled so that co_spawn keeps the closure alive,
                // whose captures the coroutine still uses after the wait.
                asio::co_spawn(
                    io_,
                    [sock, bytes, delay = fault.delay]() -> Task<void> {
                        asio::steady_timer t(sock->get_executor(), delay);
                        co_await t.async_wait(use_tuple);
                        // serve() may have closed the socket during the delay; the answer is then
                        // discarded.
                        if (sock->is_open()) send(*sock, bytes);
                    },
                    asio::detached);
                break;
            }
            case Fault::Kind::WrongTransaction:
                // The cast wraps at 16 bits: id 0x0001 becomes 0x1112, 0xFFFF becomes 0x1110.
                send(*sock, frame(static_cast<std::uint16_t>(r.transaction_id + 0x1111), r.unit_id, answer(r)));
                break;
            case Fault::Kind::WrongFunction: {
                auto pdu_out = answer(r);
                pdu_out[0] = static_cast<std::uint8_t>(r.function + 1);
                send(*sock, frame(r.transaction_id, r.unit_id, pdu_out));
                break;
            }
            case Fault::Kind::Short: {
                auto pdu_out = answer(r);
                // Two leading bytes plus two per word: a 3-word read has 8 bytes, and with code 1
                // it is cut to 4 with byte count 2. Exceptions and answers that are short enough
                // already go out unchanged. frame() takes its length from the cut PDU, so the
                // frame stays consistent.
                if (pdu_out.size() > 2u + 2u * fault.code && !(pdu_out[0] & 0x80)) {
                    pdu_out.resize(2u + 2u * fault.code);
                    pdu_out[1] = static_cast<std::uint8_t>(2 * fault.code);
                }
                send(*sock, frame(r.transaction_id, r.unit_id, pdu_out));
                break;
            }
            // Sent raw, without frame(), and the connection stays open for further requests.
            case Fault::Kind::Garbage: send(*sock, fault.bytes); break;
            case Fault::Kind::Close: {
                boost::system::error_code ignored;
                sock->shutdown(tcp::socket::shutdown_both, ignored);
                sock->close(ignored);
                break;
            }
        }
        if (!sock->is_open()) break;
    }
    boost::system::error_code ignored;
    // Closed explicitly, since a waiting late answer may still share the socket and would
    // otherwise keep it open. This comes before the count drops, so a test that sees the lower
    // count knows the socket is closed.
    sock->close(ignored);
    {
        std::lock_guard lk(m_);
        --open_;
    }
    changed_.notify_all();
}

}  // namespace qv::test
