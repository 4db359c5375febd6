/*
 * Counts the single-code-point edits between two texts and turns them into similarity scores. The
 * UTF-8 entry points go through over_code_points, which hands bytes or decoded code points to one
 * template core; the u32 overloads call the same cores directly. The bounded variant keeps its own
 * rows and fills only a diagonal band, and OsaMatcher falls back to it when its text is empty or
 * longer than 64 code points. LetterCounts and similarity_ratio_ceiling bound the ratio from
 * letter counts, without a table. The matcher's masks are built once in the constructor and only
 * read afterwards.
 */
#include "morlisse/text/edit_distance.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "morlisse/base/small_buffer.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// Two or three table rows, on the stack for words and on the heap for long texts.
class Rows {
public:
    // The inline cells start uninitialised, so a caller must write a cell before it reads it.
    Rows(std::size_t width, std::size_t count) : width_(width) {
        if (width * count > INLINE) {
            heap_.resize(width * count);
            data_ = heap_.data();
        }
    }
    // data_ may point into this object's own inline_ array, so a member-wise copy would keep
    // pointing into the source object.
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    std::int32_t* row(std::size_t k) noexcept { return data_ + k * width_; }

private:
    // 195 cells hold three rows for a text of up to 64 code points, or two rows for one of up to
    // 96.
    static constexpr std::size_t INLINE = 3 * 65;
    std::int32_t inline_[INLINE];
    std::vector<std::int32_t> heap_;
    std::int32_t* data_ = inline_;
    std::size_t width_;
};

// A common prefix and suffix change neither distance, and most candidates share one with the typed word.
template <class C>
void drop_common_ends(const C*& a, std::size_t& n, const C*& b, std::size_t& m) {
    // The parameters are references, so the caller's pointers and lengths shrink in place. The
    // suffix loop sees only what the prefix loop left, so the two never overlap: "aa" against
    // "aaa" loses two characters in front and leaves "" and "a".
    while (n > 0 && m > 0 && *a == *b) {
        ++a;
        ++b;
        --n;
        --m;
    }
    while (n > 0 && m > 0 && a[n - 1] == b[m - 1]) {
        --n;
        --m;
    }
}

template <class C>
std::int64_t levenshtein_core(const C* a, std::size_t n, const C* b, std::size_t m) {
    drop_common_ends(a, n, b, m);
    if (n == 0) return static_cast<std::int64_t>(m);
    if (m == 0) return static_cast<std::int64_t>(n);
    Rows rows(m + 1, 2);
    std::int32_t* prev = rows.row(0);
    std::int32_t* cur = rows.row(1);
    // Row 0 is the cost of building the first j code points of b from nothing, which is j
    // insertions.
    for (std::size_t j = 0; j <= m; ++j) prev[j] = static_cast<std::int32_t>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = static_cast<std::int32_t>(i);
        const C ai = a[i - 1];
        for (std::size_t j = 1; j <= m; ++j) {
            const std::int32_t cost = (ai == b[j - 1]) ? 0 : 1;
            // The three terms are deleting from a, inserting from b, and replacing or keeping.
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
        }
        std::swap(prev, cur);
    }
    // The swap after each row leaves the finished row in prev; cur then holds stale cells.
    return prev[m];
}

