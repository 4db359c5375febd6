// French grammar vocabulary checks and form generators: plurals, feminines, infinitives, present forms and past
// participles built from a surface, and the lexicon-backed checks the rules and the candidate filters rely on.
#include "morlisse/grammar/grammar_fr.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "morlisse/grammar/detail/grammar_forms.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// ---- Small text helpers -------------------------------------------------------------------------------------------

std::string concat(std::string_view left, std::string_view right) {
    std::string out;
    out.reserve(left.size() + right.size());
    out.append(left);
    out.append(right);
    return out;
}

template <std::size_t N>
bool in_set(const std::array<std::string_view, N>& set, std::string_view key) {
    return std::find(set.begin(), set.end(), key) != set.end();
}

template <std::size_t N>
std::optional<std::string_view> table_value(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                            std::string_view key) {
    for (const auto& [name, value] : table) {
        if (name == key) return value;
    }
    return std::nullopt;
}

// A token as the rules read it: cleaned, its lower-case surface and its accent-free key.
struct Word {
    std::string clean;
    std::string lower;
    std::string key;
};

Word read_word(std::string_view token) {
    Word word;
    word.clean = safe_token_clean(token);
    word.lower = to_lower(word.clean);
    word.key = normalized_token(word.clean);
    return word;
}

// One suffix rewrite of a generator: `ending` on the lower-case surface becomes `replacement`.
struct SuffixRow {
    std::string_view ending;
    std::string_view replacement;
    std::string_view rule_id;
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> IRREGULAR_FEMININES{{
    {"beau", "belle"},
    {"nouveau", "nouvelle"},
    {"vieux", "vieille"},
    {"fou", "folle"},
    {"mou", "molle"},
    {"doux", "douce"},
    {"faux", "fausse"},
    {"blanc", "blanche"},
    {"sec", "sèche"},
    {"public", "publique"},
}};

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
    std::size_t min_length;
    std::string_view replacement;
    std::string_view rule_id;
};

// "ée" and "és" cannot both end a word, so their two rows act as one.
constexpr std::array<VerbRow, 7> INFINITIVE_ROWS{{
    {"ées", 0, "er", "inf_er_pp"},
    {"ée", 0, "er", "inf_er_pp"},
    {"és", 0, "er", "inf_er_pp"},
    {"é", 0, "er", "inf_er_pp"},
    {"ent", 5, "er", "inf_er_fin"},
    {"es", 4, "er", "inf_er_fin"},
    {"e", 4, "er", "inf_er_fin"},
}};

constexpr std::array<VerbRow, 4> PAST_PARTICIPLE_ROWS{{
    {"er", 4, "é", "pp_er_inf"},
    {"ent", 5, "é", "pp_er_fin"},
    {"es", 4, "é", "pp_er_fin"},
    {"e", 4, "é", "pp_er_fin"},
}};

// Walks the rows in order; a form joins the list only when its accent-free key is new and not empty.
template <std::size_t N>
std::vector<CandidateForm> verb_row_candidates(std::string_view surface, const std::array<VerbRow, N>& rows) {
    std::vector<CandidateForm> out;
    const std::string lower = to_lower(surface);
    const std::size_t length = utf8_length(lower);
    std::vector<std::string> keys;
    for (const VerbRow& row : rows) {
        if (!lower.ends_with(row.ending) || length < row.min_length) continue;
        std::string form = concat(utf8_drop_last(surface, utf8_length(row.ending)), row.replacement);
        std::string key = normalized_token(form);
        if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(std::move(key));
        out.push_back({std::move(form), std::string(row.rule_id)});
    }
    return out;
}

}  // namespace

// ---- Generators -------------------------------------------------------------------------------------------------

std::string _match_case(std::string_view src, std::string_view dst) {
    if (src.empty() || dst.empty()) return std::string(dst);
    const Utf8Step first = utf8_next(src, 0);
    if (!first.valid || !u_isupper(static_cast<UChar32>(first.cp))) return std::string(dst);
    const std::size_t head = utf8_next(dst, 0).length;
    return concat(to_upper(dst.substr(0, head)), dst.substr(head));
}

bool _looks_like_bare_infinitive(std::string_view token) {
    return looks_like_bare_infinitive_key(normalized_token(token));
}

