/*
 * Reads who a TLS peer is from the certificate it presented, and holds the text rules for roles
 * and fingerprints. peer_identity borrows the certificate from the session and fills one record
 * through three helpers, which answer a failure with an empty or absent value, not an error. The
 * certificate chain is not checked here, so a caller must settle that before it lets the role
 * count. role_may_write and normalised_fingerprint work on text alone and need no session.
 */
#include "modbus/tcp/tls_identity.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qv::modbus {

namespace {

std::string common_name(X509* cert) {
    X509_NAME* subject = X509_get_subject_name(cert);
    const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (at < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, data);
    if (n < 0) return {};
    std::string cn(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
    // OpenSSL allocated the UTF-8 copy, so it is released here once the string has its own.
    OPENSSL_free(utf8);
    return cn;
}

std::string fingerprint(X509* cert) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int n = 0;
    if (X509_digest(cert, EVP_sha256(), digest.data(), &n) != 1) return {};
    std::string text;
    for (unsigned int i = 0; i < n; ++i) text += fmt::format("{}{:02X}", i ? ":" : "", digest[i]);
    return text;
}

// The extension's value is the DER of a UTF8String.
std::optional<std::string> role(X509* cert) {
    // The 1 makes OpenSSL take dotted numbers only, not object names. The std::string supplies the
    // terminating zero that a string_view does not promise.
    ASN1_OBJECT* oid = OBJ_txt2obj(std::string(modbus_role_oid).c_str(), 1);
    if (!oid) return std::nullopt;
    const int at = X509_get_ext_by_OBJ(cert, oid, -1);
    ASN1_OBJECT_free(oid);
    if (at < 0) return std::nullopt;
    ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(cert, at));
    const unsigned char* p = ASN1_STRING_get0_data(value);
    // The call moves p past what it reads, so it gets a local pointer, not the extension's own.
    ASN1_UTF8STRING* text = d2i_ASN1_UTF8STRING(nullptr, &p, ASN1_STRING_length(value));
    if (!text) {
        // A failed decode leaves entries in the thread's OpenSSL error queue, where a later TLS
        // call on this thread could take them for its own.
        ERR_clear_error();
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                    static_cast<std::size_t>(ASN1_STRING_length(text)));
    ASN1_UTF8STRING_free(text);
    return out;
}

}  // namespace

PeerIdentity peer_identity(SSL* ssl) {
    PeerIdentity id;
    // A get0 call lends the certificate without raising its reference count, so it must not be
    // freed here.
    X509* cert = ssl ? SSL_get0_peer_certificate(ssl) : nullptr;
    if (!cert) return id;
    id.has_certificate = true;
    id.common_name = common_name(cert);
    id.fingerprint = fingerprint(cert);
    id.role = role(cert);
    return id;
}

bool role_may_write(const std::optional<std::string>& role) {
    if (!role) return false;
    std::string lower = *role;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view word : {"write", "operator", "admin"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::optional<std::string> normalised_fingerprint(std::string_view text) {
    std::string hex;
    for (char c : text) {
        if (c == ':' || c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A SHA-256 digest is 32 bytes, so 64 digits. Empty text ends here too.
    if (hex.size() != 64) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i) out += ':';
        out += hex.substr(i, 2);
    }
    return out;
}

}  // namespace qv::modbus
