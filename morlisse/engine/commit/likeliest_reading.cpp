// The likeliest reading of a token that is no word (likeliest_reading.hpp).
#include "morlisse/engine/commit/likeliest_reading.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <unordered_set>

#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/grammar/grammar_vocabulary.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/lexicon_keys.hpp"
#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// ---- The bounds of the weighing, in Zipf points where they weigh likelihoods (a point is ten times as likely) ------
namespace likeliest_bounds {

// How much likelier the likeliest reading must be than every other, for the typing error to be taken as its. Below
// it the gain in errors fixed costs correct words (names and code one slip from a word); above it few more are kept.
constexpr double CLEAR_MARGIN = 0.75;
// How much likelier a reading one common slip away must be than one a rarer edit away (another letter struck, a letter
// added, a space left out): less than the clear margin, for the rarer edit's own cost sets the two apart already.
constexpr double RARER_RIVAL_MARGIN = 0.3;
// A token the frequency list alone holds, below this frequency, is a slip people make a few times in a billion words
// (touf, frre): it is weighed as one no list holds.
constexpr double RAREST_LISTED_ZIPF = 1.6;
// How likely a token no list holds is as the word meant (a name, a word of a trade): below the rarest words of the
// list. The word meant leads it by the margin as well.
constexpr double UNLISTED_TOKEN_LIKELIHOOD = 0.75;
// A token the list holds, though no dictionary knows it, is weighed from this length on; under it, only when it
// carries an accent or an apostrophe, which no chat or code word does (alé, qk'en; not mdr, sed, dns).
constexpr std::int64_t LISTED_TOKEN_MIN_LETTERS = 6;
// A token nobody writes is read as one rarer edit of a word (another letter struck, a letter added) from this length
// on; a shorter one is one common slip from a word or none, as names and code are one rarer edit from some word (nqs,
// inetd).
constexpr std::int64_t RARE_EDIT_MIN_LETTERS = 8;

// What a reading the words before refuse costs (a verb right after un, a singular after les): a rarer edit more.
constexpr double CONTEXT_MISFIT_COST = TypingSlip::RARE_EDIT_COST;
// What taking away an accent the user typed costs a reading: a common slip (activè: activé before active).
constexpr double TYPED_ACCENT_DROPPED_COST = TypingSlip::COMMON_SLIP_COST;
// What putting another accent on a letter the user accented costs a reading of a token no list holds, beside a
// reading that keeps every accent as typed: half of what taking it away does, for the letter stays accented (ête:
// être before été, the more frequent). Where no reading keeps them the accent tells none apart (êchoué: échoué; activè:
// activé as likely as active). A token the list holds is written so often with that accent (métre: mètre) that the
// accent says nothing.
constexpr double TYPED_ACCENT_CHANGED_COST = TYPED_ACCENT_DROPPED_COST / 2.0;
// What an accent changed besides a slip of the letters costs a reading of a token typed with accents, beyond the half
// point the slip's cost gives it: who types accents leaves few out, and the two errors together are as rare as a
// rarer edit (tâce: tâche before taxe; atténd: attend before attends). Without an accent typed, any may have been left
// out (differend: différent).
constexpr double ACCENT_BESIDES_COST = TypingSlip::RARE_EDIT_COST - TypingSlip::STRAY_ACCENT_COST;
// What taking away the è or ê that ends a token, or stands before a last e or es, costs a reading beyond any accent
// taken away: no French word ends so, and the user who struck an accent there meant an accented e (indiquè: indiqué,
// not indique; demandèe: demandée, not demande).
constexpr double FINAL_ACCENT_DROPPED_COST = TypingSlip::RARE_EDIT_COST - TYPED_ACCENT_DROPPED_COST;
// What one key struck for another costs a rival of a key struck beside: the keyboard's neighbours tell the two slips
// apart less well than the costs of a common slip and of a rarer edit do (lihre: libre as much as livre; loho: logo
// more than loto).
constexpr double STRUCK_FOR_ANOTHER_RIVAL_COST = 2.0 * TypingSlip::COMMON_SLIP_COST;
// What a space left out costs a reading of the token as two words: a rarer edit.
constexpr double SPACE_LEFT_OUT_COST = TypingSlip::RARE_EDIT_COST;

// The neighbours of the typed key in the spelling index: within two edits, the first ones read (the nearest first,
// then the most frequent). The word after a particle is looked up within one.
constexpr int NEIGHBOUR_MAX_DISTANCE = 2;
constexpr int ELIDED_WORD_MAX_DISTANCE = 1;
constexpr std::size_t NEIGHBOURS_READ = 48;

}  // namespace likeliest_bounds

using namespace likeliest_bounds;

// The first letter of a text's key: the word meant keeps the one typed.
std::string first_letter(std::string_view text) {
    const std::string key = normalized_token(text);
    if (key.empty()) return {};
    const Utf8Step step = utf8_next(key, 0);
    return key.substr(0, step.valid ? step.length : 1);
}

// The straight apostrophes of a cleaned text (cleaning makes every apostrophe straight).
std::size_t apostrophes(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\''));
}

// `text` is `clean` with one apostrophe put in and every letter and accent as typed (linterpréteur: l'interpréteur;
// not dècrit: d'écrit).
bool apostrophe_alone(std::string_view clean, std::string_view text) {
    return apostrophes(text) == apostrophes(clean) + 1 && only_adds_apostrophe_or_hyphen(clean, text);
}

// Every accented letter of `text` is one a key of a French keyboard gives at a stroke (é, è, à, ù, ç) or with the
// circumflex before it: one a finger slips to. The diaeresis and the accents of other languages are typed on purpose.
bool slip_accents_only(std::string_view text) {
    static constexpr std::u32string_view SLIP_ACCENTS = U"éèàùçâêîôû";
    for (const char32_t c : utf8_decode(to_lower(text))) {
        if (c >= 0x80 && SLIP_ACCENTS.find(c) == std::u32string_view::npos) return false;
    }
    return true;
}

// The gender and number of il, ils, elle or elles two or three words before the typed word (ils ont été, elle s'est,
// il a été), or nothing.
std::optional<std::pair<WordGender, WordNumber>> subject_pronoun_agreement(const TypedWordContext& context) {
    for (const std::string* word : {&context.phrase_before.before_previous, &context.phrase_before.third_previous}) {
        const std::string key = normalized_token(*word);
        for (const SubjectAgreement& pronoun : SUBJECT_PRONOUN_AGREEMENTS) {
            if (key == pronoun.pronoun && pronoun.gender != WordGender::unspecified) {
                return std::pair{pronoun.gender, pronoun.number};
            }
        }
    }
    return std::nullopt;
}

