/*
 * Hashes the character n-grams of a normalized text into a vector of fixed size: CRC-32 picks the
 * slot of a gram, Adler-32 its sign, and the sums are then scaled to unit length. The sparse form
 * drops the zeros of such a vector, and its other methods put them back from the stored size.
 * Changing either hash, the gram range or the size moves components, so vectors already stored
 * would no longer match new ones.
 */
#include "morlisse/vector_hints/vectorizer.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "morlisse/base/numbers.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Eight shifts fold one byte into the reflected polynomial. For i = 128 the first seven
        // only shift, down to 1, and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CRC_TABLE = make_crc_table();

}  // namespace

std::uint32_t crc32_of(std::string_view bytes) noexcept {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (unsigned char byte : bytes) crc = CRC_TABLE[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFU;
}

std::uint32_t adler32_of(std::string_view bytes) noexcept {
    constexpr std::uint32_t modulus = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // Bytes are read as unsigned: a negative char would wrap the sum.
    for (unsigned char byte : bytes) {
        a = (a + byte) % modulus;
        b = (b + a) % modulus;
    }
    // Both sums stay below 65521, so each fits its 16 bits. For "a" (97) both are 98, giving
    // 0x00620062.
    return (b << 16) | a;
}

HashedNgramVectorizer::HashedNgramVectorizer(std::int64_t size, std::int64_t min_n, std::int64_t max_n)
    : size_(size), min_n_(min_n), max_n_(max_n) {
    if (size < 1) throw std::invalid_argument("vector size must be at least 1, got " + std::to_string(size));
}

std::vector<double> HashedNgramVectorizer::encode(std::string_view text) const {
    const auto dimensions = static_cast<std::size_t>(size_);
    std::vector<double> vector(dimensions, 0.0);
    const std::string key = normalized_token(text);
    if (key.empty()) return vector;

    for (std::int64_t n = min_n_; n <= max_n_; ++n) {
        for (const std::string& gram : char_ngrams(key, n)) {
            const std::size_t index = crc32_of(gram) % dimensions;
            // The lowest bit comes from the byte sum plus 1: "le" gives 108 + 101 + 1 = 210, even,
            // so +1; "^l" gives 203, so -1.
            vector[index] += (adler32_of(gram) % 2 == 0) ? 1.0 : -1.0;
        }
    }

    double squares = 0.0;
    for (double component : vector) squares += component * component;
    const double length = std::sqrt(squares);
    // Components are whole numbers here, so opposite signs in one slot cancel to exactly 0.0.
    if (length == 0.0) return std::vector<double>(dimensions, 0.0);
    for (double& component : vector) {
        if (component != 0.0) component = round_half_even(component / length, 8);
    }
    return vector;
}

SparseVector SparseVector::of(const std::vector<double>& dense) {
    SparseVector sparse;
    sparse.size = static_cast<std::int64_t>(dense.size());
    for (std::size_t i = 0; i < dense.size(); ++i) {
        if (dense[i] != 0.0) sparse.entries.emplace_back(static_cast<std::uint32_t>(i), dense[i]);
    }
    return sparse;
}

std::vector<double> SparseVector::dense() const {
    std::vector<double> values(static_cast<std::size_t>(size), 0.0);
    for (const auto& [index, value] : entries) values[index] = value;
    return values;
}

void SparseVector::append_json(std::string& out, bool spaced) const {
    const std::string_view separator = spaced ? ", " : ",";
    out.push_back('[');
    auto next = entries.begin();
    for (std::int64_t i = 0; i < size; ++i) {
        if (i > 0) out += separator;
        // The cursor moves only on a match, so entries must be in ascending index order without
        // repeats; otherwise later ones would print as 0.0.
        if (next != entries.end() && next->first == static_cast<std::uint32_t>(i)) {
            out += format_real(next->second);
            ++next;
        } else {
            out += "0.0";
        }
    }
    out.push_back(']');
}

}  // namespace morlisse
