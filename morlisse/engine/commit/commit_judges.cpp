// The commit's judges: what a word-boundary commit may change of what the user typed without asking.
#include "morlisse/engine/commit/commit_judges.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/word_pieces.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/language_context.hpp"
#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// Characters that glue a word to code: file names, options, identifiers, addresses, numbers.
bool code_character(char32_t c) {
    if (c >= U'0' && c <= U'9') return true;
    static constexpr std::u32string_view CODE = U"_/\\.$@=~%#+*<>|&^`[]";
    return CODE.find(c) != std::u32string_view::npos;
}

// Characters after which a new sentence begins.
bool sentence_end(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'…'; }

// Marks that open a quotation or a parenthesis: a sentence may begin right after them.
bool opening_mark(char32_t c) {
    static constexpr std::u32string_view OPENING = U"«“\"({‹‘";
    return OPENING.find(c) != std::u32string_view::npos;
}

// The last character before a word that is not white space opens a quotation or a parenthesis.
bool after_opening_mark(std::string_view before) {
    std::size_t end = before.size();
    while (end > 0) {
        const Utf8BackStep step = utf8_step_back(before, end);
        if (!step.valid) return false;
        if (!is_white_space(step.cp)) return opening_mark(step.cp);
        end = step.start;
    }
    return false;
}

// The titles written before a name, with or without their dot (M. Guerin, Mme Lefebvre, Dr Payet).
bool title_abbreviation(std::string_view word) {
    static constexpr std::string_view TITLES[] = {"M", "Mme", "Mlle", "Dr", "Pr", "Me"};
    return std::find(std::begin(TITLES), std::end(TITLES), word) != std::end(TITLES);
}

// The days of the week as they are abbreviated before a dot (lun. 12 mai, mer. midi).
bool day_abbreviation(std::string_view word) {
    static constexpr std::string_view DAYS[] = {"lun", "mar", "mer", "jeu", "ven", "sam", "dim"};
    return std::find(std::begin(DAYS), std::end(DAYS), word) != std::end(DAYS);
}

// The text up to byte `end` ends with a title abbreviation standing as a word of its own.
bool ends_with_title(std::string_view text, std::size_t end) {
    std::size_t start = end;
    const auto ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    while (start > 0 && ascii_letter(text[start - 1])) --start;
    if (start > 0) {
        const Utf8BackStep before = utf8_step_back(text, start);
        if (!before.valid || !(is_white_space(before.cp) || opening_mark(before.cp))) return false;
    }
    return title_abbreviation(text.substr(start, end - start));
}

// The text of the sentence a word begins, up to that word: what follows the last mark that ends a sentence before
// white space (".", "!", "?", "…"; the dot of a title abbreviation ends none), or the last line break. A mark glued
// to the next letter ends no sentence (gpl-3.0.html).
std::string_view sentence_so_far(std::string_view before) {
    std::size_t end = before.size();
    bool white_after = true;
    while (end > 0) {
        const Utf8BackStep step = utf8_step_back(before, end);
        if (!step.valid) break;
        if (step.cp == U'\n' || step.cp == U'\r') return before.substr(end);
        if (white_after && sentence_end(step.cp) && !(step.cp == U'.' && ends_with_title(before, step.start))) {
            return before.substr(end);
        }
        white_after = is_white_space(step.cp) || opening_mark(step.cp);
        end = step.start;
    }
    return before;
}

// Whether the text before a word leaves it inside a sentence: the last character that is neither white space nor an
// opening mark is no sentence end, and no line break comes after it. The start of the text starts a sentence. The
// dot of a title abbreviation ends no sentence: the name after it stands inside its sentence.
bool inside_sentence(std::string_view before) {
    std::size_t end = before.size();
    while (end > 0) {
        const Utf8BackStep step = utf8_step_back(before, end);
        if (!step.valid) return true;
        if (step.cp == U'\n' || step.cp == U'\r') return false;
        if (!is_white_space(step.cp) && !opening_mark(step.cp)) {
            return !sentence_end(step.cp) || (step.cp == U'.' && ends_with_title(before, step.start));
        }
        end = step.start;
    }
    return false;
}

// The words before a typed word that are read for the language of its sentence.
constexpr std::size_t WORDS_BEFORE_READ = 3;

// How much more frequent (in Zipf points: ten times) a correction must be than another word just as close to what was
// typed, for the typing error to be taken as its.
constexpr double AMBIGUITY_ZIPF_MARGIN = 1.0;
// How much likelier (in Zipf points, the error's cost taken off) a word one common slip away must be than a reading
// that changes accents alone, for the accents to be a guess.
constexpr double ACCENT_RIVAL_ZIPF_MARGIN = 0.6;
// The same for the present or participle form of a correction that also changes letters.
constexpr double ALTERNATE_ZIPF_MARGIN = 0.5;