template <class C>
std::int64_t osa_core(const C* a, std::size_t n, const C* b, std::size_t m) {
    drop_common_ends(a, n, b, m);
    if (n == 0) return static_cast<std::int64_t>(m);
    if (m == 0) return static_cast<std::int64_t>(n);
    // A third row is needed because an adjacent swap reads the table two rows back.
    Rows rows(m + 1, 3);
    std::int32_t* before = rows.row(0);
    std::int32_t* prev = rows.row(1);
    std::int32_t* cur = rows.row(2);
    for (std::size_t j = 0; j <= m; ++j) prev[j] = static_cast<std::int32_t>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = static_cast<std::int32_t>(i);
        const C ai = a[i - 1];
        for (std::size_t j = 1; j <= m; ++j) {
            const C bj = b[j - 1];
            const std::int32_t cost = (ai == bj) ? 0 : 1;
            std::int32_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
            // The i > 1 test also keeps `before` from being read while it is still uninitialised.
            // For "ca" against "ac", cell (2, 2) would be 2 by the ordinary terms, but before[0] +
            // 1 gives 1.
            if (i > 1 && j > 1 && ai == b[j - 2] && a[i - 2] == bj) v = std::min(v, before[j - 2] + 1);
            cur[j] = v;
        }
        // The rows rotate by pointer: the oldest becomes the scratch row, and the cells a later
        // row reads are overwritten first.
        std::int32_t* spare = before;
        before = prev;
        prev = cur;
        cur = spare;
    }
    return prev[m];
}

template <class C>
double similarity_core(const C* a, std::size_t n, const C* b, std::size_t m) {
    // The 1 keeps the divisor above zero for empty input. For "ca" against "ac" the distance is 1
    // and the longest length 2, so the ratio is 0.5.
    const double longest = static_cast<double>(std::max<std::size_t>({n, m, 1}));
    // 1 - Levenshtein/L never exceeds 1 - alignment/L (the alignment distance is never larger), so the larger of
    // the two terms is the alignment one.
    const double aligned = 1.0 - static_cast<double>(osa_core(a, n, b, m)) / longest;
    return std::max(0.0, aligned);
}

using CodePoints = SmallBuffer<char32_t>;

// Appends without clearing, so `out` must arrive empty.
void decode_to(std::string_view text, CodePoints& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        out.push_back(step.valid ? step.cp : REPLACEMENT_CHARACTER);
        i += step.length;
    }
}

// Runs `fn` over the code points of both texts: bytes when both are ASCII, decoded code points otherwise.
template <class Fn>
auto over_code_points(std::string_view a, std::string_view b, Fn&& fn) {
    // One template type serves both pointers, so a single non-ASCII text makes both be decoded.
    // For ASCII a byte equals its code point, so the results agree.
    if (is_ascii(a) && is_ascii(b)) {
        return fn(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                  reinterpret_cast<const unsigned char*>(b.data()), b.size());
    }
    // Each decoding step consumes at least one byte, so the byte length is an upper bound on the
    // number of code points.
    CodePoints ca(a.size());
    CodePoints cb(b.size());
    decode_to(a, ca);
    decode_to(b, cb);
    return fn(ca.data(), ca.size(), cb.data(), cb.size());
}

}  // namespace

std::int64_t simple_levenshtein(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    return over_code_points(a, b, [](auto* x, std::size_t n, auto* y, std::size_t m) {
        return levenshtein_core(x, n, y, m);
    });
}

std::int64_t simple_levenshtein(std::u32string_view a, std::u32string_view b) {
    if (a == b) return 0;
    return levenshtein_core(a.data(), a.size(), b.data(), b.size());
}

std::int64_t damerau_levenshtein(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    return over_code_points(a, b, [](auto* x, std::size_t n, auto* y, std::size_t m) {
        return osa_core(x, n, y, m);
    });
}

std::int64_t damerau_levenshtein(std::u32string_view a, std::u32string_view b) {
    if (a == b) return 0;
    return osa_core(a.data(), a.size(), b.data(), b.size());
}

double similarity_ratio(std::string_view a, std::string_view b) {
    if (a == b) return 1.0;
    return over_code_points(a, b, [](auto* x, std::size_t n, auto* y, std::size_t m) {
        return similarity_core(x, n, y, m);
    });
}

double similarity_ratio(std::u32string_view a, std::u32string_view b) {
    if (a == b) return 1.0;
    return similarity_core(a.data(), a.size(), b.data(), b.size());
}

