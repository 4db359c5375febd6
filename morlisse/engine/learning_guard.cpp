// The guard's pair tests: surface variants, fixed replacements, forbidden variants, fragment and artifact detectors,
// the best lexicon target of a token and the toxic reason of a pair.
#include "morlisse/engine/learning_guard.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "morlisse/engine/detail/learning_guard_thresholds.hpp"
#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// ---- The thresholds of the pair tests ------------------------------------------------------------------------------
// (the rule by which a rare word gives way to a common one, and the counts of weak pairs, are shared with the gates
// and the prunes: learning_guard_thresholds.hpp)
namespace pair_test_bounds {

// A same-key surface variant keeps at least this many letters without its apostrophes and hyphens.
constexpr std::size_t SURFACE_VARIANT_MIN_LETTERS = 2;

// A dropped function prefix: the typed key begins with an elided stem or a function word, and what follows it (at
// least DROP_MIN_REST letters) reads like the replacement. An elided stem kept with its apostrophe needs a close rest;
// a fused one, or a function word glued on (in a key of GLUED_WORD_MIN_LENGTH letters), also a rest closer than the
// whole key by a margin; a leading "a" (in a key of GLUED_A_MIN_LENGTH letters) a very close rest.
constexpr std::size_t DROP_MIN_REST = 4;
constexpr double ELIDED_STEM_MIN_SIMILARITY = 0.86;
constexpr double FUSED_STEM_MIN_SIMILARITY = 0.88;
constexpr double FUSED_STEM_MIN_GAIN = 0.08;
constexpr std::size_t GLUED_WORD_MIN_LENGTH = 7;
constexpr double GLUED_WORD_MIN_SIMILARITY = 0.86;
constexpr double GLUED_WORD_MIN_GAIN = 0.1;
constexpr std::size_t GLUED_A_MIN_LENGTH = 5;
constexpr double GLUED_A_MIN_SIMILARITY = 0.9;
constexpr double GLUED_A_MIN_GAIN = 0.1;

// A subword artifact: a short word (at most SUBWORD_MAX_WORD_LENGTH letters) inside a long typed key (at least
// SUBWORD_MIN_TYPED_LENGTH), shorter by SUBWORD_MIN_LENGTH_GAP letters and far from it.
constexpr std::size_t SUBWORD_MIN_TYPED_LENGTH = 7;
constexpr std::size_t SUBWORD_MAX_WORD_LENGTH = 6;
constexpr std::int64_t SUBWORD_MIN_LENGTH_GAP = 4;
constexpr double SUBWORD_MAX_SIMILARITY = 0.6;  // below

// A fragment grown into a word: the typed key begins the replacement, which adds 1 to GROWTH_MAX_GAP letters.
constexpr std::size_t GROWTH_MIN_TYPED_LENGTH = 3;
constexpr std::size_t GROWTH_MIN_WORD_LENGTH = 4;
constexpr std::int64_t GROWTH_MAX_GAP = 4;

// A lexicon word cut back to its beginning: 1 to TRUNCATION_MAX_GAP letters less.
constexpr std::size_t TRUNCATION_MIN_TYPED_LENGTH = 5;
constexpr std::size_t TRUNCATION_MIN_WORD_LENGTH = 3;
constexpr std::int64_t TRUNCATION_MAX_GAP = 3;

// The beginning of longer words (a non-word that words continue) cut back by 1 to BACKOFF_MAX_GAP letters to a
// rare word of the lexicon.
constexpr std::size_t BACKOFF_MIN_TYPED_LENGTH = 4;
constexpr std::size_t BACKOFF_MIN_WORD_LENGTH = 3;
constexpr std::int64_t BACKOFF_MAX_GAP = 2;
constexpr double BACKOFF_MIN_CONTINUATION = 0.45;
constexpr double BACKOFF_MAX_WORD_SCORE = 0.26;

// Two inflections of one stem: keys of MORPHOLOGY_MIN_LENGTH letters, this alike, stems of MORPHOLOGY_MIN_STEM.
constexpr std::size_t MORPHOLOGY_MIN_LENGTH = 4;
constexpr double MORPHOLOGY_MIN_SIMILARITY = 0.74;
constexpr std::size_t MORPHOLOGY_MIN_STEM = 3;

// The best target of a token among its candidates: the similarity of the keys and the word score, weighted, and
// bonuses for an accented surface and for a surface of the token's own key; a token outside the lexicon takes its
// best candidate only from TARGET_MIN_SCORE.
constexpr double TARGET_SIMILARITY_WEIGHT = 0.72;
constexpr double TARGET_WORD_SCORE_WEIGHT = 0.28;
constexpr double TARGET_ACCENT_BONUS = 0.12;
constexpr double TARGET_SAME_KEY_BONUS = 0.18;
constexpr double TARGET_MIN_SCORE = 0.58;

// A typo between two lexicon words of one length: from guard_thresholds::SHORT_WORD_LENGTH to this many letters.
constexpr std::size_t VALID_TYPO_MAX_LENGTH = 10;

// A short lexicon word (at most BACK_DRIFT_MAX_TYPED_LENGTH letters) replaced by a close non-word that stands for it.
constexpr std::size_t BACK_DRIFT_MAX_TYPED_LENGTH = 4;
constexpr std::size_t BACK_DRIFT_MAX_WORD_LENGTH = 5;
constexpr double BACK_DRIFT_MIN_SIMILARITY = 0.6;

// The deep reasons: a replacement whose own best target is this close to it is a typo; a typed word whose best
// target is closer than the replacement (by TARGET_MISMATCH_MIN_LEAD, and at least TARGET_MISMATCH_MIN_SIMILARITY)
// and about as frequent (at least TARGET_MISMATCH_MIN_WORD_SCORE, at most TARGET_MISMATCH_SCORE_SLACK below) meant it.
constexpr double DEEP_REPLACEMENT_TYPO_MIN_SIMILARITY = 0.76;
constexpr double TARGET_MISMATCH_MIN_SIMILARITY = 0.72;
constexpr double TARGET_MISMATCH_MIN_LEAD = 0.08;
constexpr double TARGET_MISMATCH_MIN_WORD_SCORE = 0.2;
constexpr double TARGET_MISMATCH_SCORE_SLACK = 0.02;

// A far pair: a long typed key, many edits and little likeness.
constexpr std::size_t FAR_MIN_TYPED_LENGTH = 7;
constexpr std::int64_t FAR_MIN_EDITS = 5;
constexpr double FAR_MAX_SIMILARITY = 0.55;  // below

}  // namespace pair_test_bounds