// How much more likely (in Zipf points, the error's cost taken off) a word of the dictionary one typing error away
// must be than a token only the word list holds, for that token to be taken as its misspelling.
constexpr double MISSPELLING_ZIPF_MARGIN = 1.0;
// What any error of a token's letters costs its likelihood at least, in Zipf points.
constexpr double MIN_SLIP_ZIPF_COST = 0.5;
// How much more frequent the accented twin of a token the list holds must be, for the token to be its misspelling
// (tres: très, chaine: chaîne; not git: gît).
constexpr double ACCENT_TWIN_ZIPF_MARGIN = 0.5;
// The longest token read as a command's name where it opens a sentence in lower case (chattr, crontab, useradd).
constexpr std::int64_t COMMAND_NAME_MAX_LETTERS = 8;
// What a word the user taught for the token counts as: as likely as the likeliest misspelling evidence.
constexpr double MISSPELLING_TAUGHT_ZIPF = 4.0;
// How much more frequent the word after the elision must be than a token the list holds without its apostrophe, for
// the token to be that elided word with its apostrophe lost (quil 3.5: il 6.9; jaime 3.5: aime 5.1).
constexpr double LOST_APOSTROPHE_ZIPF_MARGIN = 1.0;

// Whether a word read as `readings` may follow the elided particle `stem` (qu, n, l, j, d, c): qu' a subject, a
// determiner, a pronoun or a verb (qu'il, qu'un, qu'est); n' a verb or y, en (n'est, n'y); j' a verb of the first
// person or y, en (j'aime, j'y); l' a noun, an adjective, a verb or y, en (l'heure, l'a); d' a noun, an adjective, a
// determiner, an adverb, a pronoun or an infinitive (d'un, d'ailleurs, d'avoir); c' a form of être or en (c'était,
// c'en). The dictionary takes any word after any particle (c'ont, d'il), so the word's class decides.
bool fits_after_elision(std::string_view stem, const std::vector<WordReading>& readings) {
    using namespace word_class;
    return std::any_of(readings.begin(), readings.end(), [&](const WordReading& reading) {
        const bool finite = reading.is(VERB) && reading.verb_form == VerbForm::finite;
        const bool y_or_en = reading.is(OBJECT_PRONOUN);
        if (stem == "qu") return finite || reading.is(SUBJECT_PRONOUN | DETERMINER | PRONOUN | OBJECT_PRONOUN | PREPOSITION);
        if (stem == "n") return finite || y_or_en;
        if (stem == "j") return (finite && (reading.persons & verb_person::FIRST_SINGULAR) != 0) || y_or_en;
        if (stem == "l") return finite || y_or_en || reading.is(NOUN | ADJECTIVE);
        if (stem == "d") {
            return reading.is(NOUN | ADJECTIVE | DETERMINER | ADVERB | PRONOUN | OBJECT_PRONOUN | NUMBER) ||
                   (reading.is(VERB) && reading.verb_form == VerbForm::infinitive);
        }
        if (stem == "c") return (reading.is(VERB) && reading.lemma == "être") || (y_or_en && reading.lemma == "en");
        return false;
    });
}

bool any_reading(const std::vector<WordReading>& readings, std::uint32_t class_bits) {
    return std::any_of(readings.begin(), readings.end(), [&](const WordReading& r) { return r.is(class_bits); });
}

// Whether a clause may begin after the word before a pronoun (`before`, the word before that `third`): at the start
// of a phrase, and after a conjunction that is no preposition (et, si, quand), unless a verb comes before that
// conjunction, of which the pronoun may then be an object (peut donc vous aider); "que" opens a clause after a verb
// too (pense que vous).
bool clause_may_begin(std::string_view before, std::string_view third, const WordClasses& classes) {
    if (before.empty()) return true;
    const std::vector<WordReading> readings = classes.readings(to_lower(before));
    if (!any_reading(readings, word_class::CONJUNCTION) || any_reading(readings, word_class::PREPOSITION)) {
        return false;
    }
    if (any_reading(readings, word_class::PRONOUN) || third.empty()) return true;
    return !any_reading(classes.readings(to_lower(third)), word_class::VERB);
}

// The word stands right after the subject pronoun of its clause, white space alone between them (et vous, ausis:
// the comma ends the phrase). "je", "il", "on", "ils" and an elided pronoun (qu'elle) are subjects wherever they
// stand; a pronoun that is also an object, a stressed pronoun or another word (nous, vous, elle, elles; tu, the
// participle of taire) only where a clause may begin: not after a preposition or a verb (pour elle, peut vous aider,
// s'est tu).
bool stands_after_subject_pronoun(const TypedWordContext& context, const WordClasses& classes) {
    const std::string pronoun = to_lower(context.phrase_before.previous);
    if (pronoun.empty() || context.word_right_before.empty()) return false;
    const std::vector<WordReading> readings = classes.readings(pronoun);
    if (!is_personal_subject_pronoun(readings)) return false;
    if (is_subject_pronoun_alone(readings) || pronoun.find('\'') != std::string::npos) return true;
    return clause_may_begin(context.phrase_before.before_previous, context.phrase_before.third_previous, classes);
}