// The number of a finite verb whose readings give it one: of the third person or of nous. Nothing for vous, which may
// stand for one person (vous êtes connecté), nor for a form of both numbers.
std::optional<WordNumber> finite_number(const std::vector<WordReading>& verb) {
    std::uint8_t persons = 0;
    for (const WordReading& r : verb) {
        if (r.is(word_class::VERB) && r.verb_form == VerbForm::finite) persons |= r.persons;
    }
    constexpr std::uint8_t SINGULAR =
        verb_person::FIRST_SINGULAR | verb_person::SECOND_SINGULAR | verb_person::THIRD_SINGULAR;
    constexpr std::uint8_t PLURAL = verb_person::FIRST_PLURAL | verb_person::THIRD_PLURAL;
    if (persons == 0) return std::nullopt;
    if ((persons & ~SINGULAR) == 0) return WordNumber::singular;
    if ((persons & ~PLURAL) == 0) return WordNumber::plural;
    return std::nullopt;
}

bool number_agrees(WordNumber wanted, WordNumber number) {
    // A word of one form for both numbers (flux, temps) agrees with either.
    return wanted == WordNumber::unspecified || wanted == WordNumber::invariable || number == WordNumber::unspecified ||
           number == WordNumber::invariable || number == wanted;
}

bool gender_agrees(WordGender wanted, WordGender gender) {
    return wanted == WordGender::unspecified || wanted == WordGender::epicene || gender == WordGender::unspecified ||
           gender == WordGender::epicene || gender == wanted;
}

// The gender a determiner marks; unspecified for those of both (les, leur, mon: mon amie).
WordGender determiner_gender(std::string_view determiner) {
    static constexpr std::string_view MASCULINE[] = {"le", "un", "du", "au", "cet"};
    if (std::find(std::begin(MASCULINE), std::end(MASCULINE), determiner) != std::end(MASCULINE)) {
        return WordGender::masculine;
    }
    return std::ranges::find(FEMININE_SINGULAR_DETERMINERS, determiner) != FEMININE_SINGULAR_DETERMINERS.end()
               ? WordGender::feminine
               : WordGender::unspecified;
}

// Verbs whose finite forms take an infinitive right after them (il peut être, elle doit partir, je vais voir).
bool takes_infinitive(std::string_view lemma) {
    static constexpr std::string_view LEMMAS[] = {"pouvoir", "devoir", "vouloir", "savoir", "falloir", "aller"};
    return std::find(std::begin(LEMMAS), std::end(LEMMAS), lemma) != std::end(LEMMAS);
}

// A word after which another clause begins, with a subject and a verb of its own (dont le nom débute, et le fichier
// créé): no verb before it governs what follows.
bool opens_clause(std::string_view word) {
    static constexpr std::string_view RELATIVES_AND_CONJUNCTIONS[] = {"que", "qui", "dont", "où", "comme", "mais"};
    return std::find(std::begin(RELATIVES_AND_CONJUNCTIONS), std::end(RELATIVES_AND_CONJUNCTIONS), word) !=
               std::end(RELATIVES_AND_CONJUNCTIONS) ||
           std::ranges::find(CLAUSE_OPENING_CONJUNCTIONS, word) != CLAUSE_OPENING_CONJUNCTIONS.end() ||
           std::ranges::find(COORDINATING_CONJUNCTIONS, word) != COORDINATING_CONJUNCTIONS.end();
}

// How many last letters of `typed` an è or ê opens, alone or before e or es (indiquè: 1, demandèe: 2); 0 for none.
std::size_t final_grave_or_circumflex_letters(std::string_view typed) {
    const std::u32string letters = utf8_decode(typed);
    std::size_t last_letters = 0;
    for (const std::u32string_view ending : {U"", U"e", U"es"}) {
        if (std::u32string_view(letters).ends_with(ending) && letters.size() > ending.size()) {
            const char32_t accented = letters[letters.size() - ending.size() - 1];
            if (accented == U'è' || accented == U'ê') last_letters = ending.size() + 1;
        }
    }
    return last_letters;
}

// The `last_letters` that an è or ê opens at the end of the typed token lost that accent in `text` (indiquè:
// indique, demandèe: demande): no e of them is accented, with one letter more for a letter left out before them
// (arrièe: arrière; êes: êtes).
bool final_grave_or_circumflex_dropped(std::size_t last_letters, std::string_view text) {
    if (last_letters == 0) return false;
    const std::u32string written = utf8_decode(text);
    const std::size_t end_letters = std::min(written.size(), last_letters + 1);
    return std::none_of(written.end() - static_cast<std::ptrdiff_t>(end_letters), written.end(),
                        [](char32_t letter) { return letter == U'é' || letter == U'è' || letter == U'ê'; });
}

bool is_object_pronoun_determiner(std::string_view determiner) {
    return std::ranges::find(OBJECT_PRONOUN_DETERMINERS, determiner) != OBJECT_PRONOUN_DETERMINERS.end();
}

}  // namespace

enum class LikeliestReading::Fit { neutral, wanted, misfits };

// One reading of the typed token.
struct LikeliestReading::Reading {
    std::string text;
    double likelihood = 0.0;  // its frequency less the cost of its error
    double as_rival = 0.0;    // its likelihood as the rival of a key struck beside
    TypingError error = TypingError::several;
    Fit fit = Fit::neutral;
    bool split = false;               // two words: a space left out
    bool one_error = false;           // one typing error away: a reading that may be written
    bool accents_besides = false;     // an accent changed besides the slip (repindre: répondre)
    bool struck_for_another = false;  // one key struck for another, not beside it (lihre: livre)
    bool known = true;                // a word of the dictionary (asked only of the readings that could matter)

    double score() const { return likelihood - (fit == Fit::misfits ? CONTEXT_MISFIT_COST : 0.0); }
};

struct LikeliestReading::Weighing {
    std::string clean;
    std::string key;
    std::string initial;
    std::string typed_surface;
    std::map<std::string, int> typed_accents;
    std::size_t final_accent_letters = 0;  // the last letters an è or ê opens (final_grave_or_circumflex_letters)
    bool typed_accents_kept = false;       // some reading keeps every accent typed as it is (ête: être)
    bool listed = false;
    bool english_word = false;                               // an English word French lacks: it may take accents alone
    double typed_frequency = 0.0;                            // of a token the list holds
    double unlisted_likelihood = UNLISTED_TOKEN_LIKELIHOOD;  // of a token no list holds, as the word meant
    std::vector<Reading> readings;
    std::unordered_set<std::string> seen;

    // A token the list holds is a reading of its own, as likely as it is frequent: the word meant is at least as
    // likely.
    bool likely_enough(const Reading& reading) const { return reading.likelihood >= typed_frequency; }
};

LikeliestReading::LikeliestReading(const CommitSources& sources, const CommitJudges& judges)
    : lexicon_(sources.lexicon),
      word_classes_(sources.word_classes),
      english_words_(sources.english_words),
      learned_(sources.learned),
      judges_(judges) {}

