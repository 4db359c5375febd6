// French grammar vocabulary checks and form generators: plurals, feminines, infinitives, present forms and past
// participles built from a surface, and the lexicon-backed checks the rules and the candidate filters rely on.
#include "morlisse/grammar/grammar_fr.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "morlisse/grammar/detail/grammar_agreement.hpp"
#include "morlisse/grammar/detail/grammar_forms.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

using namespace grammar_text;

namespace {

// One suffix rewrite of a generator: `ending` on the lower-case surface becomes `replacement`.
struct SuffixRow {
    std::string_view ending;
    std::string_view replacement;
    std::string_view rule_id;
};

// Rows overlap and each one that matches adds a form: heureux gives heureuse through "eux" and
// again through "x". The order matters to a caller that stops at the first form that fits.
constexpr std::array<SuffixRow, 10> FEMININE_SUFFIXES{{
    {"eur", "euse", "feminin_eur_euse"},
    {"eux", "euse", "feminin_eux_euse"},
    {"ien", "ienne", "feminin_ien_ienne"},
    {"on", "onne", "feminin_on_onne"},
    {"el", "elle", "feminin_el_elle"},
    {"er", "ère", "feminin_er_ere"},
    {"et", "ette", "feminin_et_ette"},
    {"if", "ive", "feminin_if_ive"},
    {"x", "se", "feminin_x_se"},
    {"f", "ve", "feminin_f_ve"},
}};

// A row of the infinitive and participle generators: applies when the lower-case surface ends with `ending` and
// has at least `min_length` characters.
struct VerbRow {
    std::string_view ending;
    // Counted in code points over the whole surface, ending included, so "ez" with 4 keeps nez
    // from becoming a verb.
    std::size_t min_length;
    std::string_view replacement;
    std::string_view rule_id;
};

// "ée" and "és" cannot both end a word, so their two rows act as one.
constexpr std::array<VerbRow, 8> INFINITIVE_ROWS{{
    {"ées", 0, "er", "inf_er_pp"},
    {"ée", 0, "er", "inf_er_pp"},
    {"és", 0, "er", "inf_er_pp"},
    {"é", 0, "er", "inf_er_pp"},
    {"ent", 5, "er", "inf_er_fin"},
    {"ez", 4, "er", "inf_er_fin"},
    {"es", 4, "er", "inf_er_fin"},
    {"e", 4, "er", "inf_er_fin"},
}};

// The four endings differ in their last letter, so at most one row applies to a surface. The
// minimum lengths leave at least two characters of stem: mer gives nothing, while parler gives
// parlé.
constexpr std::array<VerbRow, 4> PAST_PARTICIPLE_ROWS{{
    {"er", 4, "é", "pp_er_inf"},
    {"ent", 5, "é", "pp_er_fin"},
    {"es", 4, "é", "pp_er_fin"},
    {"e", 4, "é", "pp_er_fin"},
}};

// An ending of a third person singular and its endings for the first and second persons, singular and plural (empty:
// the row gives no form for that person). Tried in order, each whose ending ends the surface.
struct PersonRow {
    std::string_view ending;
    // Indexed by person_index, so the order of the columns and the numbers returned there must
    // change together.
    std::array<std::string_view, 4> endings;
};
// A surface may match several rows, and the last one matches whatever the ending. For the first
// person singular, peut gives peux, then peus, then peuts; the longer endings come first so that
// the likelier form leads the list.
constexpr std::array<PersonRow, 6> PERSON_ROWS{{
    {"ait", {"ais", "ais", "ions", "iez"}},  // the imperfect and the conditional: avait, serait, pensait
    {"ra", {"rai", "ras", "rons", "rez"}},   // the simple future: sera, aura, viendra
    {"ut", {"ux", "ux", "", ""}},            // peut, veut, vaut
    {"t", {"s", "s", "", ""}},               // sait, doit, part, finit
    {"e", {"", "es", "", ""}},               // a verb in -er, whose first person is the same form
    {"", {"s", "s", "", ""}},                // met, prend, bat
}};

// The place of a person in PERSON_ROWS and IRREGULAR_PERSON_FORMS; -1 for a third person.
int person_index(std::uint8_t person) {
    // The switch compares whole values, so a mask holding two persons falls to -1 like a third
    // person. The plural persons must stay at 2 and above: _person_candidates tests the index to
    // decide whether to use the infinitive.
    switch (person) {
        case verb_person::FIRST_SINGULAR: return 0;
        case verb_person::SECOND_SINGULAR: return 1;
        case verb_person::FIRST_PLURAL: return 2;
        case verb_person::SECOND_PLURAL: return 3;
        default: return -1;
    }
}

void add_person_form(std::vector<std::string>& out, std::string_view surface, std::string_view form) {
    // Forms built from the infinitive are lower-case, so the capital of the typed verb is put back
    // here. An empty entry of the irregular table stays empty through _match_case and is dropped
    // by the next test.
    std::string cased = _match_case(surface, form);
    if (!cased.empty() && std::find(out.begin(), out.end(), cased) == out.end()) out.push_back(std::move(cased));
}

// The plural persons of the present from the infinitive (parler -> parlons, manger -> mangeons, finir -> finissons,
// venir -> venons, pouvoir -> pouvons, mettre -> mettez).
void add_plural_person_forms(std::vector<std::string>& out, std::string_view surface, std::string_view lemma,
                             bool first_plural) {
    const std::string infinitive = to_lower(lemma);
    const std::string_view ending = first_plural ? "ons" : "ez";
    const auto stem = [&](std::size_t drop) { return std::string(utf8_drop_last(infinitive, drop)); };
    if (infinitive.ends_with("er")) {
        add_person_form(out, surface, concat(stem(2), ending));
        // Both spellings are offered, mangons and then mangeons, and the dictionary check of the
        // rules keeps the real one. The "cer" line does the same: commencer gives commencons, then
        // commençons. Only "ons" needs this, since "ez" leaves the consonant soft.
        if (first_plural && infinitive.ends_with("ger")) add_person_form(out, surface, concat(stem(1), ending));
        if (first_plural && infinitive.ends_with("cer")) add_person_form(out, surface, concat(stem(3), "çons"));
    } else if (infinitive.ends_with("oir")) {
        add_person_form(out, surface, concat(stem(3), ending));
    } else if (infinitive.ends_with("ir")) {
        // The infinitive alone does not tell the two patterns apart, so both are built: finir
        // gives finissons and finons, venir gives venissons and venons.
        add_person_form(out, surface, concat(stem(2), first_plural ? "issons" : "issez"));
        add_person_form(out, surface, concat(stem(2), ending));
    } else if (infinitive.ends_with("re")) {
        add_person_form(out, surface, concat(stem(2), ending));
    }
}

// Walks the rows in order; a form joins the list only when its accent-free key is new and not empty.
template <std::size_t N>
std::vector<CandidateForm> verb_row_candidates(std::string_view surface, const std::array<VerbRow, N>& rows) {
    std::vector<CandidateForm> out;
    const std::string lower = to_lower(surface);
    const std::size_t length = utf8_length(lower);
    std::vector<std::string> keys;
    for (const VerbRow& row : rows) {
        if (!lower.ends_with(row.ending) || length < row.min_length) continue;
        // The ending is matched in lower case but cut from the surface by its number of code
        // points, which keeps the case of the stem and never splits an accented letter.
        std::string form = concat(utf8_drop_last(surface, utf8_length(row.ending)), row.replacement);
        std::string key = normalized_token(form);
        // Two forms that differ only by accents count as one, and the earlier row keeps both its
        // form and its rule id. The order of the rows is therefore a priority.
        if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(std::move(key));
        out.push_back({std::move(form), std::string(row.rule_id)});
    }
    return out;
}

}  // namespace

