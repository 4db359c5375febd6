/*
 * Computes digests with OpenSSL's EVP interface, either in one call or through a context fed piece
 * by piece, and turns bytes into hexadecimal and UUID text. OpenSSL failures become
 * std::runtime_error. Name-based UUIDs are built from the SHA-1 path and share the hexadecimal
 * writer with the digests.
 */
#include "morlisse/base/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace morlisse {

namespace {

// N must be the algorithm's digest size, since OpenSSL writes that many bytes into the array; the
// length check confirms the match.
template <std::size_t N>
std::array<std::uint8_t, N> one_shot(const EVP_MD* algorithm, std::string_view bytes) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, algorithm, nullptr) != 1 || length != N) {
        throw std::runtime_error("digest computation failed");
    }
    return out;
}

}  // namespace

Sha1Digest sha1_digest(std::string_view bytes) { return one_shot<20>(EVP_sha1(), bytes); }

Sha256Digest sha256_digest(std::string_view bytes) { return one_shot<32>(EVP_sha256(), bytes); }

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256_digest(bytes)); }

struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
    // Also runs when the constructor of Sha256 throws, as the member is already built; freeing a
    // null context does nothing.
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->ctx = EVP_MD_CTX_new();
    if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 initialisation failed");
    }
}

// Defaulted here and not in the header, because unique_ptr needs the complete Context to delete
// it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

// Finalises the context, so call either this or hex_digest, and once.
Sha256Digest Sha256::digest() {
    Sha256Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, out.data(), &length) != 1 || length != out.size()) {
        throw std::runtime_error("SHA-256 finalisation failed");
    }
    return out;
}

std::string Sha256::hex_digest() { return hex_lower(digest()); }

std::string hex_lower(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += HEX[bytes[i] >> 4];
        text += HEX[bytes[i] & 0x0F];
    }
    return text;
}

std::string format_uuid(const UuidBytes& bytes) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The hyphens give groups of 8-4-4-4-12 digits: 32 digits and 4 hyphens make 36
        // characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex_lower(&bytes[i], 1);
    }
    return text;
}

std::string uuid5(const UuidBytes& namespace_id, std::string_view name) {
    // The namespace goes in as its 16 raw bytes, not as text, directly followed by the name.
    std::string input(reinterpret_cast<const char*>(namespace_id.data()), namespace_id.size());
    input.append(name);
    const Sha1Digest hash = sha1_digest(input);
    UuidBytes bytes{};
    // SHA-1 gives 20 bytes; the last 4 are dropped.
    std::copy_n(hash.begin(), bytes.size(), bytes.begin());
    // Keeps the low four bits: 0x3a becomes 0x5a.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);  // version 5
    // Keeps the low six bits: 0xff becomes 0xbf.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return format_uuid(bytes);
}

}  // namespace morlisse