std::optional<std::string> LikeliestReading::of(const TypedWordContext& context, const Decision& analysis) const {
    if (!word_classes_) return std::nullopt;
    const std::optional<double> typed_frequency = standing(context.clean);
    if (!typed_frequency) return std::nullopt;
    // A name or code is kept as typed whatever it reads as (the judges' guards): it is not weighed. An English word
    // may only take the accents of a French one (resume: résumé), which the analysis offers already.
    if (context.edge_marks || judges_.name_or_code(context)) return std::nullopt;
    // A word the user taught for the token is what it stands for: the commit's other rules apply it.
    if (std::any_of(analysis.candidates.begin(), analysis.candidates.end(), [&](const CandidateScore& entry) {
            return learned_.exact_pair_active(context.clean, entry.candidate);
        })) {
        return std::nullopt;
    }
    Weighing weighing;
    weighing.clean = context.clean;
    weighing.key = normalized_token(context.clean);
    weighing.initial = first_letter(context.clean);
    weighing.typed_surface = candidate_display_key(context.clean);
    weighing.typed_accents = accented_letter_counts(context.clean, true);
    weighing.final_accent_letters = final_grave_or_circumflex_letters(context.clean);
    weighing.listed = *typed_frequency > 0.0;
    weighing.typed_frequency = *typed_frequency;
    weighing.english_word = judges_.dictionary_facts(context).english_word;
    if (!weighing.listed) weighing.unlisted_likelihood = unlisted_likelihood(context.clean);
    gather(weighing, analysis);
    weighing.typed_accents_kept =
        !weighing.listed && !weighing.typed_accents.empty() &&
        std::any_of(weighing.readings.begin(), weighing.readings.end(), [&](const Reading& reading) {
            return !reading.split && accents_missing(weighing.typed_accents, reading.text) == 0 &&
                   accents_changed(weighing.clean, reading.text) == 0;
        });
    judge(weighing, context);
    return choose(weighing);
}

bool LikeliestReading::mistyped_english_word(const TypedWordContext& context, std::string_view reading) const {
    if (!word_classes_ || !judges_.dictionary_facts(context).english_word || judges_.name_or_code(context)) {
        return false;
    }
    const std::optional<double> typed_frequency = standing(context.clean);
    if (!typed_frequency || *typed_frequency > 0.0) return false;
    const std::string written = normalize_apostrophes(std::string(reading));
    const TypingSlip slip(context.clean, written);
    // Two letters swapped or one doubled or not: a letter the English word lacks, or a key beside, makes no slip of it,
    // since such a word is as often a name or a term (curses, not courses; immutable, not imputable).
    return slip.single() && (slip.kind() == TypingError::swap || slip.kind() == TypingError::doubling);
}

std::optional<std::string> LikeliestReading::english_word_without_accents(const TypedWordContext& context) const {
    const std::string& clean = context.clean;
    if (!word_classes_ || !english_words_ || context.edge_marks || CommitJudges::written_as_name_or_code(context) ||
        !carries_accent(clean) || apostrophes(clean) > 0) {
        return std::nullopt;
    }
    const TypedWordContext::DictionaryFacts& facts = judges_.dictionary_facts(context);
    if (!facts.english || facts.dictionary_word) return std::nullopt;
    // Accents a slip on a French keyboard gives (not naïve, jalapeño), and no spelling the English dictionary holds
    // with its accents. The dictionary reads a capital opening the word as its lower case.
    if (!slip_accents_only(clean) || english_words_->knows(clean)) return std::nullopt;
    // A French word with an English ending keeps its accents as English borrows it (sautéed, puréed, clichés).
    for (const std::string_view ending : {"ed", "d", "es", "s", "ing"}) {
        if (clean.size() > ending.size() + 1 && clean.ends_with(ending) &&
            word_classes_->knows(clean.substr(0, clean.size() - ending.size()))) {
            return std::nullopt;
        }
    }
    std::string plain = strip_accents(clean);
    if (!english_words_->knows(plain)) return std::nullopt;
    return plain;
}

std::optional<double> LikeliestReading::standing(const std::string& clean) const {
    if (clean.empty() || word_classes_->knows(clean) || lexicon_.is_entity(token_surface(clean))) return std::nullopt;
    const double listed_frequency = lexicon_.dynamic_zipf(clean);
    // The feminine or plural of a participle the dictionary knows is a form it lacks, no slip (lorsqu'elle est
    // cliquée: the dictionary holds cliqué alone).
    if (listed_frequency > 0.0 && agreeing_form_of_participle(clean)) return std::nullopt;
    // Three letters or fewer without a vowel that the list holds, however rarely, name a command or abbreviate a word
    // as often as they slip (à la place de rsh, not rush).
    if (listed_frequency > 0.0 && cp_length(clean) <= 3 && !contains_vowel(clean)) return std::nullopt;
    if (!lexicon_.contains(clean) && listed_frequency < RAREST_LISTED_ZIPF) return 0.0;
    // The lexicon reads a surface it lacks at its key (élle at elle's frequency): such a token is as frequent as the
    // frequency list writes it.
    const double frequency =
        lexicon_.contains(clean) ? std::max(lexicon_.zipf(clean), listed_frequency) : listed_frequency;
    if (cp_length(normalized_token(clean)) < LISTED_TOKEN_MIN_LETTERS && !carries_accent(clean) &&
        apostrophes(clean) == 0) {
        // A short token the lists hold is a word of chat or code as often as a slip, however rare (mdr, sed, dns; hba,
        // gpg, ntp are as rare as the slip peit): it is left alone.
        return std::nullopt;
    }
    // Never 0 for a listed token: a reading must then be as likely as it is frequent.
    return std::max(frequency, std::numeric_limits<double>::min());
}

bool LikeliestReading::agreeing_form_of_participle(const std::string& clean) const {
    for (const std::string_view ending : {"es", "e", "s"}) {
        if (!clean.ends_with(ending) || clean.size() <= ending.size() + 1) continue;
        const std::string stem = clean.substr(0, clean.size() - ending.size());
        const std::vector<WordReading> readings = word_classes_->readings(stem);
        if (std::any_of(readings.begin(), readings.end(), [](const WordReading& r) {
                return r.is(word_class::VERB) && r.verb_form == VerbForm::past_participle;
            })) {
            return true;
        }
    }
    return false;
}

double LikeliestReading::unlisted_likelihood(std::string_view clean) const {
    // The plural of a word the list holds and the dictionary lacks is that word's (les visios: visio), as likely.
    if (clean.size() > 1 && clean.back() == 's') {
        const std::string singular(clean.substr(0, clean.size() - 1));
        if (lexicon_.contains(singular) && !word_classes_->knows(singular)) {
            return std::max(UNLISTED_TOKEN_LIKELIHOOD, lexicon_.zipf(singular));
        }
    }
    return UNLISTED_TOKEN_LIKELIHOOD;
}