// ---- Word lists -------------------------------------------------------------------------------------------------

bool grammar_text::in_word_list(std::span<const std::string_view> list, std::string_view key) {
    // front() on an empty view is undefined, so an empty key goes through a plain search. Below,
    // the equal sizes prove that the entry is not empty either before its first letter is read.
    if (key.empty()) return std::find(list.begin(), list.end(), key) != list.end();
    for (const std::string_view entry : list) {
        if (entry.size() == key.size() && entry.front() == key.front() && entry == key) return true;
    }
    return false;
}

// ---- Generators -------------------------------------------------------------------------------------------------

std::string _match_case(std::string_view src, std::string_view dst) {
    if (src.empty() || dst.empty()) return std::string(dst);
    const Utf8Step first = utf8_next(src, 0);
    // Only the first character decides, so a source wholly in capitals still gives one capital:
    // EST with êtes gives Êtes. A source that opens with invalid UTF-8 leaves the target as it is.
    if (!first.valid || !u_isupper(static_cast<UChar32>(first.cp))) return std::string(dst);
    // The length is in bytes, so an accented first letter such as ê is raised whole and not cut in
    // the middle.
    const std::size_t head = utf8_next(dst, 0).length;
    return concat(to_upper(dst.substr(0, head)), dst.substr(head));
}