std::vector<CandidateForm> _plural_candidates(std::string_view surface) { return plural_forms(surface); }

std::optional<CandidateForm> _best_attested_plural_candidate(std::string_view surface, const LexiconStore& lexicon,
                                                             std::optional<double> max_zipf_drop) {
    std::optional<CandidateForm> best;
    double best_zipf = 0.0;
    const double floor = max_zipf_drop ? lexicon.zipf(surface) - *max_zipf_drop : 0.0;
    for (CandidateForm& candidate : _plural_candidates(surface)) {
        if (!lexicon.contains(candidate.form)) continue;
        const double zipf = lexicon.zipf(candidate.form);
        if (max_zipf_drop && zipf < floor) continue;
        if (!best || zipf > best_zipf) {
            best = std::move(candidate);
            best_zipf = zipf;
        }
    }
    return best;
}

bool _is_attested_plural_relation(std::string_view singular, std::string_view plural, const LexiconStore& lexicon) {
    if (!lexicon.contains(singular) || !lexicon.contains(plural)) return false;
    for (const CandidateForm& candidate : _plural_candidates(singular)) {
        if (same_surface_form(candidate.form, plural)) return true;
    }
    return false;
}

std::optional<CandidateForm> _attested_group_modifier_plural_candidate(std::string_view surface,
                                                                       const LexiconStore& lexicon) {
    const std::string lower = to_lower(surface);
    if (utf8_length(lower) < 5 || !lower.ends_with("e")) return std::nullopt;
    const std::string_view masculine = utf8_drop_last(surface, 1);
    const std::string masculine_plural = concat(masculine, "s");
    const std::string feminine_plural = concat(surface, "s");
    if (!lexicon.contains(masculine) || !lexicon.contains(masculine_plural) || !lexicon.contains(surface) ||
        !lexicon.contains(feminine_plural)) {
        return std::nullopt;
    }
    auto best = _best_attested_plural_candidate(surface, lexicon, MAX_PLURAL_ZIPF_DROP);
    if (!best || !same_surface_form(best->form, feminine_plural)) return std::nullopt;
    return best;
}

std::vector<CandidateForm> _feminine_singular_candidates(std::string_view surface) {
    std::vector<CandidateForm> out;
    const std::string lower = to_lower(surface);
    if (lower.empty() || lower.ends_with("e")) return out;
    for (const auto& [masculine, feminine] : IRREGULAR_FEMININES) {
        if (lower == masculine) {
            out.push_back({_match_case(surface, feminine), "feminin_irregulier"});
            break;
        }
    }
    const std::size_t length = utf8_length(lower);
    for (const SuffixRow& row : FEMININE_SUFFIXES) {
        const std::size_t ending_length = utf8_length(row.ending);
        if (!lower.ends_with(row.ending) || length <= ending_length) continue;
        out.push_back({concat(utf8_drop_last(surface, ending_length), row.replacement), std::string(row.rule_id)});
    }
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
    if (!lexicon.contains(surface) || !lexicon.contains(masculine) || !lexicon.contains(feminine) ||
        !lexicon.contains(feminine_plural)) {
        return std::nullopt;
    }
    return CandidateForm{_match_case(surface, feminine_plural), "feminine_plural_ant_ent"};
}

std::vector<CandidateForm> _infinitive_candidates(std::string_view surface) {
    return verb_row_candidates(surface, INFINITIVE_ROWS);
}

std::vector<CandidateForm> _past_participle_candidates(std::string_view surface) {
    return verb_row_candidates(surface, PAST_PARTICIPLE_ROWS);
}

std::vector<CandidateForm> _subject_present_candidates(std::string_view surface, std::string_view subject) {
    std::vector<CandidateForm> out;
    const std::string lower = to_lower(surface);
    if (utf8_length(lower) < 4 || !lower.ends_with("er")) return out;
    const auto ending = table_value(PRESENT_ER_SUBJECT_ENDINGS, subject);
    if (!ending) return out;
    out.push_back({concat(utf8_drop_last(surface, 2), *ending), concat("present_er_", subject)});
    return out;
}