void LikeliestReading::gather(Weighing& weighing, const Decision& analysis) const {
    for (const CandidateScore& entry : analysis.candidates) add_with_alternate(weighing, entry.candidate);
    if (const auto variant = lexicon_.attested_surface_variant(weighing.clean)) {
        add_with_alternate(weighing, *variant);
    }
    // An English word takes the readings of its neighbours only where no French list holds it: one that French text
    // carries is written on purpose.
    if (weighing.english_word && weighing.listed) return;
    for (const SpellingSuggestion& neighbour : lexicon_.symspell.lookup(
             weighing.key, SpellingVerbosity::all, NEIGHBOUR_MAX_DISTANCE, false, NEIGHBOURS_READ)) {
        // A key is its surfaces' letters without accents: one that does not begin as typed gives no reading.
        if (!neighbour.term.starts_with(weighing.initial)) continue;
        // The neighbour's letters with the accents typed (pêêches: pêches, not only péchés, its key's usual form).
        if (!weighing.typed_accents.empty()) add(weighing, lexicon_.with_typed_accents(weighing.clean, neighbour.term));
        const std::string canonical = lexicon_.canonical(neighbour.term);
        if (const auto preferred = lexicon_.preferred_surface_forms.find(neighbour.term);
            preferred != lexicon_.preferred_surface_forms.end() && preferred->second != canonical) {
            add_with_alternate(weighing, preferred->second);
        }
        add_with_alternate(weighing, canonical);
    }
    for (const std::string& elided : elided_readings(weighing.clean)) add(weighing, elided);
    // A token no list holds may be an elision whose apostrophe was left out (linterpréteur, naffecte); one the list
    // holds is left to the commit's own restoration, which knows the forms people write so.
    if (!weighing.listed && apostrophes(weighing.clean) == 0) {
        for (const std::string& elided : lexicon_.generated_elisions(weighing.clean)) add(weighing, elided);
    }
}

void LikeliestReading::add_with_alternate(Weighing& weighing, const std::string& text) const {
    // The present and the participle of the same letters (détecte, détecté) are readings of each other's.
    add(weighing, text);
    const std::string alternate = present_participle_alternate(text);
    if (!alternate.empty()) add(weighing, alternate);
    for (const std::string& other : grave_stem_alternates(text)) add(weighing, other);
}

void LikeliestReading::add(Weighing& weighing, const std::string& text) const {
    if (text.empty()) return;
    const bool split = holds_white_space(text);
    // The word meant keeps the first letter typed.
    if (!split && first_letter(text) != weighing.initial) return;
    const std::string surface = candidate_display_key(text);
    if (surface == weighing.typed_surface || !weighing.seen.insert(surface).second) return;
    if (split) {
        // A space left out weighs as a rarer edit, read at its rarest word, any letter the two words change besides
        // as an error of its own, and an accent typed that they lack as it costs any reading (tesés: testés before
        // te ses). Such a reading is a rival, never the one written.
        if (!judges_.dictionary_words(split_ws(text))) return;
        std::string joined = text;
        std::erase(joined, ' ');
        const double letters = typing_error_cost(weighing.clean, joined);
        const double likelihood = lexicon_.rarest_word_zipf(text) - SPACE_LEFT_OUT_COST - letters -
                                  TYPED_ACCENT_DROPPED_COST * accents_missing(weighing.typed_accents, text);
        weighing.readings.push_back({.text = text,
                                     .likelihood = likelihood,
                                     .as_rival = likelihood,
                                     .error = letters > 0.0 ? TypingError::several : TypingError::rare,
                                     .split = true});
        return;
    }
    if (apostrophes(text) == 0 && !lexicon_.contains(text)) return;
    // Until its error is weighed, a reading is worth its frequency at most.
    const double frequency = lexicon_.rarest_word_zipf(text);
    weighing.readings.push_back({.text = text, .likelihood = frequency, .as_rival = frequency});
}

void LikeliestReading::weigh_error(const Weighing& weighing, Reading& reading) const {
    const std::string& clean = weighing.clean;
    const std::string& text = reading.text;
    const TypingSlip slip(clean, text);
    TypingError error = slip.kind();
    double cost = slip.cost();
    // An apostrophe the user did not type is a second error beside a letter changed, or beside an accent changed in a
    // token typed with accents (dècrit: décrit before d'écrit).
    if (apostrophes(text) > apostrophes(clean) && !apostrophe_alone(clean, text) && error != TypingError::none &&
        (error != TypingError::accents || !weighing.typed_accents.empty())) {
        error = TypingError::several;
        cost = TypingSlip::SEVERAL_ERRORS_COST;
    }
    // Accents alone cost nothing as an error, yet a reading that takes away an accent the user typed is the less
    // likely of two; a slip that changes an accent elsewhere costs that accent already.
    const double letters_cost = common_typing_error(error) ? TypingSlip::COMMON_SLIP_COST : TypingSlip::RARE_EDIT_COST;
    if (error == TypingError::accents || error == TypingError::several || cost <= letters_cost) {
        cost += TYPED_ACCENT_DROPPED_COST * accents_missing(weighing.typed_accents, text);
    }
    if (final_grave_or_circumflex_dropped(weighing.final_accent_letters, text)) cost += FINAL_ACCENT_DROPPED_COST;
    if (weighing.typed_accents_kept) cost += TYPED_ACCENT_CHANGED_COST * accents_changed(clean, text);
    // One error of the letters (an accent changed besides costs its own price): for a token the list holds, any but
    // a key struck beside on letters that only the frequency list holds, which people write so (struct); for a short
    // token nobody writes, a common slip, unless the word is an elision typed as one (qk'en: qu'en), whose few
    // particles make any one error of theirs a reading. An apostrophe the user did not type is restored by the
    // commit's own rules, which know where an elision stands (décrit is no d'écrit): such a reading is a rival, never
    // the one written, but for a token no list holds that it makes an elision of with every letter and accent as
    // typed (linterpréteur: l'interpréteur); the typed-text guard still asks whether an elision may stand there.
    const bool elision_typed = apostrophes(clean) > 0 && apostrophes(text) == apostrophes(clean);
    reading.one_error =
        (error != TypingError::none && error != TypingError::several && apostrophes(text) <= apostrophes(clean) &&
         (weighing.listed
              ? error != TypingError::neighbour || lexicon_.contains(clean)
              : common_typing_error(error) || elision_typed || cp_length(weighing.key) >= RARE_EDIT_MIN_LETTERS)) ||
        (!weighing.listed && apostrophe_alone(clean, text));
    // As the rival of a key struck beside, one key struck for another costs little more whichever key it was; a
    // letter added or two errors keep their cost.
    const bool struck_for_another = (error == TypingError::neighbour || error == TypingError::rare) && slip.single() &&
                                    cp_length(compact_token_key(clean)) == cp_length(compact_token_key(text));
    if (!slip.single() && error != TypingError::accents && error != TypingError::several &&
        !weighing.typed_accents.empty()) {
        cost += ACCENT_BESIDES_COST;
    }
    const double frequency = reading.likelihood;
    reading.likelihood = frequency - cost;
    reading.as_rival =
        struck_for_another ? frequency - std::min(cost, STRUCK_FOR_ANOTHER_RIVAL_COST) : frequency - cost;
    reading.error = error;
    reading.accents_besides = !slip.single();
    reading.struck_for_another = struck_for_another && error == TypingError::rare;
}