bool apposition_to_stressed_pronoun(const TypedWordContext& context, std::string_view word) {
    const auto in = [](const auto& set, std::string_view key) {
        return std::find(set.begin(), set.end(), key) != set.end();
    };
    return in(STRESSED_SUBJECT_PRONOUNS, to_lower(context.phrase_before.previous)) &&
           in(APPOSITIONS_TO_STRESSED_PRONOUNS, normalized_token(word));
}

// Pronouns that follow a determiner all the same (la plupart): the dictionary reads them as the pronouns that never
// do (ceux, chacun), with the same classes.
constexpr std::array<std::string_view, 1> PRONOUNS_AFTER_DETERMINER{"plupart"};

std::size_t count_marks(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c == '-' || c == '\''; }));
}

// The typed word with one of its doubled letters typed once (basee: base, spécifiéés: spécifiés).
std::vector<std::string> undoubled_readings(std::string_view typed) {
    const std::u32string letters = utf8_decode(typed);
    std::vector<std::string> readings;
    for (std::size_t i = 1; i < letters.size(); ++i) {
        if (letters[i] != letters[i - 1] || (i >= 2 && letters[i] == letters[i - 2])) continue;
        std::u32string reading = letters;
        reading.erase(i, 1);
        readings.push_back(utf8_encode(reading));
    }
    return readings;
}

// The other words a typed token may stand for, weighed against a correction `written` one by one
// (CommitJudges::choose_correction): the rivals about as likely, the closest of them (the typed letters with accents
// or an apostrophe alone changed), and a far likelier word one common slip away from an accent-only reading.
class RivalWeighing {
public:
    RivalWeighing(const LexiconStore& lexicon, const WordClasses* word_classes, std::string typed, std::string written)
        : lexicon_(lexicon),
          word_classes_(word_classes),
          typed_(std::move(typed)),
          written_(std::move(written)),
          distance_(typing_distance(typed_, written_)),
          typed_key_(to_lower(typed_)),
          written_key_(to_lower(written_)),
          written_likelihood_(likelihood(written_)) {}

    // Weighs the restored elision, the token's own written form, the analysis' candidates and, beside a reading that
    // only changes accents, the token with a doubled letter typed once.
    void weigh_readings(const Decision& decision, const std::optional<std::string>& restored) {
        if (restored) weigh(*restored);
        if (auto variant = lexicon_.attested_surface_variant(typed_)) weigh(*variant);
        for (const CandidateScore& entry : decision.candidates) weigh(entry.candidate);
        // A letter typed twice is among the commonest slips: beside a reading that only changes accents, the word
        // without it is weighed though the analysis may not offer it (basee: base as much as basée).
        if (distance_ == 0) {
            for (const std::string& reading : undoubled_readings(typed_key_)) weigh(reading);
        }
    }

    // What the weighing leaves of the correction, once the present or participle alternate of `written` is weighed
    // too.
    CorrectionChoice verdict() {
        using Verdict = CorrectionChoice::Verdict;
        if (likelier_) return {Verdict::closer, *likelier_};
        // Only accents or an apostrophe are missing from the typed word, and one word alone has them (not détecte
        // and détecté both).
        if (closest_.size() == 1 && !is_word(present_participle_alternate(closest_.front()))) {
            return {Verdict::closer, closest_.front()};
        }
        if (std::optional<CorrectionChoice> decided = weigh_alternate()) return *decided;
        if (rivals_.empty()) return {};
        return {Verdict::ambiguous, {}};
    }

private:
    // An explanation is as likely as its word is frequent and its error common (see typing_error_cost).
    double likelihood(std::string_view candidate) const {
        return lexicon_.rarest_word_zipf(candidate) - typing_error_cost(typed_, candidate);
    }

    bool listed_words(const std::string& candidate) const {
        for (const std::string& word : split_ws(candidate)) {
            // Elided forms are no words of the list ("s'arrêtera"): the word after the elision is.
            if (!lexicon_.listed_word_zipf(word) || (word_classes_ && !word_classes_->knows(word))) return false;
        }
        return true;
    }

    // Elided forms count as words here too (l'assigne rivals l'assigné).
    bool is_word(const std::string& text) const { return !text.empty() && listed_words(text); }

    void weigh(std::string_view candidate_text, double margin = AMBIGUITY_ZIPF_MARGIN) {
        const std::string candidate = safe_token_clean(candidate_text);
        const std::string key = to_lower(candidate);
        if (key.empty() || key == written_key_ || key == typed_key_) return;
        if (std::find(rivals_.begin(), rivals_.end(), key) != rivals_.end()) return;
        const std::int64_t rival_distance = typing_distance(typed_, candidate);
        if (rival_distance > distance_) {
            if (distance_ == 0 && rival_distance == 1) weigh_beside_accents(candidate, key);
            return;
        }
        if (!listed_words(candidate)) return;
        // A far less likely word is no real rival: the error is then most likely that of the likelier word. A closer
        // word gives way so only to a common slip.
        const bool far_less_likely = likelihood(candidate) + margin < written_likelihood_;
        if (far_less_likely && (rival_distance == distance_ || common_typing_error(typing_error(typed_, written_)))) {
            return;
        }
        if (rival_distance == 0 && distance_ > 0) closest_.push_back(candidate);
        rivals_.push_back(key);
    }