bool _split_elision_expected(std::string_view first, std::string_view second, std::string_view second_surface,
                             const LexiconStore* lexicon) {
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
        if (!key.empty()) keys.push_back(std::move(key));
    }
    if (surfaces.size() != 2 || keys.size() != 2) return false;
    const bool plural_determiner = is_plural_determiner(keys[0]);
    if (plural_determiner && _looks_like_bare_infinitive(keys[1])) return true;
    if (lexicon == nullptr) return false;
    if (_split_elision_expected(keys[0], keys[1], surfaces[1], lexicon)) return true;
    if (plural_determiner) {
        for (const CandidateForm& candidate : _plural_candidates(surfaces[1])) {
            if (lexicon->contains(candidate.form)) return true;
        }
    }
    return false;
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
    if (current.key != "ete" && !ends_with_participle_ending(current.lower)) return out;
    std::vector<std::string> keys;
    auto offer = [&](const auto& table) {
        const auto auxiliary = table_value(table, previous.key);
        if (!auxiliary) return;
        std::string phrase = concat(*auxiliary, " ");
        phrase.append(current.clean);
        std::string key = normalized_token(phrase);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
        keys.push_back(std::move(key));
        out.push_back(std::move(phrase));
    };
    offer(MISSING_AUXILIARY_PRESENT);
    offer(MISSING_AUXILIARY_IMPARFAIT);
    offer(MISSING_AUXILIARY_CONDITIONNEL);
    return out;
}

// ---- Proposals ------------------------------------------------------------------------------------------------------