void LikeliestReading::judge(Weighing& weighing, const TypedWordContext& context) const {
    std::vector<Reading>& readings = weighing.readings;
    const auto bound = [](const Reading& reading) { return std::max(reading.likelihood, reading.as_rival); };
    std::stable_sort(readings.begin(), readings.end(),
                     [&](const Reading& a, const Reading& b) { return bound(a) > bound(b); });
    // A reading's error, the dictionary and the words around only lower what it is worth: a reading that could not
    // come within the margin of the best one weighed is never weighed.
    double best = -std::numeric_limits<double>::infinity();
    std::size_t judged = 0;
    for (Reading& reading : readings) {
        if (bound(reading) < best - CLEAR_MARGIN) break;
        ++judged;
        if (!reading.split) {
            weigh_error(weighing, reading);
            reading.known = word_classes_->knows(reading.text);
            if (reading.known) reading.fit = fit(context, reading.text);
        }
        if (reading.known) best = std::max(best, reading.score());
    }
    readings.resize(judged);
    std::erase_if(readings, [](const Reading& reading) { return !reading.known; });
    std::stable_sort(readings.begin(), readings.end(),
                     [](const Reading& a, const Reading& b) { return a.score() > b.score(); });
    // Beside a key struck for another, any other key struck is nearly as likely a slip.
    if (!readings.empty() && readings.front().error == TypingError::neighbour) {
        for (auto rival = readings.begin() + 1; rival != readings.end(); ++rival) rival->likelihood = rival->as_rival;
        std::stable_sort(readings.begin() + 1, readings.end(),
                         [](const Reading& a, const Reading& b) { return a.score() > b.score(); });
    }
}

std::optional<std::string> LikeliestReading::choose(const Weighing& weighing) const {
    const std::vector<Reading>& readings = weighing.readings;
    if (readings.empty()) return std::nullopt;
    const Reading& best = readings.front();
    const double best_score = best.score();
    // An elision of a word the dictionary knows, every letter as typed, and no other reading, needs no frequency to
    // beat the token's: the lists may lack the word (loptimiseur: l'optimiseur).
    const bool lone_elision = !weighing.listed && readings.size() == 1 && apostrophe_alone(weighing.clean, best.text);
    if (best.fit == Fit::misfits ||
        (!weighing.listed && !lone_elision && best_score < weighing.unlisted_likelihood + CLEAR_MARGIN)) {
        return std::nullopt;
    }
    // A reading that changes an accent besides its slip is written where the words before chose it alone: for a
    // token no list holds, its letters leave it a guess (repindre: répondre as well as repeindre).
    const auto writable = [&](const Reading& reading, bool chosen_by_words_before) {
        const bool letters_tell = weighing.listed || !reading.accents_besides || chosen_by_words_before;
        return reading.one_error && letters_tell && weighing.likely_enough(reading)
                   ? std::optional<std::string>(reading.text)
                   : std::nullopt;
    };
    // Beside a reading one common slip away, one a rarer edit away is a rival within a narrower margin, and one two
    // errors away (two slips, or a slip and an accent changed besides) none: people make the one far more often than
    // the others (versios: versions before version; modee: mode before modèle; encoodé: encodé before encore). Beside
    // a key struck beside, any key struck for another stays a full rival (lihre: libre or livre).
    const bool common_slip = best.one_error && common_typing_error(best.error);
    const auto margin_over = [&](const Reading& rival) {
        if (!common_slip) return CLEAR_MARGIN;
        if (rival.error == TypingError::several || (rival.accents_besides && !best.accents_besides)) return 0.0;
        const bool rarer =
            rival.error == TypingError::rare && !(best.error == TypingError::neighbour && rival.struck_for_another);
        return rarer ? RARER_RIVAL_MARGIN : CLEAR_MARGIN;
    };
    const auto close = [&](const Reading& rival) { return best_score - rival.score() < margin_over(rival); };
    if (std::none_of(readings.begin() + 1, readings.end(), close)) return writable(best, false);
    // About as likely as others: the one reading among them that the words before do not refuse, else the one they
    // want.
    std::vector<const Reading*> tied;
    for (const Reading& reading : readings) {
        if (reading.score() <= best_score - CLEAR_MARGIN) break;
        if (&reading != &best && !close(reading)) continue;
        if (reading.fit != Fit::misfits) tied.push_back(&reading);
    }
    if (tied.size() == 1) return writable(*tied.front(), true);
    // Among readings the words before want, one that changes an accent besides its slip gives way to one that
    // changes none (est montê: monté, not montré).
    const bool wanted_without_accents_besides = std::any_of(tied.begin(), tied.end(), [](const Reading* reading) {
        return reading->fit == Fit::wanted && !reading->accents_besides;
    });
    const Reading* wanted = nullptr;
    for (const Reading* reading : tied) {
        if (reading->fit != Fit::wanted || (wanted_without_accents_besides && reading->accents_besides)) continue;
        if (wanted != nullptr) return std::nullopt;
        wanted = reading;
    }
    if (wanted == nullptr) return std::nullopt;
    // The words before choose among the readings of the typed letters alone: one that changes an accent besides its
    // slip loses to a reading as likely that changes none (est préésente: présente, not présenté).
    if (wanted->accents_besides && std::any_of(tied.begin(), tied.end(), [](const Reading* reading) {
            return !reading->accents_besides && !reading->split;
        })) {
        return std::nullopt;
    }
    return writable(*wanted, true);
}

// ---- How a reading fits the words before the token ----------------------------------------------------------------

LikeliestReading::Fit LikeliestReading::fit(const TypedWordContext& context, std::string_view reading) const {
    const std::string word = to_lower(reading.substr(0, reading.find(' ')));
    if (!context.particle.empty()) return fit_after_particle(context, word);
    if (context.word_right_before.empty()) return Fit::neutral;
    // After a subject pronoun a word that may follow one is wanted, any other refused; of the verbs, one of the
    // subject's person (tu peus: peux, not peut).
    if (judges_.after_subject_pronoun(context)) {
        if (judges_.verb_expected_after_subject(context, word)) return Fit::misfits;
        return other_person_only(context.phrase_before.previous, word_classes_->readings(word)) ? Fit::neutral
                                                                                                : Fit::wanted;
    }
    // After ne or qui a conjugated verb is wanted (ne decrit pas, qui dècrit les réseaux).
    if (context.word_right_before == "ne" || context.word_right_before == "qui") {
        return conjugated(word) ? Fit::wanted : Fit::neutral;
    }
    // An elided reading (d'échange) is read after a subject pronoun alone.
    if (apostrophes(word) > 0) return Fit::neutral;
    const std::vector<WordReading> readings = word_classes_->readings(word);
    if (readings.empty()) return Fit::neutral;
    // The word before as written: "dû" is no "du".
    const std::string before = to_lower(context.phrase_before.previous);
    if (before == context.word_right_before && noun_group_opener(before)) {
        return fit_after_determiner(context, before, word, readings);
    }
    if (const std::optional<Fit> joined = fit_after_conjunction(context, before, readings)) return *joined;
    // After a preposition that takes an infinitive, the infinitive is wanted (pour gérer, sans attendre); de and à
    // take a noun as often, and nothing else is refused.
    if (std::ranges::find(INFINITIVE_PREPOSITIONS, before) != INFINITIVE_PREPOSITIONS.end() && before != "de" &&
        before != "à") {
        const bool infinitive = std::any_of(readings.begin(), readings.end(), [](const WordReading& r) {
            return r.is(word_class::VERB) && r.verb_form == VerbForm::infinitive;
        });
        return infinitive ? Fit::wanted : Fit::neutral;
    }
    const std::vector<WordReading> previous = word_classes_->readings(before);
    // After a number above one, a noun or an adjective in the plural is wanted (les deux équipes, not équipe); the
    // number may stand alone (les deux sont partis), so nothing is refused.
    const bool plural_number =
        !previous.empty() && std::all_of(previous.begin(), previous.end(), [](const WordReading& r) {
            return r.is(word_class::NUMBER) && r.number == WordNumber::plural;
        });
    if (plural_number) {
        const bool plural_nominal = std::any_of(readings.begin(), readings.end(), [](const WordReading& r) {
            return r.is(word_class::NOUN | word_class::ADJECTIVE) && r.number == WordNumber::plural;
        });
        return plural_nominal ? Fit::wanted : Fit::neutral;
    }
    if (const std::optional<Fit> after_verb = fit_after_verb(context, before, previous, readings)) return *after_verb;
    return fit_after_noun(context, before, previous, readings);
}