int bounded_damerau_levenshtein(std::u32string_view text_a, std::u32string_view text_b, int bound) {
    const char32_t* a = text_a.data();
    const char32_t* b = text_b.data();
    std::size_t n_size = text_a.size();
    std::size_t m_size = text_b.size();
    drop_common_ends(a, n_size, b, m_size);
    int n = static_cast<int>(n_size);
    int m = static_cast<int>(m_size);
    // The distance is symmetric, so the shorter text can take the rows; n <= m holds from here on.
    if (n > m) {
        std::swap(a, b);
        std::swap(n, m);
    }
    // Each surplus code point needs an insertion. "maison" against "mais" with bound 1 is trimmed
    // to lengths 2 and 0, so the answer is 2, bound + 1.
    if (m - n > bound) return bound + 1;
    if (n == 0) return m;
    const int inf = bound + 1;
    constexpr int STACK = 96;
    std::array<int, 3 * STACK> stack_rows;
    std::vector<int> heap_rows;
    int* rows = stack_rows.data();
    if (m + 1 > STACK) {
        heap_rows.resize(3 * static_cast<std::size_t>(m + 1));
        rows = heap_rows.data();
    }
    const int width = std::max(STACK, m + 1);
    int* before = rows;             // row i - 2
    int* previous = rows + width;   // row i - 1
    int* current = rows + 2 * width;
    for (int j = 0; j <= m; ++j) previous[j] = j <= bound ? j : inf;
    for (int i = 1; i <= n; ++i) {
        // A cell more than `bound` off the diagonal already costs more than `bound`. With bound 1,
        // row 3 covers columns 2 to 4 at most.
        const int low = std::max(1, i - bound);
        const int high = std::min(m, i + bound);
        // The cell left of the band is read as current[j - 1] by the first step below, so it must
        // hold a real cost or inf, not a leftover of a recycled row.
        current[low - 1] = low == 1 ? (i <= bound ? i : inf) : inf;
        int row_min = current[low - 1];
        const char32_t ca = a[i - 1];
        for (int j = low; j <= high; ++j) {
            const int cost = ca == b[j - 1] ? 0 : 1;
            int value = std::min(std::min(previous[j] + 1, current[j - 1] + 1), previous[j - 1] + cost);
            if (i > 1 && j > 1 && ca == b[j - 2] && a[i - 2] == b[j - 1]) value = std::min(value, before[j - 2] + 1);
            current[j] = value;
            row_min = std::min(row_min, value);
        }
        // The next row's band reaches one column further right and reads this cell as previous[j].
        if (high < m) current[high + 1] = inf;
        // Stopping is sound despite swaps that reach back two rows: a cell cheap enough to bring a
        // later row within the bound would have left a neighbour within it in this row.
        if (row_min > bound) return inf;
        int* recycled = before;
        before = previous;
        previous = current;
        current = recycled;
    }
    return std::min(previous[m], inf);
}

LetterCounts::LetterCounts(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        const char32_t c = step.valid ? step.cp : REPLACEMENT_CHARACTER;
        // Code points below 256 are counted by index; the rest are stored once per occurrence,
        // repeats included, so count() finds their number by scanning.
        if (c < small_.size()) {
            small_[c] += 1;
        } else {
            others_.push_back(c);
        }
        i += step.length;
        ++size_;
    }
}

std::int64_t LetterCounts::count(char32_t c) const {
    if (c < small_.size()) return small_[c];
    std::int64_t n = 0;
    for (const char32_t other : others_) n += other == c ? 1 : 0;
    return n;
}