    // Beside a reading that only changes accents, a word one common slip away (a letter dropped, doubled, swapped or
    // struck beside) is the likelier error when it is far more likely (suppot: support, not suppôt), and makes the
    // accents a guess when it is clearly likelier (branchee: branche as much as branchée).
    void weigh_beside_accents(const std::string& candidate, const std::string& key) {
        if (holds_white_space(candidate)) return;  // a space left out is no slip of one letter
        const TypingError error = typing_error(typed_, candidate);
        if (!common_typing_error(error) || error == TypingError::accents || !listed_words(candidate)) return;
        const double candidate_likelihood = likelihood(candidate);
        if (candidate_likelihood >= written_likelihood_ + AMBIGUITY_ZIPF_MARGIN) {
            if (!likelier_ || candidate_likelihood > likelihood(*likelier_)) likelier_ = candidate;
        } else if (candidate_likelihood >= written_likelihood_ + ACCENT_RIVAL_ZIPF_MARGIN) {
            rivals_.push_back(key);
        }
    }

    // The present or participle form of the same letters: it rivals an accent-only correction (detecte: détecte
    // or détecté). Beyond the accents the typed ending decides (moodifie: modifie, utilusé: utilisé), and it rivals
    // a correction only where the typed word does not end so (essaey: essaye or essayé). The choice when the typed
    // ending decides it, else nothing.
    std::optional<CorrectionChoice> weigh_alternate() {
        using Verdict = CorrectionChoice::Verdict;
        const std::string alternate = present_participle_alternate(written_);
        if (distance_ == 0) {
            weigh(alternate);
            return std::nullopt;
        }
        if (!closest_.empty() || !is_word(alternate)) return std::nullopt;
        const std::string typed_lower = to_lower(typed_);
        const bool typed_plain = typed_lower.ends_with("e") || typed_lower.ends_with("es");
        const bool typed_accented = ends_with_participle_ending(typed_lower);
        const bool written_accented = ends_with_participle_ending(to_lower(written_));
        if ((typed_plain && written_accented) || (typed_accented && !written_accented)) {
            return rivals_.empty() ? CorrectionChoice{Verdict::closer, alternate}
                                   : CorrectionChoice{Verdict::ambiguous, {}};
        }
        if (!typed_plain && !typed_accented) {
            // When the same slip explains both endings (trouv: trouve or trouvé, a last letter dropped), the accent
            // of the letter is no second error: only the words' frequencies tell them apart.
            const bool same_slip = typing_error(typed_, alternate) == typing_error(typed_, written_);
            const double cost_gap = typing_error_cost(typed_, alternate) - typing_error_cost(typed_, written_);
            weigh(alternate, ALTERNATE_ZIPF_MARGIN + (same_slip ? cost_gap : 0.0));
        }
        return std::nullopt;
    }

    const LexiconStore& lexicon_;
    const WordClasses* word_classes_;
    const std::string typed_;
    const std::string written_;
    const std::int64_t distance_;
    const std::string typed_key_;
    const std::string written_key_;
    const double written_likelihood_;
    std::vector<std::string> rivals_;
    std::vector<std::string> closest_;     // rivals that differ from the typed token by accents or apostrophes alone
    std::optional<std::string> likelier_;  // a word one common slip away, far likelier than the accent-only reading
};

}  // namespace

CommitJudges::CommitJudges(const CommitSources& sources)
    : lexicon_(sources.lexicon),
      word_classes_(sources.word_classes),
      english_words_(sources.english_words),
      learned_(sources.learned) {}

