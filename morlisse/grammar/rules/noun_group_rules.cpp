// The plural of a noun group: after a plural determiner, of a modifier after its noun, and of a noun that the word
// after it shows to be plural.
#include "morlisse/grammar/rules/noun_group_rules.hpp"

#include "morlisse/base/utf8.hpp"
#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

using grammar_text::concat;

namespace {

// After "les", which is also the object pronoun ("les voir", "les aimer"), a word that reads as an infinitive takes
// the plural only when the plural is a common word too ("les soirs"), not a rare token ("voirs").
constexpr double LES_INFINITIVE_MAX_PLURAL_ZIPF_DROP = 1.5;

// "mes", "tes" or "ses" right after a subject pronoun is "m'es", "t'es" or "s'est" typed without its apostrophe (tu
// tes trompé, il ses levé), not a possessive: a subject is followed by its verb, never by a determiner. `before` is
// the word before the possessive, `earlier` the one before it: "elle", "nous" or "vous" after a preposition is no
// subject (pour elle ses amis).
bool possessive_is_etre_without_apostrophe(const RuleInput& in, const Word& possessive, const Word& before,
                                           const Word& earlier) {
    if (!in_set(POSSESSIVES_LIKE_ELIDED_ETRE, possessive.key) || !subject_pronoun(before)) return false;
    if (earlier.clean.empty() || is_subject_pronoun_alone(in.classes.readings(before.lower))) return true;
    return !is_preposition(earlier, grammar_agreement::read_token(in.classes, earlier.clean));
}

// A plural determiner: one of the closed list, or a determiner of quantity the dictionary reads as one. `before`
// and `earlier` are the two words before it.
bool plural_determiner_word(const RuleInput& in, const Word& word, const TokenReadings& readings, const Word& before,
                            const Word& earlier) {
    if (possessive_is_etre_without_apostrophe(in, word, before, earlier)) return false;
    if (in_set(PLURAL_DETERMINERS, word.key)) return true;
    return in_set(QUANTITY_PLURAL_DETERMINERS, word.key) && readings.any([](const WordReading& r) {
        return r.is(word_class::DETERMINER) && r.number == WordNumber::plural;
    });
}

// The first of `candidates` that the dictionary knows, outside the word list, and reads as the form `want` of the
// current word's own lemma.
std::optional<CandidateForm> dictionary_plural(const RuleInput& in, std::vector<CandidateForm> candidates,
                                               const FormWant& want) {
    for (CandidateForm& candidate : candidates) {
        if (in.lexicon.contains(candidate.form) || !in.classes.knows(candidate.form)) continue;
        if (grammar_agreement::form_of_typed_word(in.classes, in.current_readings, candidate.form, want)) {
            return std::move(candidate);
        }
    }
    return std::nullopt;
}

// The plural of the previous word, read as the noun of a plural group that the current word shows, the current word
// kept as typed.
std::optional<GrammarProposal> previous_noun_plural(const RuleInput& in) {
    const FormWant plural = grammar_agreement::nominal_in(WordGender::unspecified, WordNumber::plural);
    std::optional<CandidateForm> best =
        most_frequent_form(in, _plural_candidates(in.previous.clean), in.previous_readings, plural,
                           [](const CandidateForm&, double) { return true; });
    if (!best) return std::nullopt;
    return two_token_proposal(in,
                              {.family = "agreement_number",
                               .feature = "plural",
                               .rule_id = std::move(best->rule_id),
                               .context = "plural_determiner"},
                              best->form, in.current.clean);
}

}  // namespace

