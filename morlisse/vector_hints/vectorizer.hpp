// Signed hashed character n-grams: the fixed-size vector under which a token (or a whole text) is stored in and
// looked up from the vector server. No model and no vocabulary: the same text gives the same vector on every
// machine, so points written by one program match the queries of another.
//
//   HashedNgramVectorizer vectorizer;           // size 256, n-grams of 2 to 4 characters
//   std::vector<double> v = vectorizer.encode("le");
//   // v[86] == -0.57735027 ("^l"), v[131] == 0.57735027 ("le"), v[204] == 0.57735027 ("e$"), the rest 0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morlisse {

// A vector kept as its non-zero components, in index order: a hashed vector of a short token has a few dozen of
// its 256 components set, so the collection builder holds its points in this form until they are written.
struct SparseVector {
    std::int64_t size = 0;
    std::vector<std::pair<std::uint32_t, double>> entries;

    static SparseVector of(const std::vector<double>& dense);
    std::vector<double> dense() const;
    // Appends the dense form as a JSON list ("[0.0, 0.5]" when spaced, else "[0.0,0.5]").
    void append_json(std::string& out, bool spaced = false) const;
    bool operator==(const SparseVector&) const = default;
};

class HashedNgramVectorizer {
public:
    // Throws std::invalid_argument when size < 1: a vector needs at least one dimension to hash into.
    explicit HashedNgramVectorizer(std::int64_t size = 256, std::int64_t min_n = 2, std::int64_t max_n = 4);

    std::int64_t size() const noexcept { return size_; }
    std::int64_t min_n() const noexcept { return min_n_; }
    std::int64_t max_n() const noexcept { return max_n_; }

    // Exactly size() reals: the n-gram counts of normalized_token(text), each signed, scaled to unit length and
    // rounded to 8 decimals (halves to even). Zeros when the key is too short or everything cancels. Never fails.
    std::vector<double> encode(std::string_view text) const;
    // The same vector as its non-zero components.
    SparseVector encode_sparse(std::string_view text) const { return SparseVector::of(encode(text)); }

    bool operator==(const HashedNgramVectorizer&) const = default;

private:
    std::int64_t size_;
    std::int64_t min_n_;
    std::int64_t max_n_;
};

// The ISO-HDLC CRC-32 (the one zlib computes) and Adler-32 (initial value 1) of some bytes: the index and the sign
// of an n-gram.
std::uint32_t crc32_of(std::string_view bytes) noexcept;
std::uint32_t adler32_of(std::string_view bytes) noexcept;

}  // namespace morlisse