// A token as the tests see it: cleaned, and its key in code points.
struct Side {
    std::string clean;
    std::string key;
    std::u32string k;
};

Side side_of(std::string_view token) {
    Side side;
    side.clean = safe_token_clean(token);
    side.key = normalized_token(side.clean);
    side.k = utf8_decode(side.key);
    return side;
}

std::u32string key_cps(std::string_view token) { return utf8_decode(normalized_token(token)); }

bool starts_with(std::u32string_view text, std::u32string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::int64_t length_gap(const std::u32string& longer, const std::u32string& shorter) {
    return static_cast<std::int64_t>(longer.size()) - static_cast<std::int64_t>(shorter.size());
}

std::u32string without_apostrophes(std::u32string_view key) {
    std::u32string out;
    out.reserve(key.size());
    for (char32_t c : key) {
        if (c != U'\'') out.push_back(c);
    }
    return out;
}

std::u32string without_joiners(std::u32string_view key) {
    std::u32string out;
    out.reserve(key.size());
    for (char32_t c : key) {
        if (c != U'\'' && c != U'-') out.push_back(c);
    }
    return out;
}

std::u32string ascii_cps(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// Function words whose dropped form glued to a noun the guard recognises, in the order they are tried.
constexpr std::array<std::string_view, 14> FUNCTION_WORD_PREFIXES{"le", "la", "les", "de", "des", "du", "un",
                                                                  "une", "ce", "se", "te", "me", "ne", "je"};

// Inflection endings, the empty one first.
constexpr std::array<std::string_view, 27> MORPHOLOGY_SUFFIXES{
    "",    "s",    "x",     "et",   "e",     "es",    "ent", "ons", "ez",  "er",   "ir",   "ira",   "irai", "iras",
    "irons", "irez", "iront", "ais", "ait", "aient", "ant", "era", "erai", "eras", "erons", "erez", "eront"};

bool is_vowel_or_h(char32_t c) {
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y' || c == U'h';
}

bool letters_only(std::u32string_view key) {
    return std::all_of(key.begin(), key.end(), [](char32_t c) { return is_letter(c); });
}

}  // namespace

LearningGuard::LearningGuard(std::shared_ptr<const LexiconStore> lexicon_store,
                             std::shared_ptr<LearnedCorrectionStore> learned_store)
    : lexicon(std::move(lexicon_store)), learned(std::move(learned_store)) {
    if (!lexicon || !learned) throw std::invalid_argument("LearningGuard needs a lexicon and a learned store");
}

// ---- Surface and fixed-replacement tests --------------------------------------------------------------------------

bool LearningGuard::is_safe_surface_variant(std::string_view source, std::string_view replacement) const {
    const std::string a = to_lower(normalize_apostrophes(safe_token_clean(source)));
    const std::string b = to_lower(normalize_apostrophes(safe_token_clean(replacement)));
    if (a.empty() || b.empty() || a == b) return false;
    const std::u32string ka = key_cps(a);
    const std::u32string kb = key_cps(b);
    if (ka.empty() || kb.empty() || ka == kb) {
        return without_joiners(ka).size() >= pair_test_bounds::SURFACE_VARIANT_MIN_LETTERS &&
               without_joiners(kb).size() >= pair_test_bounds::SURFACE_VARIANT_MIN_LETTERS;
    }
    const std::u32string sa = without_joiners(ka);
    return !sa.empty() && sa == without_joiners(kb);
}

bool LearningGuard::is_explicit_replacement_pair(std::string_view source, std::string_view replacement) const {
    const std::string a = safe_token_clean(source);
    const std::string b = safe_token_clean(replacement);
    if (auto fixed = lexicon->explicit_replacement(a); fixed && normalized_token(*fixed) == normalized_token(b)) {
        return true;
    }
    if (auto fixed = lexicon->explicit_replacement(b); fixed && normalized_token(*fixed) == normalized_token(a)) {
        return true;
    }
    return false;
}

bool LearningGuard::is_forbidden_apostrophe_variant(std::string_view source, std::string_view replacement) const {
    const std::u32string ka = key_cps(source);
    const std::u32string kb = key_cps(replacement);
    if (ka.empty() || kb.empty() || ka == kb) return false;
    if (without_apostrophes(ka) != without_apostrophes(kb)) return false;
    if (ka.find(U'\'') == std::u32string::npos && kb.find(U'\'') == std::u32string::npos) return false;
    return !is_explicit_replacement_pair(source, replacement);
}

bool LearningGuard::is_forbidden_prefix_drop_variant(std::string_view source, std::string_view replacement) const {
    return _looks_like_dropped_function_prefix(source, replacement);
}

bool LearningGuard::is_forbidden_fragment_backoff_variant(std::string_view source,
                                                          std::string_view replacement) const {
    return _looks_like_fragment_truncation(source, replacement) || _looks_like_live_prefix_backoff(source, replacement);
}

// ---- Dropped function prefix --------------------------------------------------------------------------------------

bool LearningGuard::_looks_like_dropped_function_prefix(std::string_view source, std::string_view replacement) {
    using namespace pair_test_bounds;
    const std::u32string ka = key_cps(source);
    const std::u32string kb = key_cps(replacement);
    if (ka.empty() || kb.empty()) return false;
    const double whole = similarity_ratio(ka, kb);

    // An elided stem kept with its apostrophe ("l'avion" for "avion").
    for (std::string_view stem : RECOGNIZED_APOSTROPHE_PREFIXES) {
        const std::u32string prefix = ascii_cps(stem) + U"'";
        if (!starts_with(ka, prefix) || ka.size() - prefix.size() < DROP_MIN_REST) continue;
        if (starts_with(kb, prefix)) return false;
        if (similarity_ratio(std::u32string_view(ka).substr(prefix.size()), kb) >= ELIDED_STEM_MIN_SIMILARITY) {
            return true;
        }
    }
    // An elided stem fused without its apostrophe ("lavion" for "avion").
    for (std::string_view stem : RECOGNIZED_APOSTROPHE_PREFIXES) {
        const std::u32string prefix = ascii_cps(stem);
        if (!starts_with(ka, prefix) || ka.size() - prefix.size() < DROP_MIN_REST) continue;
        const std::u32string_view rest = std::u32string_view(ka).substr(prefix.size());
        if (!is_vowel_or_h(rest.front())) continue;
        if (starts_with(kb, prefix)) return false;
        const double rest_similarity = similarity_ratio(rest, kb);
        if (rest_similarity >= FUSED_STEM_MIN_SIMILARITY && rest_similarity - whole >= FUSED_STEM_MIN_GAIN) return true;
    }
    // A function word glued to the next word ("lesamis" for "amis").
    for (std::string_view word : FUNCTION_WORD_PREFIXES) {
        const std::u32string prefix = ascii_cps(word);
        if (!starts_with(ka, prefix)) continue;
        if (ka.size() < GLUED_WORD_MIN_LENGTH || ka.size() - prefix.size() < DROP_MIN_REST) continue;
        if (starts_with(kb, prefix)) return false;
        const double rest_similarity = similarity_ratio(std::u32string_view(ka).substr(prefix.size()), kb);
        if (rest_similarity >= GLUED_WORD_MIN_SIMILARITY && rest_similarity - whole >= GLUED_WORD_MIN_GAIN) return true;
    }
    // A leading "a" (the verb or the preposition) glued on.
    if (ka.front() == U'a' && ka.size() >= GLUED_A_MIN_LENGTH && kb.front() != U'a') {
        const double rest_similarity = similarity_ratio(std::u32string_view(ka).substr(1), kb);
        if (rest_similarity >= GLUED_A_MIN_SIMILARITY && rest_similarity - whole >= GLUED_A_MIN_GAIN) return true;
    }
    return false;
}

// ---- Fragment and artifact detectors --------------------------------------------------------------------------------

bool LearningGuard::_looks_like_subword_artifact(std::string_view source, std::string_view replacement,
                                                 double similarity) {
    const std::u32string ka = key_cps(source);
    const std::u32string kb = key_cps(replacement);
    if (ka.empty() || kb.empty()) return false;
    using namespace pair_test_bounds;
    if (ka.size() < SUBWORD_MIN_TYPED_LENGTH || kb.size() > SUBWORD_MAX_WORD_LENGTH) return false;
    if (ka.find(kb) == std::u32string::npos) return false;
    return length_gap(ka, kb) >= SUBWORD_MIN_LENGTH_GAP && similarity < SUBWORD_MAX_SIMILARITY;
}

bool LearningGuard::_looks_like_fragment_growth(std::string_view source, std::string_view replacement) {
    const std::u32string ka = key_cps(source);
    const std::u32string kb = key_cps(replacement);
    if (ka.empty() || kb.empty() || ka == kb) return false;
    using namespace pair_test_bounds;
    if (ka.size() < GROWTH_MIN_TYPED_LENGTH || kb.size() < GROWTH_MIN_WORD_LENGTH) return false;
    const std::int64_t gap = length_gap(kb, ka);
    return gap >= 1 && gap <= GROWTH_MAX_GAP && starts_with(kb, ka);
}

bool LearningGuard::_looks_like_fragment_truncation(std::string_view source, std::string_view replacement) const {
    const Side a = side_of(source);
    const std::u32string kb = key_cps(replacement);
    if (a.k.empty() || kb.empty() || a.k == kb) return false;
    using namespace pair_test_bounds;
    if (a.k.size() < TRUNCATION_MIN_TYPED_LENGTH || kb.size() < TRUNCATION_MIN_WORD_LENGTH) return false;
    const std::int64_t gap = length_gap(a.k, kb);
    if (gap < 1 || gap > TRUNCATION_MAX_GAP || !starts_with(a.k, kb)) return false;
    if (!lexicon->contains(a.clean)) return false;
    return !is_explicit_replacement_pair(source, replacement);
}

bool LearningGuard::_looks_like_live_prefix_backoff(std::string_view source, std::string_view replacement) const {
    const Side a = side_of(source);
    const Side b = side_of(replacement);
    if (a.k.empty() || b.k.empty() || a.k == b.k) return false;
    using namespace pair_test_bounds;
    if (a.k.size() < BACKOFF_MIN_TYPED_LENGTH || b.k.size() < BACKOFF_MIN_WORD_LENGTH) return false;
    const std::int64_t gap = length_gap(a.k, b.k);
    if (gap < 1 || gap > BACKOFF_MAX_GAP || !starts_with(a.k, b.k)) return false;
    if (lexicon->contains(a.clean) || !lexicon->contains(b.clean)) return false;
    if (is_explicit_replacement_pair(source, replacement)) return false;
    return lexicon->continuation_score(a.clean) >= BACKOFF_MIN_CONTINUATION &&
           lexicon->word_score(b.clean) <= BACKOFF_MAX_WORD_SCORE;
}

// ---- Morphological variant -------------------------------------------------------------------------------------------

bool LearningGuard::_looks_like_morphological_variant(std::string_view source, std::string_view replacement) {
    const std::string ka = normalized_token(source);
    const std::string kb = normalized_token(replacement);
    if (ka.empty() || kb.empty() || ka == kb) return false;
    const std::u32string a = utf8_decode(ka);
    const std::u32string b = utf8_decode(kb);
    using namespace pair_test_bounds;
    if (std::min(a.size(), b.size()) < MORPHOLOGY_MIN_LENGTH) return false;
    if (a.find(U'\'') != std::u32string::npos || b.find(U'\'') != std::u32string::npos) return false;
    if (!letters_only(a) || !letters_only(b)) return false;
    if (similarity_ratio(a, b) < MORPHOLOGY_MIN_SIMILARITY) return false;

    // (stem, suffix index) of every ending the key carries, keeping stems of MORPHOLOGY_MIN_STEM characters.
    auto splits = [](const std::u32string& key) {
        std::vector<std::pair<std::u32string_view, std::size_t>> out;
        for (std::size_t i = 0; i < MORPHOLOGY_SUFFIXES.size(); ++i) {
            const std::u32string suffix = ascii_cps(MORPHOLOGY_SUFFIXES[i]);
            if (key.size() < suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            const std::size_t stem_length = key.size() - suffix.size();
            if (stem_length >= MORPHOLOGY_MIN_STEM) {
                out.emplace_back(std::u32string_view(key).substr(0, stem_length), i);
            }
        }
        return out;
    };
    const auto splits_a = splits(a);
    const auto splits_b = splits(b);
    for (const auto& [stem_a, suffix_a] : splits_a) {
        for (const auto& [stem_b, suffix_b] : splits_b) {
            if (stem_a == stem_b && MORPHOLOGY_SUFFIXES[suffix_a] != MORPHOLOGY_SUFFIXES[suffix_b]) return true;
        }
    }
    return false;
}

// ---- Best lexicon target ----------------------------------------------------------------------------------------------

std::optional<std::string> LearningGuard::_best_lexicon_target(std::string_view token) const {
    return best_target_with(token, nullptr);
}

std::optional<std::string> LearningGuard::best_target_with(std::string_view token, TargetMemo* memo) const {
    std::string clean = safe_token_clean(token);
    if (memo == nullptr) return compute_best_target(clean);
    if (auto found = memo->find(clean); found != memo->end()) return found->second;
    std::optional<std::string> target = compute_best_target(clean);
    memo->emplace(std::move(clean), target);
    return target;
}

std::optional<std::string> LearningGuard::compute_best_target(const std::string& clean) const {
    using namespace pair_test_bounds;
    using namespace guard_thresholds;
    if (clean.empty()) return std::nullopt;
    std::optional<std::string> current;
    std::string current_key;
    double current_score = 0.0;
    if (lexicon->contains(clean)) {
        current = lexicon->canonical(clean);
        current_key = normalized_token(*current);
        current_score = lexicon->word_score(clean);
    }
    if (auto fixed = lexicon->explicit_replacement(clean)) return fixed;
    // A lexicon word scoring above this keeps its own surface whatever the candidates are: spare their generation.
    if (current && current_score > KEEPS_ITS_OWN_SURFACE_ABOVE) return current;
    const std::string key = normalized_token(clean);
    if (key.empty()) return std::nullopt;
    const std::u32string k = utf8_decode(key);
    const std::string lower = to_lower(clean);

    std::optional<std::string> best;
    std::u32string best_key;
    double best_score = 0.0;
    for (const std::string& candidate : lexicon->candidate_terms(clean, true, true)) {
        std::string surface = safe_token_clean(candidate);
        const std::string candidate_key = normalized_token(surface);
        if (candidate_key.empty()) continue;
        if (_looks_like_dropped_function_prefix(clean, surface)) continue;
        if (current && current_key == candidate_key) continue;
        if (candidate_key == key && surface == lower) continue;
        const std::u32string ck = utf8_decode(candidate_key);
        double score = TARGET_SIMILARITY_WEIGHT * similarity_ratio(k, ck) +
                       TARGET_WORD_SCORE_WEIGHT * lexicon->word_score(surface);
        if (strip_accents(surface) != surface) score += TARGET_ACCENT_BONUS;
        if (candidate_key == key) score += TARGET_SAME_KEY_BONUS;
        if (!best || score > best_score) {
            best = std::move(surface);
            best_key = ck;
            best_score = score;
        }
    }

    if (current) {
        if (!best) return current;
        const double w = lexicon->word_score(*best);
        const double z = similarity_ratio(k, best_key);
        if (k.size() == SHORT_WORD_LENGTH && gives_way_by_difference(SHORT_WORD_GIVES_WAY, current_score, w, z)) {
            return best;
        }
        if (gives_way_by_sum(WORD_GIVES_WAY, current_score, w, z)) return best;
        return current;
    }
    if (best && best_score >= TARGET_MIN_SCORE) return best;
    return std::nullopt;
}

std::optional<std::string> LearningGuard::same_key_better_surface(std::string_view surface, TargetMemo* memo) const {
    const std::string clean = safe_token_clean(surface);
    if (clean.empty()) return std::nullopt;
    std::optional<std::string> target;
    if (auto fixed = lexicon->explicit_replacement(clean)) {
        target = std::move(fixed);
    } else if (clean == surface && lexicon->contains(clean) && lexicon->canonical(clean) == clean) {
        // A lexicon word's target is either its own surface or a candidate of another key (candidates of its own
        // key are passed over): neither rewrites it, so its candidates need not be generated.
        return std::nullopt;
    } else {
        target = best_target_with(clean, memo);
    }
    if (!target) return std::nullopt;
    std::string better = safe_token_clean(*target);
    if (better.empty() || better == surface || normalized_token(better) != normalized_token(surface)) {
        return std::nullopt;
    }
    return better;
}

// ---- Typo relations between lexicon words -----------------------------------------------------------------------------

bool LearningGuard::_looks_like_valid_word_typo_correction(std::string_view source,
                                                           std::string_view replacement) const {
    return valid_word_typo_correction_with(source, replacement, nullptr);
}

bool LearningGuard::valid_word_typo_correction_with(std::string_view source, std::string_view replacement,
                                                    TargetMemo* memo) const {
    using namespace guard_thresholds;
    const Side a = side_of(source);
    const Side b = side_of(replacement);
    if (a.clean.empty() || b.clean.empty()) return false;
    if (!lexicon->contains(a.clean) || !lexicon->contains(b.clean)) return false;
    if (a.k.empty() || b.k.empty() || a.k == b.k) return false;
    if (a.k.size() != b.k.size() || a.k.size() < SHORT_WORD_LENGTH ||
        a.k.size() > pair_test_bounds::VALID_TYPO_MAX_LENGTH) {
        return false;
    }
    const double sa = lexicon->word_score(a.clean);
    const double sb = lexicon->word_score(b.clean);
    const double z = similarity_ratio(a.k, b.k);
    auto target_is_b = [&] {
        const std::optional<std::string> target = best_target_with(a.clean, memo);
        return target && normalized_token(*target) == b.key;
    };
    const GiveWayBounds& bounds = a.k.size() == SHORT_WORD_LENGTH ? SHORT_WORD_GIVES_WAY : WORD_GIVES_WAY;
    return gives_way_by_difference(bounds, sa, sb, z) && target_is_b();
}

bool LearningGuard::_looks_like_short_valid_to_invalid_back_drift(std::string_view source,
                                                                  std::string_view replacement) const {
    return short_back_drift_with(source, replacement, nullptr);
}

bool LearningGuard::short_back_drift_with(std::string_view source, std::string_view replacement,
                                          TargetMemo* memo) const {
    const Side a = side_of(source);
    const Side b = side_of(replacement);
    if (a.clean.empty() || b.clean.empty()) return false;
    if (a.k.empty() || b.k.empty() || a.k == b.k) return false;
    using namespace pair_test_bounds;
    if (a.k.size() > BACK_DRIFT_MAX_TYPED_LENGTH || b.k.size() > BACK_DRIFT_MAX_WORD_LENGTH) return false;
    if (similarity_ratio(a.k, b.k) < BACK_DRIFT_MIN_SIMILARITY) return false;
    if (!lexicon->contains(a.clean) || lexicon->contains(b.clean)) return false;
    const std::optional<std::string> target = best_target_with(b.clean, memo);
    if (!target || normalized_token(*target) != a.key) return false;
    return !is_explicit_replacement_pair(a.clean, b.clean) && !is_safe_surface_variant(a.clean, b.clean);
}

// ---- Toxic reason -------------------------------------------------------------------------------------------------------

std::optional<ToxicReason> LearningGuard::toxic_reason(std::string_view source, std::string_view replacement,
                                                       const ToxicReasonOptions& options) const {
    return toxic_reason_with(source, replacement, options, nullptr);
}

std::optional<std::string_view> LearningGuard::toxic_pair_reason(std::string_view source,
                                                                 std::string_view replacement,
                                                                 const ToxicReasonOptions& options) const {
    const std::optional<ToxicReason> reason = toxic_reason(source, replacement, options);
    if (!reason) return std::nullopt;
    return toxic_reason_text(*reason);
}

std::optional<ToxicReason> LearningGuard::toxic_reason_with(std::string_view source, std::string_view replacement,
                                                            const ToxicReasonOptions& options,
                                                            TargetMemo* memo) const {
    using namespace pair_test_bounds;
    using namespace guard_thresholds;
    const Side a = side_of(source);
    const Side b = side_of(replacement);
    if (a.clean.empty() || b.clean.empty() || a.k.empty() || b.k.empty()) return std::nullopt;
    const double n = options.item != nullptr ? options.item->count : 0.0;

    if (a.k == b.k) {
        if (is_safe_surface_variant(a.clean, b.clean) || is_explicit_replacement_pair(a.clean, b.clean)) {
            return std::nullopt;
        }
        return ToxicReason::identity_pair;
    }
    for (const auto& [from, to] : HIGH_RISK_GRAMMAR_CONFUSIONS) {
        if (a.key == from && b.key == to) return ToxicReason::grammar_confusion;
    }
    if (is_forbidden_apostrophe_variant(a.clean, b.clean)) return ToxicReason::apostrophe;
    if (_looks_like_morphological_variant(a.clean, b.clean)) return ToxicReason::morphology_loop;
    if (_looks_like_fragment_truncation(a.clean, b.clean)) return ToxicReason::fragment_truncation;
    if (_looks_like_live_prefix_backoff(a.clean, b.clean)) return ToxicReason::live_prefix_backoff;
    if (_looks_like_dropped_function_prefix(a.clean, b.clean)) return ToxicReason::artifact_prefix_drop;

    const bool a_valid = lexicon->contains(a.clean);
    const bool b_valid = lexicon->contains(b.clean);
    const double similarity = similarity_ratio(a.k, b.k);
    const std::int64_t distance = simple_levenshtein(a.k, b.k);
    if (a_valid && b_valid && !is_explicit_replacement_pair(a.clean, b.clean) &&
        !is_safe_surface_variant(a.clean, b.clean) && !valid_word_typo_correction_with(a.clean, b.clean, memo)) {
        const double sa = lexicon->word_score(a.clean);
        const double sb = lexicon->word_score(b.clean);
        if (distance <= FEW_EDITS && gives_way_by_sum(RARER_WORD_GIVES_WAY_IN_FEW_EDITS, sa, sb, similarity)) {
            const std::optional<std::string> target = best_target_with(a.clean, memo);
            if (target && normalized_token(*target) == b.key) return std::nullopt;
        }
        return ToxicReason::valid_word_drift;
    }
    if (short_back_drift_with(a.clean, b.clean, memo)) return ToxicReason::valid_to_typo_drift;

    if (options.deep) {
        if (_looks_like_fragment_growth(a.clean, b.clean) && n <= WEAK_PAIR_MAX_COUNT) {
            return ToxicReason::fragment_growth;
        }
        if (!b_valid) {
            const std::optional<std::string> tb = best_target_with(b.clean, memo);
            if (tb) {
                const std::string tb_key = normalized_token(*tb);
                if (!tb_key.empty() && tb_key != b.key &&
                    similarity_ratio(b.key, tb_key) >= DEEP_REPLACEMENT_TYPO_MIN_SIMILARITY) {
                    return ToxicReason::artifact_replacement_typo;
                }
            }
        }
        if (!a_valid && n <= WEAK_PAIR_MAX_COUNT) {
            const std::optional<std::string> ta = best_target_with(a.clean, memo);
            if (ta) {
                const std::string ta_key = normalized_token(*ta);
                if (!ta_key.empty() && ta_key != b.key) {
                    // An accent-only fix of the typed word was due, not this replacement.
                    if (ta_key == a.key) return ToxicReason::target_mismatch;
                    const double target_similarity = similarity_ratio(a.key, ta_key);
                    const double b_score = b_valid ? lexicon->word_score(b.clean) : 0.0;
                    if (target_similarity >=
                            std::max(TARGET_MISMATCH_MIN_SIMILARITY, similarity + TARGET_MISMATCH_MIN_LEAD) &&
                        lexicon->word_score(*ta) >=
                            std::max(TARGET_MISMATCH_MIN_WORD_SCORE, b_score - TARGET_MISMATCH_SCORE_SLACK)) {
                        return ToxicReason::target_mismatch;
                    }
                }
            }
        }
    }
    if (_looks_like_subword_artifact(a.clean, b.clean, similarity) && n <= WEAK_PAIR_MAX_COUNT) {
        return ToxicReason::artifact_subword;
    }
    if (a.k.size() >= FAR_MIN_TYPED_LENGTH && distance >= FAR_MIN_EDITS && similarity < FAR_MAX_SIMILARITY &&
        n <= FAR_PAIR_MAX_COUNT) {
        return ToxicReason::artifact_far;
    }
    return std::nullopt;
}

}  // namespace morlisse
