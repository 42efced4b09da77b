/*
 * Builds the TLS contexts for a master and for a slave from the configured PEM files, and turns
 * handshake failures into messages for the user. Both makers start from a context limited to TLS
 * 1.2 and 1.3, then load the CA and this side's own certificate and key. The first step that fails
 * ends the making, and its error is what the caller gets. A master context without a certificate
 * also leaves a mark on each connection whose slave asks for one, which open_tls_link reads after
 * the handshake, before it looks at the handshake's own error.
 */
#include "modbus/tcp/tls_context.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "modbus/link/io_error.hpp"
#include "platform/user_files.hpp"

namespace qv::modbus {

namespace {

// PEM files of a CA bundle, a certificate chain or a key are a few kilobytes.
constexpr std::size_t pem_file_limit = 1024 * 1024;

// The file's text, or an error naming the file and what it was meant to be.
Result<std::string> read_pem(const std::string& path, std::string_view what) {
    auto text = read_small_file(path, pem_file_limit);
    if (!text) return Err{fmt::format("Cannot read the {} {}: {}", what, path, text.error())};
    return text;
}

// OpenSSL returns 0 for a version bound it cannot set, so a build without these versions fails
// here and not in the middle of a later handshake.
Result<std::shared_ptr<ssl::context>> new_context(ssl::context::method method) {
    auto ctx = std::make_shared<ssl::context>(method);
    SSL_CTX* native = ctx->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1)
        return Err{"This system's OpenSSL offers neither TLS 1.2 nor 1.3"};
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_compression);
    return ctx;
}

// The error of a certificate or key the library could not use names the file, never its
// content.
Result<void> use_identity(ssl::context& ctx, const TlsSettings& s) {
    // The certificate goes in before the key, because the pair check below compares the key with
    // the certificate already loaded. Both paths must be set; the two makers check that first.
    auto cert = read_pem(s.cert_file, "certificate file");
    if (!cert) return std::move(cert).take_error();
    boost::system::error_code ec;
    ctx.use_certificate_chain(asio::buffer(*cert), ec);
    if (ec) return Err{fmt::format("The certificate file {} holds no usable certificate: {}", s.cert_file, ec.message())};
    // An encrypted key would have OpenSSL ask for its passphrase on the terminal, which
    // would hang a window or a script: it is refused instead.
    ctx.set_password_callback([](std::size_t, ssl::context::password_purpose) { return std::string(); });
    auto key = read_pem(s.key_file, "key file");
    if (!key) return std::move(key).take_error();
    ctx.use_private_key(asio::buffer(*key), ssl::context::pem, ec);
    // The key's text is not needed any more; do not leave it in freed memory.
    OPENSSL_cleanse(key->data(), key->size());
    // The error code carries OpenSSL's packed error number, from which ERR_GET_REASON takes the
    // reason. A key that reads well but belongs to another certificate is told apart here, so that
    // the message does not call the key itself unusable.
    const bool mismatch = ec && ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == X509_R_KEY_VALUES_MISMATCH;
    if (ec && !mismatch)
        return Err{fmt::format("The key file {} holds no usable private key: {}", s.key_file, ec.message())};
    // A mismatch can show while the key is loaded or only in this explicit check, so both lead to
    // the same message.
    if (mismatch || SSL_CTX_check_private_key(ctx.native_handle()) != 1) {
        // OpenSSL's error queue belongs to the thread: an entry left here could be taken for the
        // failure of a later TLS call on the same thread.
        ERR_clear_error();
        return Err{fmt::format("The key file {} does not belong to the certificate {}", s.key_file, s.cert_file)};
    }
    return {};
}

Result<void> use_ca(ssl::context& ctx, const std::string& ca_file) {
    auto ca = read_pem(ca_file, "CA file");
    if (!ca) return std::move(ca).take_error();
    boost::system::error_code ec;
    ctx.add_certificate_authority(asio::buffer(*ca), ec);
    if (ec) return Err{fmt::format("The CA file {} holds no usable certificate: {}", ca_file, ec.message())};
    return {};
}

// Gathers the subject name of each certificate in the PEM text into the list a slave sends with
// its certificate request. The cast to int cannot overflow, since read_pem limits the file to 1
// MiB.
void offer_ca_names(ssl::context& ctx, const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
    if (bio && names) {
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            // The name is copied because the subject belongs to the certificate, which is freed on
            // the next line.
            if (X509_NAME* name = X509_NAME_dup(X509_get_subject_name(cert))) sk_X509_NAME_push(names, name);
            X509_free(cert);
        }
        SSL_CTX_set_client_CA_list(ctx.native_handle(), names);  // takes the list
        // The context owns the list now; the null keeps the clean-up below from freeing it a
        // second time.
        names = nullptr;
    }
    if (names) sk_X509_NAME_free(names);
    if (bio) BIO_free(bio);
    ERR_clear_error();  // the end of the PEM text reads as an error
}

// Where a handshake notes that the slave asked for a certificate this master does not have.
int asked_index() {
    // Registered once for the process, on first use; the callback and slave_asked_for_certificate
    // must share the same index.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int note_certificate_request(SSL* ssl, X509**, EVP_PKEY**) {
    // The pointer serves only as a non-null mark and is never followed. Returning 0 lets the
    // handshake go on without a certificate, so a slave that merely asks for one still sets the
    // mark.
    SSL_set_ex_data(ssl, asked_index(), ssl);
    return 0;  // none to give
}

}  // namespace