bool _looks_like_bare_infinitive(std::string_view token) {
    return looks_like_bare_infinitive_key(normalized_token(token));
}

std::vector<CandidateForm> _plural_candidates(std::string_view surface) {
    std::vector<CandidateForm> out = plural_forms(surface);
    // The shared plurals leave a word of three letters alone: without the dictionary an added "s" too often makes
    // another word. The rules ask the dictionary whether the form is the plural of the typed word's own lemma, so a
    // short noun takes its "s" here (les noms, des bits, les clés).
    const std::string lower = to_lower(surface);
    // The length is taken from the key and the ending from the surface. A word in "s", "x" or "z"
    // keeps its form in the plural, so nez gets no candidate here.
    if (out.empty() && utf8_length(normalized_token(surface)) == 3 && !lower.ends_with("s") &&
        !lower.ends_with("x") && !lower.ends_with("z")) {
        out.push_back({concat(surface, "s"), "plural_s"});
    }
    return out;
}

std::optional<CandidateForm> _best_attested_plural_candidate(std::string_view surface, const LexiconStore& lexicon,
                                                             std::optional<double> max_zipf_drop) {
    std::optional<CandidateForm> best;
    double best_zipf = 0.0;
    // A surface at 5.0 with a drop of 1.5 gives a floor of 3.5: a plural at 3.5 stays and one at
    // 3.4 goes. Without a drop the floor is never read.
    const double floor = max_zipf_drop ? lexicon.zipf(surface) - *max_zipf_drop : 0.0;
    for (CandidateForm& candidate : _plural_candidates(surface)) {
        if (!lexicon.contains(candidate.form)) continue;
        const double zipf = lexicon.zipf(candidate.form);
        if (max_zipf_drop && zipf < floor) continue;
        // The test on an empty best lets a listed plural with a frequency of zero be chosen when
        // nothing else is attested.
        if (!best || zipf > best_zipf) {
            best = std::move(candidate);
            best_zipf = zipf;
        }
    }
    return best;
}

bool _is_attested_plural_relation(std::string_view singular, std::string_view plural, const LexiconStore& lexicon) {
    // The relation has a direction: the first word must be the singular, and swapping the
    // arguments asks another question.
    if (!lexicon.contains(singular) || !lexicon.contains(plural)) return false;
    for (const CandidateForm& candidate : _plural_candidates(singular)) {
        if (same_surface_form(candidate.form, plural)) return true;
    }
    return false;
}

std::optional<CandidateForm> _attested_group_modifier_plural_candidate(std::string_view surface,
                                                                       const LexiconStore& lexicon) {
    const std::string lower = to_lower(surface);
    // The "e" is taken as the mark of the feminine; the four lookups below confirm it. For table,
    // the masculine would be tabl, which is no word, so nothing is proposed.
    if (utf8_length(lower) < 5 || !lower.ends_with("e")) return std::nullopt;
    const std::string_view masculine = utf8_drop_last(surface, 1);
    const std::string masculine_plural = concat(masculine, "s");
    const std::string feminine_plural = concat(surface, "s");
    if (!lexicon.contains(masculine) || !lexicon.contains(masculine_plural) || !lexicon.contains(surface) ||
        !lexicon.contains(feminine_plural)) {
        return std::nullopt;
    }
    auto best = _best_attested_plural_candidate(surface, lexicon, MAX_PLURAL_ZIPF_DROP);
    // Another plural of the same surface may be more frequent. The function then gives up, because
    // its answer must be the feminine in "es" and nothing else.
    if (!best || !same_surface_form(best->form, feminine_plural)) return std::nullopt;
    return best;
}