TypedWordContext CommitJudges::typed_word_context(std::string_view committed_before, std::string_view raw_token,
                                                  std::string_view delimiter) const {
    TypedWordContext context;
    context.clean = safe_token_clean(raw_token);
    const std::string& clean = context.clean;
    context.typed_case = typed_case(clean);
    context.mid_sentence = inside_sentence(committed_before);
    context.after_opening_mark = after_opening_mark(committed_before);
    const bool code_before =
        !committed_before.empty() && code_character(utf8_step_back(committed_before, committed_before.size()).cp);
    const std::optional<char32_t> after = first_code_point(delimiter);
    context.code = code_before || (after && *after != U'.' && code_character(*after)) || (after && *after == U'(');
    context.ends_at_space = after && is_white_space(*after);
    context.word_piece = glued_to_end(committed_before) || glued_by(delimiter);
    context.day_abbreviation = delimiter.starts_with('.') && day_abbreviation(to_lower(clean));
    context.edge_marks = !clean.empty() &&
                         (clean.front() == '-' || clean.front() == '\'' || clean.back() == '-' || clean.back() == '\'');
    // The words before it in its sentence alone: an English word ends no French sentence after it.
    context.words_before = last_tokens(sentence_so_far(committed_before), WORDS_BEFORE_READ + 1);
    context.words_before_open_sentence = context.words_before.size() <= WORDS_BEFORE_READ;
    if (!context.words_before_open_sentence) context.words_before.erase(context.words_before.begin());
    if (const auto previous = previous_token_before_white_space(committed_before)) {
        context.word_right_before = normalized_token(*previous);
    } else {
        const std::size_t end = trailing_white_space_start(committed_before);
        context.unit_after_number = end < committed_before.size() && end > 0 &&
                                    ascii_digit(static_cast<unsigned char>(committed_before[end - 1])) &&
                                    cp_length(clean) == 1;
    }
    return context;
}

const TypedWordContext::DictionaryFacts& CommitJudges::dictionary_facts(const TypedWordContext& context) const {
    if (context.facts) return *context.facts;
    TypedWordContext::DictionaryFacts facts;
    const std::string& clean = context.clean;
    facts.dictionary_word = word_classes_ && !clean.empty() && word_classes_->knows(clean);
    if (!facts.dictionary_word) {
        facts.english_word =
            word_classes_ && english_words_ && english_only_word(clean, *word_classes_, *english_words_);
        facts.english = is_english_function_word(clean) || in_english_stretch(context, facts.english_word);
        // An English word opening a sentence opens an English sentence, and one opening a quotation is quoted as
        // written (« immediate »): nothing before it says otherwise. The word after an elided particle opens neither
        // (L'intervale).
        if (facts.english_word && context.particle.empty() && (!context.mid_sentence || context.after_opening_mark)) {
            facts.english = true;
        }
        facts.attested_token = !lexicon_.contains(clean) && lexicon_.dynamic_zipf(clean) > 0.0;
    }
    context.facts = facts;
    return *context.facts;
}

bool CommitJudges::in_english_stretch(const TypedWordContext& context, bool english_word) const {
    // The token, when it is an English word French lacks, counts with the words before it. A capital opens the
    // sentence there; further on it marks a name (Outlook), which says nothing of the language of the sentence. An
    // English word that opens the sentence opens an English sentence (Each line). A French word English lacks ends a
    // stretch: the words after it are read alone (Bash inclut auwsi, Si at est invoqué dpeuis, At a été écirt).
    std::vector<std::string> stretch = context.words_before;
    bool opens_sentence = context.words_before_open_sentence;
    if (word_classes_ && english_words_) {
        const auto french = std::find_if(stretch.rbegin(), stretch.rend(), [&](const std::string& word) {
            return french_only_word(word, *word_classes_, *english_words_);
        });
        if (french != stretch.rend()) {
            stretch.erase(stretch.begin(), french.base());
            opens_sentence = false;
        }
    }
    if (opens_sentence && !stretch.empty()) {
        if (word_classes_ && english_words_ && english_only_word(stretch.front(), *word_classes_, *english_words_)) {
            return true;
        }
        stretch.front() = to_lower(stretch.front());
    }
    if (english_word) stretch.push_back(context.clean);
    return reads_as_english(stretch, word_classes_, english_words_);
}

double CommitJudges::attested_misspelling(std::string_view clean, std::span<const std::string> candidates) const {
    if (!word_classes_ || !lexicon_.contains(clean)) return 0.0;
    const double typed_zipf = lexicon_.zipf(clean);
    std::optional<bool> typed_is_word;
    double best = 0.0;
    for (const std::string& candidate : candidates) {
        if (holds_white_space(candidate)) continue;
        const bool taught = learned_.exact_pair_active(clean, candidate);
        // Every error of the letters costs half a point at least: most candidates fail here, before any other test.
        const double candidate_zipf = taught ? 0.0 : lexicon_.zipf(candidate);
        if (!taught && candidate_zipf - MIN_SLIP_ZIPF_COST - typed_zipf < std::max(MISSPELLING_ZIPF_MARGIN, best)) {
            continue;
        }
        // Accents alone are weighed with the token's accented twins (tres: très, git: gît).
        const TypingSlip slip(clean, candidate);
        const TypingError error = slip.kind();
        if (error == TypingError::none || error == TypingError::accents || error == TypingError::several) continue;
        // One slip with an accent changed elsewhere is two errors (delpart is no départ mistyped).
        if (!slip.single()) continue;
        const double advantage = taught ? MISSPELLING_TAUGHT_ZIPF : candidate_zipf - slip.cost() - typed_zipf;
        if (advantage < MISSPELLING_ZIPF_MARGIN || advantage <= best) continue;
        // The dictionary is asked last: most tokens of the list have no far likelier word one error away.
        if (!typed_is_word) typed_is_word = word_classes_->knows(clean) || lexicon_.is_entity(token_surface(clean));
        if (*typed_is_word) return 0.0;
        if (taught || word_classes_->knows(candidate)) best = advantage;
    }
    return best;
}