bool slave_asked_for_certificate(SSL* ssl) { return ssl && SSL_get_ex_data(ssl, asked_index()) != nullptr; }

Result<std::shared_ptr<ssl::context>> make_tls_client_context(const TlsSettings& s) {
    auto ctx = new_context(ssl::context::tls_client);
    if (!ctx) return ctx;
    // Without a CA file the handshake accepts whatever certificate comes, and the decision falls
    // to open_tls_link, which reads this verify mode back and then insists on an accepted
    // fingerprint.
    if (!s.ca_file.empty()) {
        if (auto ca = use_ca(**ctx, s.ca_file); !ca) return std::move(ca).take_error();
        (*ctx)->set_verify_mode(ssl::verify_peer);
    } else {
        (*ctx)->set_verify_mode(ssl::verify_none);
    }
    // True when just one of the two is given: a cert_file with an empty key_file compares false
    // with true and is refused, while both or neither pass.
    if (s.cert_file.empty() != s.key_file.empty())
        return Err{"A master certificate needs both its certificate file and its key file"};
    if (!s.cert_file.empty()) {
        if (auto own = use_identity(**ctx, s); !own) return std::move(own).take_error();
    } else {
        SSL_CTX_set_client_cert_cb((*ctx)->native_handle(), &note_certificate_request);
    }
    return ctx;
}

Result<std::shared_ptr<ssl::context>> make_tls_server_context(const TlsSettings& s) {
    if (s.cert_file.empty() || s.key_file.empty())
        return Err{"A TLS slave needs its certificate file and its key file"};
    if (s.require_client_cert && s.ca_file.empty())
        return Err{"A TLS slave that requires master certificates needs the CA file that signs them"};
    auto ctx = new_context(ssl::context::tls_server);
    if (!ctx) return ctx;
    if (auto own = use_identity(**ctx, s); !own) return std::move(own).take_error();
    // The CA file is read twice, once for verification and once for the names. If the second read
    // fails, only the names are left out; masters are still verified.
    if (!s.ca_file.empty()) {
        if (auto ca = use_ca(**ctx, s.ca_file); !ca) return std::move(ca).take_error();
        // The masters are offered the CA's name, so a master with several certificates
        // picks the right one.
        if (auto ca_text = read_pem(s.ca_file, "CA file")) offer_ca_names(**ctx, *ca_text);
        auto mode = ssl::verify_peer;
        // verify_peer alone asks for a certificate but lets in a master that sends none; this flag
        // makes its absence end the handshake.
        if (s.require_client_cert) mode |= ssl::verify_fail_if_no_peer_cert;
        (*ctx)->set_verify_mode(mode);
    } else {
        (*ctx)->set_verify_mode(ssl::verify_none);
    }
    // Resumed sessions keep the master's verified certificate.
    static constexpr unsigned char session_context[] = "quorvik-modbus-security";
    // The length leaves out the terminating zero: 24 bytes of array give an id of 23.
    SSL_CTX_set_session_id_context((*ctx)->native_handle(), session_context, sizeof session_context - 1);
    return ctx;
}

std::string tls_failure_text(const boost::system::error_code& ec, SSL* ssl, std::string_view peer) {
    const std::string head = fmt::format("TLS handshake with {} failed", peer);
    // A null ssl skips the verdict; TlsClientSession passes null when the slave's refusal arrives
    // with the first answer, after the handshake.
    if (ssl) {
        const long verdict = SSL_get_verify_result(ssl);
        if (verdict != X509_V_OK)
            return fmt::format("{}: {}'s certificate was refused: {}", head, peer,
                               X509_verify_cert_error_string(verdict));
    }
    if (ec == ssl::error::stream_truncated || ec == asio::error::eof)
        return fmt::format("{}: {} closed the connection", head, peer);
    if (ec.category() == asio::error::get_ssl_category()) {
        // These reasons are either found by this side or sent by the peer as an alert; one not
        // listed falls through to OpenSSL's own text.
        switch (ERR_GET_REASON(static_cast<unsigned long>(ec.value()))) {
            case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
                return fmt::format("{}: {} presented no certificate, and one is required", head, peer);
            case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
                return fmt::format("{}: {} requires a certificate of this master (a cert_file and key_file)", head, peer);
            case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
                return fmt::format("{}: {} refused this side's certificate: it has expired", head, peer);
            case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
                return fmt::format("{}: {} refused this side's certificate: it is not signed by a CA it trusts", head, peer);
            case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
            case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
            case SSL_R_TLSV1_ALERT_DECRYPT_ERROR:
                return fmt::format("{}: {} refused this side's certificate", head, peer);
            case SSL_R_WRONG_VERSION_NUMBER:
            case SSL_R_UNSUPPORTED_PROTOCOL:
            case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
                return fmt::format("{}: {} does not speak TLS 1.2 or 1.3", head, peer);
            default: break;
        }
        return fmt::format("{}: {}", head, ec.message());
    }
    return fmt::format("{}: {}", head, io_error_text(ec));
}

}  // namespace qv::modbus