std::vector<CandidateForm> _feminine_singular_candidates(std::string_view surface) {
    std::vector<CandidateForm> out;
    const std::string lower = to_lower(surface);
    // A word already in "e" has no separate feminine to build. The test is on the plain letter, so
    // mangé goes on and gets mangée.
    if (lower.empty() || lower.ends_with("e")) return out;
    for (const auto& [masculine, feminine] : IRREGULAR_FEMININES) {
        // An irregular form is put first but does not stop the regular rows, so beau also gets
        // beaue at the end. Callers must check the forms against the word list or the dictionary.
        if (lower == masculine) {
            out.push_back({_match_case(surface, feminine), "feminin_irregulier"});
            break;
        }
    }
    const std::size_t length = utf8_length(lower);
    for (const SuffixRow& row : FEMININE_SUFFIXES) {
        const std::size_t ending_length = utf8_length(row.ending);
        // The strict comparison demands at least one letter of stem, which keeps the words on and
        // et from becoming onne and ette.
        if (!lower.ends_with(row.ending) || length <= ending_length) continue;
        out.push_back({concat(utf8_drop_last(surface, ending_length), row.replacement), std::string(row.rule_id)});
    }
    // The plain "e" is added for every surface that gets here and comes last, after the better
    // spelling: premier gives première, then premiere.
    out.push_back({concat(surface, "e"), "feminin_e"});
    return out;
}

std::optional<CandidateForm> _attested_feminine_plural_predicate_candidate(std::string_view surface,
                                                                           const LexiconStore& lexicon) {
    const std::string lower = to_lower(surface);
    if (!lower.ends_with("ants") && !lower.ends_with("ents")) return std::nullopt;
    const std::string_view masculine = utf8_drop_last(surface, 1);
    const std::string feminine = concat(masculine, "e");
    const std::string feminine_plural = concat(masculine, "es");
    // All four forms must be listed, which sets aside nouns with the same ending: moments fails
    // because momente is no word.
    if (!lexicon.contains(surface) || !lexicon.contains(masculine) || !lexicon.contains(feminine) ||
        !lexicon.contains(feminine_plural)) {
        return std::nullopt;
    }
    return CandidateForm{_match_case(surface, feminine_plural), "feminine_plural_ant_ent"};
}

std::vector<CandidateForm> _infinitive_candidates(std::string_view surface) {
    // A surface may match two rows: parlée gives parler through "ée", then parléer through "e".
    // The second is no word, so callers look the forms up before they use one.
    return verb_row_candidates(surface, INFINITIVE_ROWS);
}

std::vector<CandidateForm> _past_participle_candidates(std::string_view surface) {
    return verb_row_candidates(surface, PAST_PARTICIPLE_ROWS);
}

std::vector<CandidateForm> _subject_present_candidates(std::string_view surface, std::string_view subject) {
    std::vector<CandidateForm> out;
    const std::string lower = to_lower(surface);
    // Four characters leave a stem of at least two, so short nouns such as mer or fer are not
    // conjugated.
    if (utf8_length(lower) < 4 || !lower.ends_with("er")) return out;
    const auto ending = table_value(PRESENT_ER_SUBJECT_ENDINGS, subject);
    // A subject without a row in the table gives no form, and the caller gets an empty list.
    if (!ending) return out;
    out.push_back({concat(utf8_drop_last(surface, 2), *ending), concat("present_er_", subject)});
    return out;
}

std::vector<std::string> _person_candidates(std::string_view surface, std::string_view lemma, std::uint8_t person) {
    std::vector<std::string> out;
    const int index = person_index(person);
    // Leaving here keeps -1 from being used as an array index further down.
    if (index < 0) return out;
    const std::string lower = to_lower(surface);
    for (const auto& [third_singular, forms] : IRREGULAR_PERSON_FORMS) {
        if (lower == third_singular) add_person_form(out, surface, forms[static_cast<std::size_t>(index)]);
    }
    // The rows are tried even after an irregular match, and add_person_form drops repeats. Avait
    // in the first person gives avais through "ait", the same form through "t", and avaits through
    // the empty ending.
    for (const PersonRow& row : PERSON_ROWS) {
        const std::string_view ending = row.endings[static_cast<std::size_t>(index)];
        // An empty ending means that the row has nothing for this person, not that the surface
        // stays as it is. The size test refuses a surface that is all ending and would leave no
        // stem.
        if (ending.empty() || !lower.ends_with(row.ending) || lower.size() <= row.ending.size()) continue;
        add_person_form(out, surface, concat(utf8_drop_last(surface, utf8_length(row.ending)), ending));
    }
    // The rows keep the tense of the surface, while the infinitive yields the present, so the list
    // may mix tenses: mangera for nous gives mangerons, then mangons and mangeons. The caller has
    // to choose the tense.
    if (index >= 2) add_plural_person_forms(out, surface, lemma, index == 2);
    return out;
}

bool _split_elision_expected(std::string_view first, std::string_view second, std::string_view second_surface,
                             const LexiconStore* lexicon) {
    // Without a word list no elision is claimed, since the decision may rest on whether the elided
    // form is a word.
    if (lexicon == nullptr) return false;
    return elision_expected(first, second, second_surface,
                            [lexicon](std::string_view form) { return lexicon->contains(form); });
}