double similarity_ratio_ceiling(const LetterCounts& text, std::string_view other) {
    std::array<std::int32_t, 256> seen{};
    std::vector<char32_t> seen_others;
    std::int64_t other_size = 0;
    std::int64_t common = 0;
    std::size_t i = 0;
    while (i < other.size()) {
        const Utf8Step step = utf8_next(other, i);
        const char32_t code_point = step.valid ? step.cp : REPLACEMENT_CHARACTER;
        i += step.length;
        ++other_size;
        std::int64_t used;
        if (code_point < seen.size()) {
            // `used` is how often this code point occurred earlier in `other`. It is common only
            // while the text still has an unused copy: "aab" against "abb" shares one a and one b,
            // so common is 2.
            used = seen[code_point]++;
        } else {
            used = std::count(seen_others.begin(), seen_others.end(), code_point);
            seen_others.push_back(code_point);
        }
        if (used < text.count(code_point)) ++common;
    }
    // A replacement settles one surplus letter on each side, so the larger surplus is the minimum,
    // not the sum. Swaps cost nothing here: "ca" and "ac" give a ceiling of 1.0 though their ratio
    // is 0.5.
    const std::int64_t distance = std::max(text.size() - common, other_size - common);
    const double longest = static_cast<double>(std::max<std::int64_t>({text.size(), other_size, 1}));
    return std::max(0.0, 1.0 - static_cast<double>(distance) / longest);
}

OsaMatcher::OsaMatcher(std::u32string_view text) : text_(text) {
    // Leaves parallel_ false, which sends distance() to the banded table. The masks have 64 bits,
    // and an empty text has no last position to shift to.
    if (text.size() > 64 || text.empty()) return;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // Bit i stands for position i: in "maisno", m has bit 0 and o bit 5, which is also last_.
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c < LATIN1_END) {
            latin1_[c] |= bit;
            continue;
        }
        std::size_t k = 0;
        while (k < others_ && other_[k].first != c) ++k;
        if (k == others_) other_[others_++] = {c, 0};
        other_[k].second |= bit;
    }
    last_ = std::uint64_t{1} << (text.size() - 1);
    parallel_ = true;
}

int OsaMatcher::distance(const char32_t* key, int n, int bound) const {
    const int m = static_cast<int>(text_.size());
    if (std::abs(n - m) > bound) return bound + 1;
    if (!parallel_) {
        return bounded_damerau_levenshtein(text_, std::u32string_view(key, static_cast<std::size_t>(n)), bound);
    }
    // vp and vn mark where the current table column rises or falls by one from one text position
    // to the next. For an empty key it rises everywhere, and its bottom cell, the score, is m.
    std::uint64_t vp = ~std::uint64_t{0};
    std::uint64_t vn = 0;
    std::uint64_t d0 = 0;
    std::uint64_t previous_match = 0;
    int score = m;
    for (int j = 0; j < n; ++j) {
        const std::uint64_t match = mask_of(key[j]);
        // Sets bit i when text[i - 1] and text[i] equal this key code point and the one before it,
        // in that order. The ~d0 term drops positions whose previous diagonal step was already
        // free.
        const std::uint64_t transposed = (((~d0) & match) << 1) & previous_match;
        // The addition carries a match upward through a run of rises. Bits above the text's length
        // need no masking, since carries and shifts only move upward and cannot reach last_.
        d0 = (((match & vp) + vp) ^ vp) | match | vn | transposed;
        std::uint64_t hp = vn | ~(d0 | vp);
        std::uint64_t hn = d0 & vp;
        // Only the bottom row's horizontal change matters. For "maisno" against "maison" the score
        // runs 6, 5, 4, 3, 2, 1, 1.
        score += (hp & last_) != 0 ? 1 : 0;
        score -= (hn & last_) != 0 ? 1 : 0;
        // Each remaining code point of the key lowers the score by at most one.
        if (score - (n - 1 - j) > bound) return bound + 1;
        // The 1 shifted in makes the top row grow with each key code point, so the whole key is
        // measured, not its best-matching part.
        hp = (hp << 1) | 1;
        hn <<= 1;
        vp = hn | ~(d0 | hp);
        vn = hp & d0;
        previous_match = match;
    }
    return score <= bound ? score : bound + 1;
}

}  // namespace morlisse