std::optional<GrammarProposal> plural_modifier_in_noun_group(const RuleInput& in, const RuleContext& ctx) {
    if (!after_group_plural_determiner(in, ctx)) return std::nullopt;
    const TokenReadings& current = in.current_readings;
    if (!current.any(adjective_or_participle) || current.any(plural_or_invariable) ||
        !in.previous_readings.is(word_class::NOUN)) {
        return std::nullopt;
    }
    // The modifier must be able to agree with the noun before it (les fichiers issue: "issue" is feminine), and
    // after "des" that follows a noun it may agree with that noun instead (l'origine des dates utilisée).
    const bool agrees_with_head = current.any([&](const WordReading& modifier) {
        return adjective_or_participle(modifier) && in.previous_readings.any([&](const WordReading& head) {
            return head.is(word_class::NOUN) && genders_meet(modifier, head);
        });
    });
    if (!agrees_with_head) return std::nullopt;
    if (in.before.key == "des" && !in.third.clean.empty()) {
        const TokenReadings outer = grammar_agreement::read_token(in.classes, in.third.clean);
        if (outer.any([&](const WordReading& noun) {
                return noun.is(word_class::NOUN) && current.any([&](const WordReading& modifier) {
                    return adjective_or_participle(modifier) && genders_meet(modifier, noun) &&
                           modifier.number == noun.number;
                });
            })) {
            return std::nullopt;
        }
    }
    auto modifier = _attested_group_modifier_plural_candidate(in.current.clean, in.lexicon);
    const FormWant plural = grammar_agreement::nominal_in(WordGender::unspecified, WordNumber::plural);
    if (!modifier || !grammar_agreement::form_of_typed_word(in.classes, current, modifier->form, plural)) {
        return std::nullopt;
    }
    const bool head_plural =
        in.previous.lower.ends_with("s") &&
        _is_attested_plural_relation(utf8_drop_last(in.previous.clean, 1), in.previous.clean, in.lexicon);
    std::optional<CandidateForm> head;
    if (!head_plural) {
        if (in.previous_readings.any(plural_or_invariable)) return std::nullopt;
        head = _best_attested_plural_candidate(in.previous.clean, in.lexicon);
        if (!head || !grammar_agreement::form_of_typed_word(in.classes, in.previous_readings, head->form, plural)) {
            return std::nullopt;
        }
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

std::optional<GrammarProposal> plural_noun_before_plural_modifier(const RuleInput& in, const RuleContext& ctx) {
    if (!after_plural_determiner_and_word(in, ctx)) return std::nullopt;
    if (!plural_determiner_word(in, in.before, in.before_readings, in.third, in.fourth)) return std::nullopt;
    const TokenReadings& head = in.previous_readings;
    const TokenReadings& modifier = in.current_readings;
    // A capital inside the group marks a name (les Image générées).
    if (in.previous.lower != in.previous.clean || !head.is(word_class::NOUN) ||
        !takes_plural(in.previous, head, true)) {
        return std::nullopt;
    }
    if (modifier.is(word_class::FUNCTION_WORD) ||
        (modifier.is(word_class::NOUN) && !modifier.is(word_class::ADJECTIVE)) ||
        modifier.has_verb_form(VerbForm::finite) || !modifier.any(adjective_or_participle) ||
        modifier.any([](const WordReading& r) { return r.number != WordNumber::plural; })) {
        return std::nullopt;
    }
    const bool agrees_with_head = modifier.any([&](const WordReading& m) {
        return adjective_or_participle(m) && head.any([&](const WordReading& h) {
            return h.is(word_class::NOUN) && h.number == WordNumber::singular && genders_meet(m, h);
        });
    });
    if (!agrees_with_head) return std::nullopt;
    // After a subject, a pronoun, "ne" or a noun, "les" is the object pronoun of the word read as a verb
    // (il les affiche triées).
    if (in_set(DETERMINER_CLITICS, in.before.key) && head.has_verb_form(VerbForm::finite) && !in.third.clean.empty() &&
        grammar_agreement::read_token(in.classes, in.third.clean)
            .is(word_class::SUBJECT_PRONOUN | word_class::OBJECT_PRONOUN | word_class::PRONOUN | word_class::NEGATION |
                word_class::NOUN | word_class::PROPER_NOUN)) {
        return std::nullopt;
    }
    return previous_noun_plural(in);
}

std::optional<GrammarProposal> plural_noun_before_plural_verb(const RuleInput& in, const RuleContext& ctx) {
    if (!after_plural_clitic_and_word(in, ctx) ||
        !plural_determiner_word(in, in.before, in.before_readings, in.third, in.fourth)) {
        return std::nullopt;
    }
    const TokenReadings& head = in.previous_readings;
    const TokenReadings& verb = in.current_readings;
    if (in.previous.lower != in.previous.clean || !head.is(word_class::NOUN) || !head.has_verb_form(VerbForm::finite) ||
        !takes_plural(in.previous, head, true) || !only_verb_readings(verb) || !verb.any([](const WordReading& r) {
            return r.verb_form == VerbForm::finite && (r.persons & verb_person::THIRD_PLURAL) != 0;
        })) {
        return std::nullopt;
    }
    return previous_noun_plural(in);
}

std::optional<GrammarProposal> plural_after_plural_determiner(const RuleInput& in, const RuleContext& ctx) {
    if (!after_plural_determiner(in, ctx)) return std::nullopt;
    if (!plural_determiner_word(in, in.previous, in.previous_readings, in.before, in.third)) return std::nullopt;
    if (!takes_plural(in.current, in.current_readings, true) || object_pronoun_before_verb(in)) return std::nullopt;
    // A noun that is a prefix written apart too waits for the word after it (plural_of_prefix_noun_one_word_later).
    if (in.word_follows && in_set(PREFIXES_WRITTEN_APART, in.current.key)) return std::nullopt;
    const bool les_infinitive = in.previous.key == "les" && _looks_like_bare_infinitive(in.current.clean);
    const double floor = in.lexicon.zipf(in.current.clean) - LES_INFINITIVE_MAX_PLURAL_ZIPF_DROP;
    const FormWant plural = grammar_agreement::nominal_in(WordGender::unspecified, WordNumber::plural);
    std::vector<CandidateForm> candidates = _plural_candidates(in.current.clean);
    std::optional<CandidateForm> best =
        most_frequent_form(in, candidates, in.current_readings, plural,
                           [&](const CandidateForm&, double zipf) { return !(les_infinitive && zipf < floor); });
    // A plural the word list lacks (tabulations, mégaoctets) is still the plural where the dictionary reads it as
    // the plural of the typed noun's own lemma; an infinitive after "les" needs the list's frequency and gets none.
    if (!best && !les_infinitive) best = dictionary_plural(in, std::move(candidates), plural);
    if (!best) return std::nullopt;
    return one_token_proposal(in,
                              {.family = "agreement_number",
                               .feature = "plural",
                               .rule_id = std::move(best->rule_id),
                               .context = "plural_determiner"},
                              std::move(best->form));
}

std::optional<GrammarProposal> plural_of_prefix_noun_one_word_later(const RuleInput& in, const RuleContext& ctx) {
    if (!after_prefix_noun(in, ctx) || in.current_readings.is(word_class::NOUN | word_class::ADJECTIVE)) {
        return std::nullopt;
    }
    const RuleInput noun = previous_word_input(in);
    std::optional<GrammarProposal> plural = plural_after_plural_determiner(noun, derive_context(noun));
    if (!plural) return std::nullopt;
    return previous_word_proposal(in, *plural);
}

}  // namespace morlisse::grammar_rules