LikeliestReading::Fit LikeliestReading::fit_after_determiner(const TypedWordContext& context, const std::string& before,
                                                             const std::string& word,
                                                             const std::vector<WordReading>& readings) const {
    // After a determiner a noun, an adjective or a number of its number and gender is wanted, any other word
    // refused. Le, la, les and leur are object pronouns as well: before any verb after a word that may be its
    // subject, where a conjugated verb is wanted (il le répare, Pierre les voit, ne la vois), before an infinitive
    // anywhere (pour le faire).
    if (judges_.cannot_follow_determiner(context, word)) return Fit::misfits;
    const bool object_pronoun = is_object_pronoun_determiner(before);
    if (object_pronoun && subject_before_pronoun(context)) return conjugated(word) ? Fit::wanted : Fit::neutral;
    const WordNumber number = is_plural_determiner(before) ? WordNumber::plural : WordNumber::singular;
    const WordGender gender = determiner_gender(before);
    bool infinitive = false;
    for (const WordReading& r : readings) {
        const bool nominal =
            r.is(word_class::NOUN | word_class::ADJECTIVE | word_class::NUMBER | word_class::PROPER_NOUN);
        if (nominal && number_agrees(number, r.number) && gender_agrees(gender, r.gender)) return Fit::wanted;
        infinitive = infinitive || (r.is(word_class::VERB) && r.verb_form == VerbForm::infinitive);
    }
    return object_pronoun && infinitive ? Fit::neutral : Fit::misfits;
}

std::optional<LikeliestReading::Fit> LikeliestReading::fit_after_verb(const TypedWordContext& context,
                                                                      const std::string& before,
                                                                      const std::vector<WordReading>& previous,
                                                                      const std::vector<WordReading>& readings) const {
    // The verb before is read past its negation or an adverb between them (ils ne peuvent pas être, il est désormais
    // maintenu).
    const bool adverb_between =
        before == "pas" || before == "plus" || before == "jamais" ||
        (!previous.empty() && std::all_of(previous.begin(), previous.end(), [](const WordReading& r) {
            return r.is(word_class::ADVERB) && !r.is(word_class::VERB | word_class::NOUN | word_class::ADJECTIVE);
        }));
    // An object pronoun stands between a verb and the infinitive it takes (je vais me coucher, il peut nous aider).
    const bool pronoun_between =
        std::ranges::find(OBJECT_PRONOUNS_BEFORE_VERB, before) != OBJECT_PRONOUNS_BEFORE_VERB.end();
    const std::vector<WordReading> verb_before =
        adverb_between || pronoun_between ? word_classes_->readings(to_lower(context.phrase_before.before_previous))
                                          : previous;
    // After a verb that takes an infinitive, the infinitive is wanted (il peut être).
    const bool after_modal = std::any_of(verb_before.begin(), verb_before.end(), [](const WordReading& r) {
        return r.is(word_class::VERB) && r.verb_form == VerbForm::finite && takes_infinitive(r.lemma);
    });
    if (after_modal && std::any_of(readings.begin(), readings.end(), [](const WordReading& r) {
            return r.is(word_class::VERB) && r.verb_form == VerbForm::infinitive;
        })) {
        return Fit::wanted;
    }
    // Past a pronoun, the verb before takes no participle (il me semble, je vous ai: the pronoun's own verb follows);
    // after me, te or se a verb of any form but the participle is wanted (ne se conforment, pour se connecter).
    if (pronoun_between) {
        // After a verb that takes an infinitive, the pronoun's verb is that infinitive (je vais me coucher).
        if (after_modal) return Fit::neutral;
        const bool reflexive = std::ranges::find(REFLEXIVE_OBJECT_PRONOUNS, before) != REFLEXIVE_OBJECT_PRONOUNS.end();
        if (!reflexive) return std::nullopt;
        const bool verb = std::any_of(readings.begin(), readings.end(), [](const WordReading& r) {
            return r.is(word_class::VERB) && r.verb_form != VerbForm::past_participle;
        });
        // A subject pronoun before me, te or se gives the verb its person (ils se sont, not soit).
        return verb && !other_person_only(context.phrase_before.before_previous, readings) ? Fit::wanted : Fit::neutral;
    }
    // After a form of avoir or être, a participle is wanted, a verb of another form refused (il a detecte, il est
    // specifie, peut être telecharge). After été (a été annulê) or past an adverb the participle is only wanted: été
    // is a noun as well (l'été commence), and an adverb may end the verb's phrase.
    const bool after_auxiliary = std::any_of(verb_before.begin(), verb_before.end(), [](const WordReading& r) {
        return r.is(word_class::VERB) && (r.verb_form == VerbForm::finite || r.verb_form == VerbForm::infinitive) &&
               (r.lemma == "avoir" || r.lemma == "être");
    });
    const bool after_ete = std::any_of(verb_before.begin(), verb_before.end(), [](const WordReading& r) {
        return r.is(word_class::VERB) && r.verb_form == VerbForm::past_participle && r.lemma == "être";
    });
    if (after_auxiliary || after_ete) {
        // After être the participle agrees with a subject pronoun before it (ils ont été créés, not créées).
        const bool after_etre = std::any_of(verb_before.begin(), verb_before.end(), [](const WordReading& r) {
            return r.is(word_class::VERB) && r.lemma == "être";
        });
        std::optional<std::pair<WordGender, WordNumber>> subject =
            after_etre ? subject_pronoun_agreement(context) : std::nullopt;
        // Without one, it takes the number of être's own verb (sont utilisés; peuvent être utilisés).
        if (after_etre && !subject) {
            const GrammarPreviousTokens& words = context.phrase_before;
            const std::string& modal = adverb_between || pronoun_between ? words.third_previous : words.before_previous;
            const bool finite_etre = std::any_of(verb_before.begin(), verb_before.end(), [](const WordReading& r) {
                return r.is(word_class::VERB) && r.verb_form == VerbForm::finite && r.lemma == "être";
            });
            const std::optional<WordNumber> number =
                finite_number(finite_etre ? verb_before : word_classes_->readings(to_lower(modal)));
            if (number) subject = std::pair{WordGender::unspecified, *number};
        }
        const auto agrees = [&](const WordReading& r) {
            return !subject || (gender_agrees(subject->first, r.gender) && number_agrees(subject->second, r.number));
        };
        if (std::any_of(readings.begin(), readings.end(), [&](const WordReading& r) {
                return r.is(word_class::VERB) && r.verb_form == VerbForm::past_participle && agrees(r);
            })) {
            return Fit::wanted;
        }
        if (subject) return Fit::neutral;
        const bool verb_only =
            std::all_of(readings.begin(), readings.end(), [](const WordReading& r) { return r.is(word_class::VERB); });
        return verb_only && after_auxiliary && !adverb_between ? Fit::misfits : Fit::neutral;
    }
    return std::nullopt;
}

