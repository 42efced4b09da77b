#pragma once
// A master's end of one Modbus/TCP Security connection: the TCP session's frames inside
// TLS records, one request at a time, each answered or given up by its deadline.
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "modbus/codec/tcp_answer_matcher.hpp"
#include "modbus/codec/tcp_frame.hpp"
#include "modbus/link/register_link.hpp"
#include "modbus/tcp/tls_context.hpp"
#include "platform/asio.hpp"

namespace qv::modbus {

using TlsClientStream = ssl::stream<asio::ip::tcp::socket>;

// Who the slave is, as its certificate says.
struct SlaveIdentity {
    std::string common_name;
    std::string fingerprint;  // SHA-256, "AB:CD:..."
    std::string protocol;     // "TLSv1.3"
};

class TlsClientSession final : public RegisterLink {
public:
    TlsClientSession(std::unique_ptr<TlsClientStream> stream, std::shared_ptr<ssl::context> context,
                     std::uint8_t unit_id, SlaveIdentity slave);
    TlsClientSession(const TlsClientSession&) = delete;
    TlsClientSession& operator=(const TlsClientSession&) = delete;

    Task<ClientOutcome<ReplyPdu>> transact(std::uint8_t unit, Pdu request, Deadline deadline) override;
    std::uint8_t unit_id() const override { return unit_id_; }
    // The traffic log marks these frames as taken from inside TLS.
    const char* medium() const override { return "tls"; }
    Result<void> close() override;

    const SlaveIdentity& slave() const { return slave_; }

private:
    Task<ClientOutcome<ReplyPdu>> exchange(std::uint8_t unit, std::uint8_t function, Adu request, Deadline deadline);
    std::optional<ClientOutcome<ReplyPdu>> take_answer(ExpectedAnswer expected);

    std::shared_ptr<ssl::context> context_;  // outlives the stream
    std::unique_ptr<TlsClientStream> stream_;
    std::uint8_t unit_id_;
    SlaveIdentity slave_;
    std::uint16_t next_tid_ = 1;
    std::atomic<bool> busy_{false};
    std::optional<std::string> broken_;
    std::array<std::uint8_t, 2 * max_adu_size> rx_{};
    std::size_t rx_size_ = 0;
    TcpAnswerMatcher matcher_;
};

// The handshake on a connected socket by the deadline, then the slave's certificate
// checked: against the CA file when one is given (the handshake does that), and against
// the accepted fingerprint when one is given. With neither, the connection is refused and
// the error names the certificate's fingerprint, for the user to accept it:
// `The slave's certificate ("meter-7", SHA-256 AB:CD:...) is not trusted: give the CA
// file that signs it, or accept its fingerprint`. A slave that asks for a master
// certificate when none is given is refused here too.
Task<Result<std::unique_ptr<RegisterLink>>> open_tls_link(asio::ip::tcp::socket socket,
                                                          std::shared_ptr<ssl::context> context,
                                                          std::string server_fingerprint, std::uint8_t unit_id,
                                                          std::chrono::steady_clock::time_point deadline);

}  // namespace qv::modbus
