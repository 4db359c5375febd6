// The apostrophe of m'a, t'a, s'il and qu'elle, typed as the words ma, ta, sil and quelle.
#include "morlisse/grammar/rules/elision_rules.hpp"

#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

namespace {

// A two-word proposal that gives the previous word back its apostrophe, the current word kept as typed.
GrammarProposal elision_proposal(const RuleInput& in, std::string_view rule_id, std::string_view elided) {
    return two_token_proposal(in,
                              {.family = "grammar",
                               .feature = "elision",
                               .rule_id = std::string(rule_id),
                               .context = "lost_apostrophe",
                               .anchor_token_offset = -1},
                              _match_case(in.previous.clean, elided), in.current.clean);
}

// A subject of the third person singular: a pronoun (il, on, ça, qui, qu'il) or a noun or name that may be singular.
bool third_singular_subject(const RuleInput& in) {
    if (subject_pronoun(in.before)) {
        // The pronoun is looked up without its elided head, so qu'il is asked as il. A subject
        // pronoun of another person ends here with false and never reaches the noun test below.
        return grammar_agreement::subject_person(after_elision(in.before.key, SUBJECT_ELIDED_HEADS)) ==
               verb_person::THIRD_SINGULAR;
    }
    // A word with no known reading counts as a possible name and passes. Only the plural is
    // refused, so a noun whose number is left open passes too.
    return !in.before_readings.known() || in.before_readings.any([](const WordReading& r) {
        return r.is(word_class::NOUN | word_class::PROPER_NOUN) && r.number != WordNumber::plural;
    });
}

}  // namespace

std::optional<GrammarProposal> avoir_typed_as_possessive(const RuleInput& in, const RuleContext& ctx) {
    // One feminine or epicene reading is enough to keep the possessive, even when the word also
    // reads as a participle.
    if (!after_ma_or_ta(in, ctx) || !possessive_is_avoir_without_apostrophe(in) ||
        in.current_readings.any([](const WordReading& r) {
            return r.is(word_class::NOUN | word_class::ADJECTIVE) && grammar_agreement::feminine_or_epicene(r);
        })) {
        return std::nullopt;
    }
    // "tu" is settled before the third person test, which would refuse it: tu ma manqué gives
    // m'as, while "ta" after "tu" is left as typed.
    if (in.before.key == "tu") {
        if (in.previous.key != "ma") return std::nullopt;
        return elision_proposal(in, "elided_avoir", "m'as");
    }
    if (!third_singular_subject(in)) return std::nullopt;
    return elision_proposal(in, "elided_avoir", in.previous.key == "ma" ? "m'a" : "t'a");
}

std::optional<GrammarProposal> si_il_typed_as_sil(const RuleInput& in, const RuleContext& ctx) {
    // With no word before it, "sil" skips the determiner and preposition test and goes on to the
    // word that follows.
    if (!after_sil(in, ctx) ||
        (!in.before.clean.empty() &&
         (in.before_readings.is(word_class::DETERMINER) || is_preposition(in.before, in.before_readings)))) {
        return std::nullopt;
    }
    // One of the four is enough: in sil te plaît, "te" passes as an object pronoun without being a
    // verb.
    if (!in_set(OBJECT_PRONOUNS_BEFORE_VERB, in.current.key) && !in_set(ADVERBIAL_PRONOUNS, in.current.key) &&
        !in_set(NEGATION_PARTICLES, in.current.key) &&
        !in.current_readings.has_verb_form(VerbForm::finite)) {
        return std::nullopt;
    }
    return elision_proposal(in, "elided_si", "s'il");
}

std::optional<GrammarProposal> que_elle_typed_as_quelle(const RuleInput& in, const RuleContext& ctx) {
    const TokenReadings& verb = in.current_readings;
    // A finite reading alone does not do: quelle porte stays, since porte is a noun as well as a
    // verb.
    if (!after_quelle(in, ctx) || !verb.has_verb_form(VerbForm::finite) ||
        verb.is(word_class::NOUN | word_class::ADJECTIVE | word_class::FUNCTION_WORD) ||
        verb.any([](const WordReading& r) {
            // Compared by lemma, so est and sera are both stopped by the one entry for être.
            return r.is(word_class::VERB) && in_set(VERBS_AFTER_INTERROGATIVE_QUELLE, r.lemma);
        })) {
        return std::nullopt;
    }
    return elision_proposal(in, "elided_que", "qu'elle");
}

}  // namespace morlisse::grammar_rules
