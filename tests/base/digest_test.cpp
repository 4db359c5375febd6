/*
 * Compares the SHA-256, SHA-1 and name-based UUID functions with fixed expected values, and checks
 * that hashing in pieces gives the same digest as hashing in one call. Ids derived from these
 * functions stay stable only while these values hold.
 */
#include "morlisse/base/digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morlisse {
namespace {

TEST(DigestTest, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_lower(sha1_digest("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The first 8 bytes of this SHA-1, read big-endian, are the learned-pair point id 14993755918895452896.
    EXPECT_EQ(hex_lower(sha1_digest("maisno->maison")).substr(0, 16), "d014859162ac92e0");
}

TEST(DigestTest, StreamedSha256EqualsWholeText) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "ligne " + std::to_string(i) + " été\n";
    // SHA-256 works on 64-byte blocks: 1 and 7 leave partly filled ones between updates, 64 fits
    // exactly, and 1000 spans several with a remainder. Small pieces also cut through the two-byte
    // "é".
    for (std::size_t block : {1u, 7u, 64u, 1000u}) {
        Sha256 hasher;
        // substr shortens the last piece to what is left.
        for (std::size_t at = 0; at < text.size(); at += block) hasher.update(std::string_view(text).substr(at, block));
        EXPECT_EQ(hasher.hex_digest(), sha256_hex(text)) << block;
    }
}

TEST(DigestTest, NameBasedUuids) {
    struct Case {
        std::string name;
        std::string uuid;
    };
    const std::vector<Case> cases = {
        {"python.org", "7af94e2b-4dd9-50f0-9c9a-8a48519bdef0"},
        {"ostrane-local-file:/home/u/notes été.md", "ea541120-000f-537d-ae1b-c82b0952967c"},
    };
    for (const Case& c : cases) EXPECT_EQ(uuid5(UUID_NAMESPACE_URL, c.name), c.uuid) << c.name;
    EXPECT_EQ(format_uuid(UUID_NAMESPACE_URL), "6ba7b811-9dad-11d1-80b4-00c04fd430c8");
}

}  // namespace
}  // namespace morlisse