std::optional<LikeliestReading::Fit> LikeliestReading::fit_after_conjunction(
    const TypedWordContext& context, const std::string& before, const std::vector<WordReading>& readings) const {
    if (before != "et" && before != "ou") return std::nullopt;
    // A word of the form the conjunction's first word may take is wanted: a verb of its form (lit et exécute,
    // décompressés et testés), a noun or an adjective of its number (des terminaux et matériels). Nothing is refused:
    // the conjunction may join larger parts than the two words.
    const std::vector<WordReading> joined = word_classes_->readings(to_lower(context.phrase_before.before_previous));
    const auto nominal = [](const WordReading& r) {
        return r.is(word_class::NOUN | word_class::ADJECTIVE) && !r.is(word_class::VERB);
    };
    for (const WordReading& first : joined) {
        for (const WordReading& r : readings) {
            const bool same_verb_form = first.is(word_class::VERB) && r.is(word_class::VERB) &&
                                        first.verb_form != VerbForm::none && r.verb_form == first.verb_form;
            const bool same_number = nominal(first) && nominal(r) && first.number != WordNumber::unspecified &&
                                     first.number != WordNumber::invariable && r.number == first.number &&
                                     gender_agrees(first.gender, r.gender);
            if (same_verb_form || same_number) return Fit::wanted;
        }
    }
    return Fit::neutral;
}

LikeliestReading::Fit LikeliestReading::fit_after_noun(const TypedWordContext& context, const std::string& before,
                                                       const std::vector<WordReading>& previous,
                                                       const std::vector<WordReading>& readings) const {
    // After a noun that follows its determiner, a second noun is refused (un emplacement différent, not différend),
    // and so is an adjective that does not agree with it (des fichiers différents, not différente); after the object
    // of a verb, a participle that agrees with it is wanted.
    const std::string opener = to_lower(context.phrase_before.before_previous);
    if (before.empty() || opener != normalized_token(opener) || !noun_group_opener(opener)) {
        return complement_participle_after_object(context, previous, readings) ? Fit::wanted : Fit::neutral;
    }
    // A word that is an adjective too may stand before its noun (un grand succès).
    const auto noun = std::find_if(previous.begin(), previous.end(), [](const WordReading& r) {
        return r.is(word_class::NOUN) && !r.is(word_class::FUNCTION_WORD | word_class::VERB);
    });
    const bool adjective_before = std::any_of(previous.begin(), previous.end(), [](const WordReading& r) {
        return r.is(word_class::ADJECTIVE | word_class::NUMBER);
    });
    if (noun != previous.end() && participle_after_object(context, 2, *noun, readings)) return Fit::wanted;
    if (noun == previous.end()) return Fit::neutral;
    // The word before read as an adjective too leaves a noun after it possible, not an adjective that agrees with
    // none of its readings (des terminaux différents, not différente).
    const auto agrees_with_before = [&](const WordReading& r) {
        return std::any_of(previous.begin(), previous.end(), [&](const WordReading& p) {
            return p.is(word_class::NOUN | word_class::ADJECTIVE | word_class::NUMBER) &&
                   number_agrees(p.number, r.number) && gender_agrees(p.gender, r.gender);
        });
    };
    bool only_nouns = true;
    bool only_adjectival = true;
    bool agreeing = false;
    for (const WordReading& r : readings) {
        if (!r.is(word_class::NOUN | word_class::PROPER_NOUN) || r.is(word_class::ADJECTIVE | word_class::VERB)) {
            only_nouns = false;
        }
        const bool adjectival =
            r.is(word_class::ADJECTIVE) || (r.is(word_class::VERB) && r.verb_form == VerbForm::past_participle);
        if (!adjectival) {
            only_adjectival = false;
        } else if (adjective_before ? agrees_with_before(r)
                                    : number_agrees(noun->number, r.number) && gender_agrees(noun->gender, r.gender)) {
            agreeing = true;
        }
    }
    if (adjective_before) return only_adjectival && !agreeing ? Fit::misfits : Fit::neutral;
    return only_nouns || (only_adjectival && !agreeing) ? Fit::misfits : Fit::neutral;
}

bool LikeliestReading::complement_participle_after_object(const TypedWordContext& context,
                                                          const std::vector<WordReading>& previous,
                                                          const std::vector<WordReading>& readings) const {
    // The noun group with a complement of its own (le type de protocole utilisé): a determiner, a noun, de, the noun
    // before the typed word, which the participle agrees with.
    const GrammarPreviousTokens& words = context.phrase_before;
    if (words.before_previous != "de" || !noun_group_opener(to_lower(words.fourth_previous))) return false;
    const auto plain_noun = [](const WordReading& r) {
        return r.is(word_class::NOUN) && !r.is(word_class::FUNCTION_WORD | word_class::VERB);
    };
    const std::vector<WordReading> head = word_classes_->readings(to_lower(words.third_previous));
    const auto noun = std::find_if(previous.begin(), previous.end(), plain_noun);
    return noun != previous.end() && std::any_of(head.begin(), head.end(), plain_noun) &&
           participle_after_object(context, 4, *noun, readings);
}

bool LikeliestReading::participle_after_object(const TypedWordContext& context, std::size_t group_words,
                                               const WordReading& noun,
                                               const std::vector<WordReading>& readings) const {
    const bool agreeing_participle = std::any_of(readings.begin(), readings.end(), [&](const WordReading& r) {
        return r.is(word_class::VERB) && r.verb_form == VerbForm::past_participle &&
               number_agrees(noun.number, r.number) && gender_agrees(noun.gender, r.gender);
    });
    if (!agreeing_participle) return false;
    // The words of the phrase before the noun group, nearest first: a verb among them, before any word that opens
    // another clause, makes the group its object (afficher le nom débarrassé, est le type de protocole utilisé), and
    // a participle after it is wanted before a verb of its own.
    const GrammarPreviousTokens& words = context.phrase_before;
    const std::array<const std::string*, 7> earlier{
        &words.previous,           &words.before_previous,     &words.third_previous,
        &words.fourth_previous,    &words.farther_previous[0], &words.farther_previous[1],
        &words.farther_previous[2]};
    for (std::size_t index = group_words; index < earlier.size() && !earlier[index]->empty(); ++index) {
        std::string word = normalize_apostrophes(to_lower(*earlier[index]));
        if (const std::size_t apostrophe = word.rfind('\''); apostrophe != std::string::npos) {
            word = word.substr(apostrophe + 1);
        }
        if (opens_clause(word)) return false;
        const std::vector<WordReading> word_readings = word_classes_->readings(word);
        // A word read as a verb alone, or as être or avoir (est, a), whatever else it may be.
        const auto verb = [](const WordReading& r) {
            return r.is(word_class::VERB) && r.verb_form != VerbForm::past_participle && r.verb_form != VerbForm::none;
        };
        const bool auxiliary = std::any_of(word_readings.begin(), word_readings.end(), [&](const WordReading& r) {
            return verb(r) && (r.lemma == "être" || r.lemma == "avoir");
        });
        if (auxiliary || (!word_readings.empty() && std::all_of(word_readings.begin(), word_readings.end(), verb))) {
            return true;
        }
    }
    return false;
}

