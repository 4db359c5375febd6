// Digests and name-based identifiers: SHA-1 and SHA-256 (whole texts or streamed in blocks), UUIDs of version 5
// (name-based with SHA-1, RFC 4122) and the canonical text form of any UUID.
//
//   morlisse::sha256_hex("abc")            // "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
//   morlisse::Sha256 hasher;               // the same, block by block
//   hasher.update("a"); hasher.update("bc");
//   hasher.hex_digest();
//   morlisse::uuid5(morlisse::UUID_NAMESPACE_URL, "python.org")  // "7af94e2b-4dd9-50f0-9c9a-8a48519bdef0"
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace morlisse {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;
using UuidBytes = std::array<std::uint8_t, 16>;

Sha1Digest sha1_digest(std::string_view bytes);
Sha256Digest sha256_digest(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of content given in pieces (a file read block by block).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Ends the digest; the hasher must not be updated afterwards.
    Sha256Digest digest();
    std::string hex_digest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hexadecimal digits of some bytes.
std::string hex_lower(const std::uint8_t* bytes, std::size_t count);
template <std::size_t N>
std::string hex_lower(const std::array<std::uint8_t, N>& bytes) {
    return hex_lower(bytes.data(), N);
}

// The standard URL namespace of RFC 4122: 6ba7b811-9dad-11d1-80b4-00c04fd430c8.
inline constexpr UuidBytes UUID_NAMESPACE_URL{0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// The 36-character lower-case form with hyphens after the 4th, 6th, 8th and 10th bytes.
std::string format_uuid(const UuidBytes& bytes);
// The name-based UUID (version 5) of a UTF-8 name in a namespace, in its 36-character form.
std::string uuid5(const UuidBytes& namespace_id, std::string_view name);

}  // namespace morlisse