// ---- Public checks --------------------------------------------------------------------------------------------------

bool is_implausible_split_phrase(std::string_view phrase, const LexiconStore* lexicon) {
    const std::string cleaned = safe_token_clean(phrase);
    if (cleaned.empty() || cleaned.find(' ') == std::string::npos) return false;
    std::vector<std::string> surfaces;
    std::vector<std::string> keys;
    for (const std::string& part : split_ws(cleaned)) {
        std::string surface = safe_token_clean(part);
        if (surface.empty()) continue;
        std::string key = normalized_token(surface);
        surfaces.push_back(std::move(surface));
        // A part may have a surface but no key, and the two lists then differ in length. Asking
        // for exactly two of each below makes keys[1] and surfaces[1] the same word.
        if (!key.empty()) keys.push_back(std::move(key));
    }
    if (surfaces.size() != 2 || keys.size() != 2) return false;
    const bool plural_determiner = is_plural_determiner(keys[0]);
    // This test needs no word list, so it comes before the null check: a plural determiner before
    // a bare infinitive is enough to refuse the split.
    if (plural_determiner && _looks_like_bare_infinitive(keys[1])) return true;
    if (lexicon == nullptr) return false;
    if (_split_elision_expected(keys[0], keys[1], surfaces[1], lexicon)) return true;
    if (plural_determiner) {
        // After a plural determiner, a word that has an attested plural ought to be in it, so des
        // cheval is refused once chevaux is listed. This uses the shared plurals, without the
        // extra "s" that _plural_candidates gives to three-letter words.
        for (const CandidateForm& candidate : plural_forms(surfaces[1])) {
            if (lexicon->contains(candidate.form)) return true;
        }
    }
    return false;
}

bool is_personal_subject_pronoun(const std::vector<WordReading>& readings) {
    return std::any_of(readings.begin(), readings.end(), [](const WordReading& reading) {
        // Both conditions must hold in the same reading. The person is looked up by the lemma's
        // key, so a subject pronoun absent from the table of persons does not count.
        return reading.is(word_class::SUBJECT_PRONOUN) &&
               grammar_agreement::subject_person(normalized_token(reading.lemma)) != 0;
    });
}

bool is_subject_pronoun_alone(const std::vector<WordReading>& readings) {
    // all_of is true on an empty list, so an unknown word has to be ruled out first. One reading
    // that may also be an object pronoun is enough to answer no.
    return !readings.empty() && std::all_of(readings.begin(), readings.end(), [](const WordReading& reading) {
        return reading.is(word_class::SUBJECT_PRONOUN) && !reading.is(word_class::OBJECT_PRONOUN);
    });
}

bool is_ambiguous_present_participle_surface(std::string_view source, std::string_view candidate) {
    return is_present_participle_alternation(source, candidate);
}

std::vector<std::string> missing_auxiliary_phrase_candidates(std::string_view previous_token, std::string_view token,
                                                             const LexiconStore& lexicon) {
    std::vector<std::string> out;
    const Word previous = read_word(previous_token);
    const Word current = read_word(token);
    if (previous.key.empty() || current.key.empty()) return out;
    if (current.clean.find(' ') != std::string::npos) return out;
    if (!lexicon.contains(current.clean)) return out;
    // Été is recognised by its accent-free key, apart from the test on participle endings. The
    // word must also have passed the lookup above as typed.
    if (current.key != "ete" && !ends_with_participle_ending(current.lower)) return out;
    std::vector<std::string> keys;
    auto offer = [&](const auto& table) {
        const auto auxiliary = table_value(table, previous.key);
        if (!auxiliary) return;
        std::string phrase = concat(*auxiliary, " ");
        phrase.append(current.clean);
        std::string key = normalized_token(phrase);
        // The list of keys is shared by the three calls below, so a phrase that two tables give
        // alike is offered once, at its first place.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
        keys.push_back(std::move(key));
        out.push_back(std::move(phrase));
    };
    // The order of the calls is the order of the result: present, imperfect, conditional. A table
    // without the previous word adds nothing, so the result may hold from zero to three phrases.
    offer(MISSING_AUXILIARY_PRESENT);
    offer(MISSING_AUXILIARY_IMPARFAIT);
    offer(MISSING_AUXILIARY_CONDITIONNEL);
    return out;
}

}  // namespace morlisse