std::optional<std::string> CommitJudges::missing_apostrophe(std::string_view raw_token) const {
    if (auto restored = lexicon_.missing_apostrophe_candidate(raw_token)) return restored;
    return lost_apostrophe(safe_token_clean(raw_token));
}

std::optional<std::string> CommitJudges::lost_apostrophe(std::string_view clean) const {
    // A word joined by a hyphen to the pronoun after it lost the apostrophe of its first part (quest-ce: qu'est-ce);
    // the part after the hyphen stays as typed and the dictionary must know the whole.
    const std::size_t hyphen = clean.find('-', 1);
    const std::string_view head = clean.substr(0, hyphen);
    const std::string_view tail = hyphen == std::string_view::npos ? std::string_view() : clean.substr(hyphen);
    if (!word_classes_ || !lexicon_.contains(head)) return std::nullopt;
    std::vector<std::string> readings = lexicon_.generated_elisions(head);
    if (readings.empty() || word_classes_->knows(clean)) return std::nullopt;
    // A word the dictionary knows with accents is no elision (legalement: légalement), and a capital at the start of
    // a sentence may be that of a name the dictionary knows (Laura, Jaime), which the lower-case token is not.
    if (const auto variant = lexicon_.attested_surface_variant(clean);
        variant && only_accents_differ(clean, *variant) && word_classes_->knows(*variant)) {
        return std::nullopt;
    }
    if (typed_case(clean) != TypedCase::lower) {
        for (const WordReading& reading : word_classes_->readings(clean)) {
            if (reading.is(word_class::PROPER_NOUN)) return std::nullopt;
        }
    }
    const double typed_zipf = lexicon_.zipf(head);
    for (std::string& reading : readings) {
        const std::size_t apostrophe = reading.find('\'');
        const std::string_view stem = std::string_view(reading).substr(0, apostrophe);
        const std::string_view word = std::string_view(reading).substr(apostrophe + 1);
        if (lexicon_.zipf(word) < typed_zipf + LOST_APOSTROPHE_ZIPF_MARGIN) continue;
        std::string restored = reading;
        restored += tail;
        if (!word_classes_->knows(restored)) continue;
        std::vector<WordReading> classes = word_classes_->readings(word);
        // A word of one letter stands after a particle as a pronoun (n'y) or a verb (n'a), never as the letter.
        if (cp_length(word) == 1) {
            std::erase_if(classes, [](const WordReading& r) {
                return !r.is(word_class::PRONOUN | word_class::OBJECT_PRONOUN) && r.verb_form != VerbForm::finite;
            });
        }
        if (fits_after_elision(stem, classes)) return restored;
    }
    return std::nullopt;
}

std::optional<std::string> CommitJudges::accent_twin(std::string_view clean) const {
    if (!word_classes_ || carries_accent(clean)) return std::nullopt;
    // A hyphenated word takes the accents of its parts when it is one word of the dictionary (apres-midi: après-midi)
    // or a verb put before its subject (Etes-vous: Êtes-vous); other hyphenated words are names and options as often
    // as French, and the dictionary joins any two of its words with a hyphen (lift-grace).
    if (clean.find('-') != std::string_view::npos) {
        const std::vector<WordReading> subject = word_classes_->readings(clean.substr(clean.rfind('-') + 1));
        const bool inversion = std::any_of(subject.begin(), subject.end(),
                                           [](const WordReading& r) { return r.is(word_class::SUBJECT_PRONOUN); });
        std::string written;
        bool restored = false;
        std::size_t start = 0;
        while (start <= clean.size()) {
            const std::size_t hyphen = std::min(clean.find('-', start), clean.size());
            const std::string_view part = clean.substr(start, hyphen - start);
            const std::optional<std::string> twin = part.empty() ? std::nullopt : accent_twin(part);
            if (start > 0) written += '-';
            written += twin ? keep_typed_case(part, *twin) : std::string(part);
            restored = restored || twin.has_value();
            start = hyphen + 1;
        }
        if (!restored || word_classes_->knows(clean) || !word_classes_->knows(written)) return std::nullopt;
        if (!inversion && word_classes_->readings(written).empty()) return std::nullopt;
        return written;
    }
    // The lexicon's preferred written form of the token's letters, short words included: the dictionary, not the
    // length, tells a / à and ou / où (two words) from ca / ça.
    const auto preferred = lexicon_.preferred_surface_forms.find(normalized_token(clean));
    if (preferred == lexicon_.preferred_surface_forms.end()) return std::nullopt;
    const std::string& twin = preferred->second;
    // Dictionary lookups come last: most tokens have no accented twin far more frequent than themselves.
    if (!carries_accent(twin) || count_marks(twin) != count_marks(clean) || !only_accents_differ(clean, twin) ||
        lexicon_.zipf(twin) < lexicon_.zipf(clean) + ACCENT_TWIN_ZIPF_MARGIN) {
        return std::nullopt;
    }
    if (word_classes_->knows(clean) || !word_classes_->knows(twin)) return std::nullopt;
    return twin;
}