namespace {

// The five tokens of one proposal and what the rules derive from them.
struct RuleInput {
    const LexiconStore& lexicon;
    Word previous;
    Word current;
    std::string before_key = {};
    std::string third_key = {};
    std::vector<std::string> context_tokens = {};
};

// Fields that differ between the rules; everything else is filled the same way for all proposals.
struct ProposalShape {
    std::string_view family;
    std::string_view feature;
    std::string rule_id;
    std::string_view context;
    bool deterministic = false;
    std::optional<std::int64_t> anchor_token_offset = std::nullopt;
    std::vector<std::pair<std::string, std::string>> features = {};
};

GrammarProposal one_token_proposal(const RuleInput& in, ProposalShape shape, std::string replacement) {
    GrammarProposal proposal;
    proposal.family = std::string(shape.family);
    proposal.feature = std::string(shape.feature);
    proposal.rule_id = std::move(shape.rule_id);
    proposal.source_token_count = 1;
    proposal.source_span = in.current.clean;
    proposal.replacement_span = std::move(replacement);
    proposal.context_tokens = in.context_tokens;
    proposal.context = std::string(shape.context);
    proposal.grammatical_features = std::move(shape.features);
    proposal.anchor_token_offset = shape.anchor_token_offset;
    proposal.confidence_class = shape.deterministic ? "deterministic" : "guarded";
    return make_grammar_proposal(std::move(proposal));
}

GrammarProposal two_token_proposal(const RuleInput& in, ProposalShape shape, std::string_view previous_replacement,
                                   std::string_view current_replacement) {
    std::string replacement = concat(previous_replacement, " ");
    replacement.append(current_replacement);
    GrammarProposal proposal = one_token_proposal(in, std::move(shape), std::move(replacement));
    proposal.source_token_count = 2;
    proposal.source_span = concat(in.previous.clean, " ");
    proposal.source_span.append(in.current.clean);
    return make_grammar_proposal(std::move(proposal));
}

// The auxiliary key: an elided subject or particle before the verb is set aside (j'ai -> ai, c'est -> est), while
// a reflexive form (s'est, m'a) stays whole and so is no auxiliary.
std::string auxiliary_key(const std::string& previous_key) {
    if (previous_key.find('\'') == std::string::npos) return previous_key;
    std::vector<std::string_view> pieces;
    std::string_view rest = previous_key;
    while (true) {
        const std::size_t cut = rest.find('\'');
        const std::string_view piece = rest.substr(0, cut);
        if (!piece.empty()) pieces.push_back(piece);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    static constexpr std::array<std::string_view, 7> ELIDED_HEADS{"c", "d", "j", "l", "n", "t", "qu"};
    if (pieces.size() >= 2 && in_set(ELIDED_HEADS, pieces.front())) return std::string(pieces.back());
    return previous_key;
}

template <std::size_t N>
bool has_key(const std::array<std::pair<std::string_view, std::string_view>, N>& table, std::string_view key) {
    return table_value(table, key).has_value();
}

// Rule 1: "pense a manger" -> "pense à manger".
std::optional<GrammarProposal> penser_a_infinitive(const RuleInput& in) {
    if (in.previous.lower != "a" || !in_set(PENSER_A_FORMS, in.before_key)) return std::nullopt;
    std::optional<std::string> infinitive;
    if (_looks_like_bare_infinitive(in.current.clean) && in.lexicon.contains(in.current.clean)) {
        infinitive = in.current.clean;
    } else {
        for (CandidateForm& candidate : _infinitive_candidates(in.current.clean)) {
            if (in.lexicon.contains(candidate.form)) {
                infinitive = std::move(candidate.form);
                break;
            }
        }
    }
    if (!infinitive) return std::nullopt;
    return two_token_proposal(in,
                              {.family = "verb_complement",
                               .feature = "preposition_infinitive",
                               .rule_id = "penser_a_infinitive",
                               .context = "verb_preposition_infinitive",
                               .deterministic = true,
                               .anchor_token_offset = -1,
                               .features = {{"preposition", "à"}, {"verb_form", "infinitive"}}},
                              "à", *infinitive);
}

// Rule 5: the most frequent attested past participle after an auxiliary.
std::optional<CandidateForm> best_past_participle(const RuleInput& in, bool after_etre) {
    const bool current_known = after_etre && in.lexicon.contains(in.current.clean);
    const double floor = current_known ? in.lexicon.zipf(in.current.clean) + ETRE_PARTICIPLE_ZIPF_GAIN : 0.0;
    std::optional<CandidateForm> best;
    double best_zipf = 0.0;
    for (CandidateForm& candidate : _past_participle_candidates(in.current.clean)) {
        if (!in.lexicon.contains(candidate.form)) continue;
        const double zipf = in.lexicon.zipf(candidate.form);
        if (current_known && candidate.rule_id == "pp_er_fin" && zipf < floor) continue;
        if (!best || zipf > best_zipf) {
            best = std::move(candidate);
            best_zipf = zipf;
        }
    }
    return best;
}

// Rule 6: the most frequent attested infinitive after a trigger.
std::optional<CandidateForm> best_infinitive(const RuleInput& in, bool preposition_context) {
    const bool guarded = preposition_context && in.lexicon.contains(in.current.clean);
    const double floor =
        guarded ? in.lexicon.zipf(in.current.clean) + MIN_PREPOSITION_FINITE_TO_INFINITIVE_ZIPF_GAIN : 0.0;
    std::optional<CandidateForm> best;
    double best_zipf = 0.0;
    for (CandidateForm& candidate : _infinitive_candidates(in.current.clean)) {
        if (!in.lexicon.contains(candidate.form)) continue;
        const double zipf = in.lexicon.zipf(candidate.form);
        if (guarded && candidate.rule_id == "inf_er_fin" && zipf < floor) continue;
        if (!best || zipf > best_zipf) {
            best = std::move(candidate);
            best_zipf = zipf;
        }
    }
    return best;
}

// Rule 7: "les maisons verte" -> "vertes", "les maison verte" -> "maisons vertes".
std::optional<GrammarProposal> plural_group_modifier(const RuleInput& in) {
    if (!in_set(GROUP_PLURAL_DETERMINERS, in.before_key)) return std::nullopt;
    auto modifier = _attested_group_modifier_plural_candidate(in.current.clean, in.lexicon);
    if (!modifier) return std::nullopt;
    const bool head_plural =
        in.previous.lower.ends_with("s") &&
        _is_attested_plural_relation(utf8_drop_last(in.previous.clean, 1), in.previous.clean, in.lexicon);
    std::optional<CandidateForm> head;
    if (!head_plural) {
        head = _best_attested_plural_candidate(in.previous.clean, in.lexicon);
        if (!head) return std::nullopt;
    }
    ProposalShape shape{.family = "agreement_number_group",
                        .feature = "plural_nominal_modifier",
                        .rule_id = concat("group_", modifier->rule_id),
                        .context = "plural_determiner_nominal_modifier",
                        .deterministic = true,
                        .anchor_token_offset = -2,
                        .features = {{"determiner_number", "plural"},
                                     {"target_number", "plural"},
                                     {"group_agreement", "nominal_modifier"},
                                     {"head_number", "plural"},
                                     {"modifier_number", "plural"}}};
    if (head_plural) return one_token_proposal(in, std::move(shape), std::move(modifier->form));
    return two_token_proposal(in, std::move(shape), head->form, modifier->form);
}

// Rule 9: a plural after a plural form of être, unless the word reads as a verb form (ils sont mange).
std::optional<GrammarProposal> plural_after_etre(const RuleInput& in) {
    const Word& current = in.current;
    if (current.lower.ends_with("e") && !current.lower.ends_with("ée")) {
        const std::string infinitive =
            _match_case(current.clean, concat(utf8_drop_last(current.clean, 1), "er"));
        if (in.lexicon.contains(infinitive) && in.lexicon.zipf(infinitive) >= PLURAL_ETRE_INFINITIVE_MIN_ZIPF) {
            return std::nullopt;
        }
    }
    const double floor = in.lexicon.zipf(current.clean) - MAX_PLURAL_ZIPF_DROP;
    for (CandidateForm& candidate : _plural_candidates(current.clean)) {
        if (!in.lexicon.contains(candidate.form) || in.lexicon.zipf(candidate.form) < floor) continue;
        return one_token_proposal(in,
                                  {.family = "agreement_number",
                                   .feature = "plural",
                                   .rule_id = concat("etre_", candidate.rule_id),
                                   .context = "plural_predicate"},
                                  std::move(candidate.form));
    }
    return std::nullopt;
}

std::optional<GrammarProposal> run_rules(const RuleInput& in) {
    if (auto proposal = penser_a_infinitive(in)) return proposal;

    const LexiconStore& lexicon = in.lexicon;
    const std::string& p = in.previous.key;
    const std::string& b = in.before_key;
    const std::string aux = auxiliary_key(p);
    const bool preposition_context = in_set(INFINITIVE_PREPOSITIONS, in.previous.lower);
    const bool infinitive_context =
        preposition_context || (in_set(INFINITIVE_BRIDGE_TOKENS, p) && in_set(INFINITIVE_TRIGGER_VERBS, b)) ||
        in_set(INFINITIVE_TRIGGER_VERBS, p) ||
        (in_set(INFINITIVE_TRIGGER_PARTICIPLES, p) && (in_set(AVOIR_AUX, b) || in_set(ETRE_AUX, b)));
    std::optional<std::string_view> subject;
    if (!infinitive_context) {
        if (has_key(PRESENT_ER_SUBJECT_ENDINGS, p)) {
            subject = p;
        } else if (in_set(REFLEXIVE_SUBJECT_BRIDGES, p) && has_key(PRESENT_ER_SUBJECT_ENDINGS, b)) {
            subject = b;
        }
    }
    const bool direct_feminine = in_set(FEMININE_SINGULAR_DETERMINERS, p);
    const bool feminine_context =
        direct_feminine || (in_set(ETRE_AUX, aux) && (in_set(FEMININE_SINGULAR_SUBJECTS, b) ||
                                                      in_set(FEMININE_SINGULAR_DETERMINERS, in.third_key)));

    // Rule 2: subject and present tense.
    if (subject) {
        for (CandidateForm& candidate : _subject_present_candidates(in.current.clean, *subject)) {
            if (!lexicon.contains(candidate.form)) continue;
            return one_token_proposal(in,
                                      {.family = "verb_conjugation",
                                       .feature = "present",
                                       .rule_id = std::move(candidate.rule_id),
                                       .context = "explicit_subject"},
                                      std::move(candidate.form));
        }
    }

    // Rule 3: feminine singular.
    if (feminine_context) {
        for (CandidateForm& candidate : _feminine_singular_candidates(in.current.clean)) {
            if (!lexicon.contains(candidate.form)) continue;
            return one_token_proposal(
                in,
                {.family = "grammar_feminine",
                 .feature = "feminine_singular",
                 .rule_id = std::move(candidate.rule_id),
                 .context = direct_feminine ? "direct_feminine_determiner" : "feminine_predicate"},
                std::move(candidate.form));
        }
    }

    // Rule 4: feminine plural predicate (elles sont contents -> contentes).
    if (b == "elles" && in_set(THIRD_PERSON_PLURAL_ETRE_COPULAS, p)) {
        if (auto candidate = _attested_feminine_plural_predicate_candidate(in.current.clean, lexicon)) {
            return one_token_proposal(in,
                                      {.family = "agreement_gender_number",
                                       .feature = "feminine_plural_predicate",
                                       .rule_id = std::move(candidate->rule_id),
                                       .context = "explicit_feminine_plural_subject_copula",
                                       .deterministic = true,
                                       .anchor_token_offset = -2,
                                       .features = {{"subject_gender", "feminine"},
                                                    {"subject_number", "plural"},
                                                    {"copula_lemma", "être"},
                                                    {"copula_surface", in.previous.clean},
                                                    {"copula_person", "3"},
                                                    {"copula_number", "plural"},
                                                    {"target_gender", "feminine"},
                                                    {"target_number", "plural"}}},
                                      std::move(candidate->form));
        }
    }

    // Rule 5: auxiliary and past participle; the preposition "à" keys as the avoir form "a" and is set aside.
    const bool after_etre = in_set(ETRE_AUX, aux);
    if ((in_set(AVOIR_AUX, aux) || after_etre) && !preposition_context) {
        if (auto candidate = best_past_participle(in, after_etre)) {
            return one_token_proposal(in,
                                      {.family = "compound_tense",
                                       .feature = "past_participle",
                                       .rule_id = std::move(candidate->rule_id),
                                       .context = "auxiliary_past_participle"},
                                      std::move(candidate->form));
        }
    }

    // Rule 6: infinitive after a trigger.
    if (infinitive_context) {
        if (auto candidate = best_infinitive(in, preposition_context)) {
            return one_token_proposal(in,
                                      {.family = "verb_form",
                                       .feature = "infinitive",
                                       .rule_id = std::move(candidate->rule_id),
                                       .context = "infinitive_trigger"},
                                      std::move(candidate->form));
        }
    }

    // Rule 7: plural noun group with a modifier.
    if (auto proposal = plural_group_modifier(in)) return proposal;

    // Rule 8: plural determiner.
    if (in_set(PLURAL_DETERMINERS, p)) {
        std::optional<double> max_drop;
        if (p == "les" && _looks_like_bare_infinitive(in.current.clean)) max_drop = LES_INFINITIVE_MAX_PLURAL_ZIPF_DROP;
        if (auto candidate = _best_attested_plural_candidate(in.current.clean, lexicon, max_drop)) {
            return one_token_proposal(in,
                                      {.family = "agreement_number",
                                       .feature = "plural",
                                       .rule_id = std::move(candidate->rule_id),
                                       .context = "plural_determiner"},
                                      std::move(candidate->form));
        }
    }

    // Rule 9: plural forms of être.
    if (in_set(PLURAL_ETRE_FORMS, p)) return plural_after_etre(in);
    return std::nullopt;
}

}  // namespace

std::optional<GrammarProposal> suggest_grammar_proposal(std::string_view previous_token, std::string_view token,
                                                        const LexiconStore& lexicon,
                                                        const GrammarEarlierTokens& earlier) {
    RuleInput in{.lexicon = lexicon, .previous = read_word(previous_token), .current = read_word(token)};
    if (in.previous.key.empty() || in.current.key.empty()) return std::nullopt;
    const std::string before = safe_token_clean(earlier.before_previous_token);
    const std::string third = safe_token_clean(earlier.third_previous_token);
    const std::string fourth = safe_token_clean(earlier.fourth_previous_token);
    in.before_key = normalized_token(before);
    in.third_key = normalized_token(third);
    for (const std::string* part : std::initializer_list<const std::string*>{&fourth, &third, &before, &in.previous.clean, &in.current.clean}) {
        if (!part->empty()) in.context_tokens.push_back(*part);
    }
    return run_rules(in);
}

std::pair<std::string, std::optional<std::string>> suggest_grammar_correction(std::string_view previous_token,
                                                                              std::string_view token,
                                                                              const LexiconStore& lexicon,
                                                                              const GrammarEarlierTokens& earlier) {
    auto proposal = suggest_grammar_proposal(previous_token, token, lexicon, earlier);
    if (!proposal || proposal->source_token_count != 1) return {std::string(token), std::nullopt};
    return {std::move(proposal->replacement_span), std::move(proposal->rule_id)};
}

}  // namespace morlisse