LikeliestReading::Fit LikeliestReading::fit_after_particle(const TypedWordContext& context,
                                                           const std::string& word) const {
    const std::string_view particle = context.particle;
    const std::vector<WordReading> readings = word_classes_->readings(word);
    if (readings.empty()) return Fit::neutral;
    const auto any = [&](auto&& test) { return std::any_of(readings.begin(), readings.end(), test); };
    const bool nominal = any([](const WordReading& r) {
        return r.is(word_class::NOUN | word_class::ADJECTIVE | word_class::NUMBER | word_class::PROPER_NOUN);
    });
    // After d' a noun, an adjective or an infinitive is wanted (d'accès, d'utiliser), a verb of another form refused
    // (not d'accède).
    if (particle == "d'") {
        const bool infinitive = any([](const WordReading& r) { return r.verb_form == VerbForm::infinitive; });
        // After a conjugated verb, avant or afin, d' opens an infinitive (évitent d'utiliser, avant d'envoyer).
        const std::string before = to_lower(context.phrase_before.previous);
        if (before == "avant" || before == "afin" || conjugated(before)) {
            if (infinitive) return Fit::wanted;
            if (!nominal && any([](const WordReading& r) { return r.is(word_class::VERB); })) return Fit::misfits;
            return Fit::neutral;
        }
        if (nominal || infinitive) return Fit::wanted;
        return any([](const WordReading& r) { return r.is(word_class::VERB); }) ? Fit::misfits : Fit::neutral;
    }
    // After l' a noun or an adjective is wanted; a verb may follow it as its object (il l'invite).
    if (particle == "l'" && nominal) return Fit::wanted;
    // After n' a conjugated verb (n'affecte), after s' a verb of any form but the past participle (s'éveille,
    // s'aidant).
    if (particle == "n'" && conjugated(word)) return Fit::wanted;
    // After en, s' opens a gerund: the present participle (en s'aidant, not s'aidait).
    if (particle == "s'" && to_lower(context.phrase_before.previous) == "en") {
        return any([](const WordReading& r) { return r.verb_form == VerbForm::present_participle; }) ? Fit::wanted
                                                                                                     : Fit::neutral;
    }
    if (particle == "s'" &&
        any([](const WordReading& r) { return r.is(word_class::VERB) && r.verb_form != VerbForm::past_participle; })) {
        return Fit::wanted;
    }
    return Fit::neutral;
}

bool LikeliestReading::other_person_only(const std::string& subject, const std::vector<WordReading>& readings) {
    const std::string key = normalized_token(subject);
    const auto person = std::ranges::find_if(SUBJECT_PERSONS, [&](const auto& entry) { return entry.first == key; });
    if (person == SUBJECT_PERSONS.end()) return false;
    bool finite = false;
    for (const WordReading& r : readings) {
        if (!r.is(word_class::VERB) || r.verb_form != VerbForm::finite) continue;
        if ((r.persons & person->second) != 0 || r.persons == 0) return false;
        finite = true;
    }
    return finite;
}

bool LikeliestReading::conjugated(const std::string& word) const {
    const std::vector<WordReading> readings = word_classes_->readings(word);
    return std::any_of(readings.begin(), readings.end(),
                       [](const WordReading& r) { return r.is(word_class::VERB) && r.verb_form == VerbForm::finite; });
}

bool LikeliestReading::subject_before_pronoun(const TypedWordContext& context) const {
    const std::string& earlier = context.phrase_before.before_previous;
    if (earlier.empty()) return false;
    // A name, or a word the dictionary lacks, may be the subject.
    if (typed_case(earlier) != TypedCase::lower) return true;
    const std::vector<WordReading> readings = word_classes_->readings(to_lower(earlier));
    return readings.empty() || std::any_of(readings.begin(), readings.end(), [](const WordReading& r) {
               return r.is(word_class::SUBJECT_PRONOUN | word_class::OBJECT_PRONOUN | word_class::NEGATION |
                           word_class::NOUN | word_class::PROPER_NOUN | word_class::PRONOUN);
           });
}

std::vector<std::string> LikeliestReading::elided_readings(std::string_view clean) const {
    std::vector<std::string> out;
    const std::size_t apostrophe = clean.find('\'');
    if (apostrophe == std::string_view::npos) return out;
    std::string letters(clean);
    std::erase(letters, '\'');
    const std::string typed_particle = to_lower(clean.substr(0, apostrophe));
    const std::string typed_word(clean.substr(clean.find_last_of('\'') + 1));
    std::vector<std::pair<std::string, std::string>> parts;  // a particle and the word after it
    for (const std::string_view stem : RECOGNIZED_APOSTROPHE_PREFIXES) {
        const std::string particle(stem);
        // The apostrophe put elsewhere among the same letters (du'n: d'un).
        if (to_lower(letters).starts_with(particle) && letters.size() > particle.size()) {
            parts.emplace_back(particle, letters.substr(particle.size()));
        }
        // The particle as typed, or one letter of it mistyped (qk'en: qu'en).
        if (!typed_word.empty() && typing_distance(typed_particle, particle) <= 1) {
            parts.emplace_back(particle, typed_word);
        }
    }
    const auto push = [&](const std::string& particle, const std::string& word) {
        // The dictionary is asked last, of a word the list holds after a particle it may follow.
        if (!starts_with_vowel_or_h(normalized_token(word)) || !lexicon_.contains(word)) return;
        std::string reading = particle + "'" + word;
        if (std::find(out.begin(), out.end(), reading) != out.end() || !word_classes_->knows(reading)) return;
        out.push_back(std::move(reading));
    };
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    for (const auto& [particle, word] : parts) {
        push(particle, word);
        // The word after the particle mistyped too (l'ntérieur: l'intérieur, n'et: n'est).
        for (const SpellingSuggestion& neighbour : lexicon_.symspell.lookup(
                 normalized_token(word), SpellingVerbosity::all, ELIDED_WORD_MAX_DISTANCE, false, NEIGHBOURS_READ)) {
            if (const auto preferred = lexicon_.preferred_surface_forms.find(neighbour.term);
                preferred != lexicon_.preferred_surface_forms.end()) {
                push(particle, preferred->second);
            }
            push(particle, lexicon_.canonical(neighbour.term));
        }
    }
    return out;
}

}  // namespace morlisse::engine_detail