bool CommitJudges::after_subject_pronoun(const TypedWordContext& context) const {
    return word_classes_ && stands_after_subject_pronoun(context, *word_classes_);
}

bool CommitJudges::verb_expected_after_subject(const TypedWordContext& context, std::string_view written) const {
    return after_subject_pronoun(context) && !may_follow_subject_pronoun(written) &&
           !apposition_to_stressed_pronoun(context, written.substr(0, written.find(' ')));
}

bool CommitJudges::cannot_follow_determiner(const TypedWordContext& context, std::string_view written) const {
    if (!word_classes_ || !noun_group_opener(context.word_right_before)) return false;
    const std::string word = to_lower(written.substr(0, written.find(' ')));
    if (std::find(PRONOUNS_AFTER_DETERMINER.begin(), PRONOUNS_AFTER_DETERMINER.end(), word) !=
        PRONOUNS_AFTER_DETERMINER.end()) {
        return false;
    }
    const std::vector<WordReading> readings = word_classes_->readings(word);
    std::uint32_t closed = word_class::PRONOUN | word_class::SUBJECT_PRONOUN | word_class::OBJECT_PRONOUN |
                           word_class::CONJUNCTION | word_class::PREPOSITION | word_class::NEGATION |
                           word_class::GRAMMATICAL;
    if (std::find(OBJECT_PRONOUN_DETERMINERS.begin(), OBJECT_PRONOUN_DETERMINERS.end(), context.word_right_before) !=
        OBJECT_PRONOUN_DETERMINERS.end()) {
        closed &= ~word_class::OBJECT_PRONOUN;
    }
    return !readings.empty() && std::none_of(readings.begin(), readings.end(),
                                             [&](const WordReading& r) { return (r.classes & ~closed) != 0; });
}

bool CommitJudges::may_follow_subject_pronoun(std::string_view written) const {
    if (!word_classes_) return true;
    const std::string_view word = written.substr(0, written.find(' '));
    for (const WordReading& reading : word_classes_->readings(to_lower(word))) {
        if (reading.verb_form == VerbForm::finite) return true;
        if (reading.is(word_class::SUBJECT_PRONOUN | word_class::OBJECT_PRONOUN | word_class::PRONOUN |
                       word_class::NEGATION)) {
            return true;
        }
    }
    return false;
}

bool CommitJudges::typed_accent_kept(std::string_view typed, std::string_view written) const {
    if (!removes_typed_accent(typed, written) && !drops_typed_accent(typed, written)) {
        return false;
    }
    // A wrong accent is the one error only when the accents alone differ: an apostrophe added as well makes it two
    // ("mémpire" is no "m'empire").
    const bool same_marks = count_marks(normalize_apostrophes(typed)) == count_marks(normalize_apostrophes(written));
    return !(word_classes_ && same_marks && only_accents_differ(typed, written) && word_classes_->knows(written) &&
             !word_classes_->knows(typed));
}

bool CommitJudges::written_as_name_or_code(const TypedWordContext& context) {
    return context.code || context.word_piece || context.typed_case == TypedCase::all_capitals ||
           context.typed_case == TypedCase::mixed ||
           (context.typed_case == TypedCase::capitalised && context.mid_sentence);
}

bool CommitJudges::name_or_code(const TypedWordContext& context) const {
    return written_as_name_or_code(context) || dictionary_facts(context).english;
}

std::optional<CommitVeto> CommitJudges::typed_text_guard(const TypedWordContext& context, std::string_view raw_token,
                                                         std::string_view proposed) const {
    const std::string typed = safe_token_clean(raw_token);
    const std::string written = safe_token_clean(proposed);
    if (written == typed) return std::nullopt;
    if (learned_.exact_pair_active(typed, written)) return std::nullopt;
    if (name_or_code(context)) return CommitVeto::typed_name;
    // A short token no list holds, in lower case where a sentence begins, names a command as documentation begins
    // its sentences (chattr modifie les attributs): one key struck beside makes no surer a slip of a word there. No
    // command follows an elided particle (L'égat).
    if (!context.mid_sentence && context.particle.empty() && context.typed_case == TypedCase::lower &&
        cp_length(typed) <= COMMAND_NAME_MAX_LETTERS && !lexicon_.contains(typed) &&
        lexicon_.dynamic_zipf(typed) <= 0.0 && typing_error(typed, written) == TypingError::neighbour) {
        return CommitVeto::typed_name;
    }
    if (context.edge_marks || count_marks(normalize_apostrophes(written)) < count_marks(normalize_apostrophes(typed))) {
        return CommitVeto::typed_marks;
    }
    // No elided word begins a noun group (du lun. au sam.: not l'un), and a letter alone after a number is a unit
    // (25 m). An apostrophe inside a word is no elision of its own (la presqu'île, les prud'hommes).
    if (!recognized_apostrophe_prefix(written).empty() && recognized_apostrophe_prefix(typed).empty() &&
        (context.unit_after_number || !elision_may_follow(context.word_right_before, normalized_token(written)))) {
        return CommitVeto::elision_does_not_fit;
    }
    if (typed_accent_kept(typed, written)) return CommitVeto::typed_accent;
    if (!word_classes_) return std::nullopt;
    const TypedWordContext::DictionaryFacts& facts = dictionary_facts(context);
    if (facts.dictionary_word) return CommitVeto::dictionary_word;
    // An English word may be a French one typed without its accents (definition); nothing else is made of it. A
    // token that French writers use though the dictionary lacks it (a name such as systemd, a common slip such as
    // dnas) is taken for one typing error at most.
    if (facts.english_word && !only_accents_differ(typed, written)) return CommitVeto::typed_token;
    if (facts.attested_token && typing_errors(typed, written) >= 2) return CommitVeto::typed_token;
    // A token of the list is its accented twin misspelt only when that word is far more frequent (tres: très); beside
    // a word about as frequent it is a name or code (git, not gît).
    if (typing_error(typed, written) == TypingError::accents && count_marks(written) == 0 &&
        !holds_white_space(written) && lexicon_.contains(typed) &&
        lexicon_.zipf(written) < lexicon_.zipf(typed) + ACCENT_TWIN_ZIPF_MARGIN) {
        return CommitVeto::typed_token;
    }
    const std::vector<std::string> words = split_ws(written);
    if (!dictionary_words(words)) return CommitVeto::not_a_dictionary_word;
    // A prefix glued to a word makes a word of its own (supercollection), not two words run together.
    if (words.size() == 2 && !holds_white_space(typed) && is_compounding_prefix(normalized_token(words.front())) &&
        cp_length(words.back()) >= 4) {
        return CommitVeto::typed_compound;
    }
    return std::nullopt;
}

CorrectionChoice CommitJudges::choose_correction(const Decision& decision, std::string_view raw_token,
                                                 std::string_view proposed,
                                                 const std::optional<std::string>& restored) const {
    std::string typed = safe_token_clean(raw_token);
    std::string written = safe_token_clean(proposed);
    if (learned_.exact_pair_active(typed, written)) return {};
    RivalWeighing rivals(lexicon_, word_classes_, std::move(typed), std::move(written));
    rivals.weigh_readings(decision, restored);
    return rivals.verdict();
}

std::string CommitJudges::marked_form(std::string_view word) const {
    if (!word_classes_ || word_classes_->knows(word)) return std::string(word);
    const std::string letters = compact_token_key(word);
    for (const std::string& candidate : lexicon_.candidate_terms(word)) {
        if (compact_token_key(candidate) == letters && word_classes_->knows(candidate)) return candidate;
    }
    return std::string(word);
}

bool CommitJudges::plain_word(const TypedWordContext& context) const {
    return !name_or_code(context) && !context.edge_marks;
}

bool CommitJudges::plain_previous_word(std::string_view committed, std::string_view previous) const {
    return plain_word(typed_word_context(without_last_token(committed), previous, " "));
}

bool CommitJudges::dictionary_words(const std::vector<std::string>& words) const {
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        return word_classes_->knows(word) || lexicon_.is_entity(token_surface(word));
    });
}

bool CommitJudges::false_space_repair_allowed(std::string_view previous, std::string_view current,
                                              const TypedWordContext& typed_context, std::string_view repaired) const {
    std::string typed(previous);
    typed.append(current);
    if (count_marks(normalize_apostrophes(repaired)) < count_marks(normalize_apostrophes(typed))) return false;
    // Every letter typed stays but for one typing error, and that error never takes a whole word with it: a word of
    // one letter that the repair leaves out ("quelquun a" as "quelqu'un") is a word lost, not a slip.
    std::string joined(repaired);
    std::erase(joined, ' ');
    const std::int64_t distance = typing_distance(typed, joined);
    if (distance > 1) return false;
    const auto letters = [](std::string_view text) { return cp_length(compact_token_key(text)); };
    if (distance == 1 && letters(joined) < letters(typed) && std::min(letters(previous), letters(current)) <= 1) {
        return false;
    }
    if (!word_classes_) return true;
    const std::vector<std::string> words = split_ws(repaired);
    if (!dictionary_words(words)) return false;
    // Moving the space must not rewrite a word typed right (les estampilles is no "les estampillés").
    const bool current_rewritten = words.size() == 2 && !same_surface_form(words.back(), current);
    return !current_rewritten || !dictionary_facts(typed_context).dictionary_word;
}

}  // namespace morlisse::engine_detail
