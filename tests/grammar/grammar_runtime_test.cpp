/*
 * Checks how a grammar decision is written into the committed text, and how the last words of a
 * text are read. The rewrite tests build a decision and the context it was made in, then pass both
 * to apply_grammar_rewrite, which either replaces the end of the text or returns the texts as they
 * were with a diagnostic. The raw text keeps what the user typed: an applied rewrite adds the raw
 * token to it, not the replacement. The token tests use fixed phrases first, then random text on
 * which scanning back must agree with tokenising everything. The last test covers when a word
 * counts as standing in English.
 */
#include "morlisse/grammar/grammar_runtime.hpp"

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/word_classes.hpp"

namespace morlisse {
namespace {

// Family, feature and rule id are fixed, because the rewrite cases vary only the spans, the token
// count and the disposition. The count is taken as given and not derived from the source, so a
// case can make the two disagree, as "a manger" with 1 does.
GrammarDecision decision_for(std::string source, std::string replacement, std::int64_t tokens,
                             std::string disposition = "apply") {
    GrammarProposal proposal;
    proposal.family = "compound_tense";
    proposal.feature = "past_participle";
    proposal.rule_id = "pp_er_inf";
    proposal.source_token_count = tokens;
    proposal.source_span = std::move(source);
    proposal.replacement_span = std::move(replacement);
    GrammarDecision decision;
    decision.proposal = make_grammar_proposal(std::move(proposal));
    decision.linguistic_status = "valid";
    decision.disposition = std::move(disposition);
    decision.policy_mode = "apply";
    return make_grammar_decision(std::move(decision));
}

// The context the commit builds when nothing changed since the proposal. It views the two committed texts, which
// outlive it (literals, or the cases' own strings).
GrammarExecutionContext context_for(std::string_view committed, std::string_view raw_committed,
                                    const std::string& token, const std::string& raw_token, std::int64_t tokens) {
    // The raw span is computed from the raw texts, not from the proposal. For "je pense a ",
    // "manger" and 2 tokens it is "a manger".
    return {committed, raw_committed, token, raw_token, grammar_raw_source_span(raw_committed, raw_token, tokens)};
}

// Expected texts and offsets of an applied rewrite. One start serves both before and after, since
// the text ahead of the source span does not change; only the end moves with the length of the
// replacement. The raw side has a single end because nothing is replaced there. Ends are
// exclusive.
struct Applied {
    std::string committed;
    std::string raw_committed;
    std::int64_t start, end_before, end_after, raw_start, raw_end;
};

// The source span is matched against the committed text with the current token appended, so it may
// cover the token alone or reach back into words already committed.
TEST(GrammarRewrite, AppliesExactTokenSuffixes) {
    struct Case {
        std::string committed, raw_committed, token, raw_token, source, replacement;
        std::int64_t tokens;
        Applied expected;
    };
    // The row with "verte" shows the arithmetic: "les maison verte" is 16 code points long and
    // "maison verte" starts at 4, so the span is 4 to 16. "maisons vertes" has 14 code points, so
    // the new end is 4 + 14 = 18.
    const std::vector<Case> cases{
        {"il a ", "il a ", "manger", "manger", "manger", "mangé", 1, {"il a mangé", "il a manger", 5, 11, 10, 5, 11}},
        {"je pense a ", "je pense a ", "manger", "manger", "a manger", "à manger", 2,
         {"je pense à manger", "je pense a manger", 9, 17, 17, 9, 17}},
        {"les maison ", "les maison ", "verte", "verte", "maison verte", "maisons vertes", 2,
         {"les maisons vertes", "les maison verte", 4, 16, 18, 4, 16}},
        // Offsets count code points, not bytes.
        {"Hélène a ", "Hélène a ", "manger", "manger", "manger", "mangé", 1,
         {"Hélène a mangé", "Hélène a manger", 9, 15, 14, 9, 15}},
        // The lexical stage already changed the token: the raw text keeps what the user typed.
        {"il a ", "il a ", "manger", "mangr", "manger", "mangé", 1, {"il a mangé", "il a mangr", 5, 11, 10, 5, 10}},
        {"Elle pense a ", "Elle pense a ", "mangé", "mangée", "a mangé", "à manger", 2,
         {"Elle pense à manger", "Elle pense a mangée", 11, 18, 19, 11, 19}},
        // Three tokens, and a replacement with a different number of tokens.
        {"x il a ", "x il a ", "manger", "manger", "il a manger", "il mange", 3,
         {"x il mange", "x il a manger", 2, 13, 10, 2, 13}},
        // The source span may start the text.
        {"", "", "manger", "manger", "manger", "mange", 1, {"mange", "manger", 0, 6, 5, 0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.committed + "|" + c.token);
        // The decision carries the corrected source, while the context below carries the raw
        // token. The two may differ, as with "manger" typed "mangr", and the rewrite must still
        // apply.
        const GrammarDecision decision = decision_for(c.source, c.replacement, c.tokens);
        const GrammarRewriteResult result = apply_grammar_rewrite(
            c.committed, c.raw_committed, decision, context_for(c.committed, c.raw_committed, c.token, c.raw_token,
                                                                c.tokens));
        EXPECT_TRUE(result.applied);
        EXPECT_EQ(result.diagnostic, "applied");
        EXPECT_EQ(result.committed_text, c.expected.committed);
        EXPECT_EQ(result.raw_committed_text, c.expected.raw_committed);
        EXPECT_EQ(result.corrected_start, c.expected.start);
        EXPECT_EQ(result.corrected_end_before, c.expected.end_before);
        EXPECT_EQ(result.corrected_end_after, c.expected.end_after);
        EXPECT_EQ(result.raw_start, c.expected.raw_start);
        EXPECT_EQ(result.raw_end, c.expected.raw_end);
        EXPECT_EQ(result.source_token_count, c.tokens);
        // The replacement is counted by its own tokens and not assumed to match the source: "il a
        // manger" has 3 and "il mange" has 2.
        EXPECT_EQ(result.replacement_token_count, static_cast<std::int64_t>(extract_tokens(c.replacement).size()));
        // A grammar rewrite must not be learnt from, so the result says so along with where it
        // came from.
        EXPECT_EQ(result.learning_policy, "forbidden");
        EXPECT_EQ(result.provenance, "grammar_rewrite");
        EXPECT_EQ(result.decision.proposal.source_span, c.source);
    }
}

// Each row breaks one condition of the rewrite and names the diagnostic expected for it. A refusal
// must return both texts exactly as passed in, without even the current token appended.
TEST(GrammarRewrite, RejectionsLeaveTheTextsUntouched) {
    struct Case {
        std::string name;
        GrammarDecision decision;
        std::string committed;
        std::string raw_committed;
        GrammarExecutionContext context;
        std::string diagnostic;
    };
    // A named string, because the contexts below hold views of it and are kept in the table until
    // the loop has run.
    const std::string il_a = "il a ";
    // This context matches "il a " and "manger" exactly, so a row that uses it unchanged is
    // refused because of its decision or of the texts passed beside it.
    const GrammarExecutionContext fresh = context_for(il_a, il_a, "manger", "manger", 1);
    // Copies the valid context before changing it, so that one row's change does not reach the
    // next.
    auto with = [&](auto change) {
        GrammarExecutionContext context = fresh;
        change(context);
        return context;
    };
    // The diagnostics separate input that is malformed in itself from input that no longer fits
    // the text. An empty span or a count that disagrees with its span is "invalid"; a well-formed
    // span that the texts do not end with is "stale". In the row with two blanks, the words are
    // the right ones, but "a manger" has one space where the text has two, so it does not match.
    const std::vector<Case> cases{
        {"suggest", decision_for("manger", "mangé", 1, "suggest"), il_a, il_a, fresh, "disposition_not_apply"},
        {"reject", decision_for("manger", "mangé", 1, "reject"), il_a, il_a, fresh, "disposition_not_apply"},
        {"committed changed", decision_for("manger", "mangé", 1), "il a  ", il_a, fresh, "stale_source_span"},
        {"raw changed", decision_for("manger", "mangé", 1), il_a, "il  a ", fresh, "stale_source_span"},
        {"empty source", decision_for("", "mangé", 1), il_a, il_a, fresh, "invalid_source_span"},
        {"empty raw source", decision_for("manger", "mangé", 1), il_a, il_a,
         with([](auto& c) { c.raw_source_span.clear(); }), "invalid_source_span"},
        {"source count", decision_for("a manger", "à manger", 1), il_a, il_a, fresh, "invalid_source_token_count"},
        {"no replacement token", decision_for("manger", "", 1), il_a, il_a, fresh,
         "invalid_replacement_token_count"},
        {"four replacement tokens", decision_for("manger", "il a bien mangé", 1), il_a, il_a, fresh,
         "invalid_replacement_token_count"},
        {"current token changed", decision_for("manger", "mangé", 1), il_a, il_a,
         with([](auto& c) { c.current_token = "mange"; }), "stale_source_span"},
        {"raw token changed", decision_for("manger", "mangé", 1), il_a, il_a,
         with([](auto& c) { c.raw_current_token = "mange"; }), "stale_source_span"},
        {"not on a token boundary", decision_for("aux", "eaux", 1), "les ", "les ",
         context_for("les ", "les ", "chevaux", "chevaux", 1), "stale_source_span"},
        {"two blanks", decision_for("a manger", "à manger", 2), "je pense a  ", "je pense a  ",
         context_for("je pense a  ", "je pense a  ", "manger", "manger", 2), "stale_source_span"},
        // The raw text ends with "a manger", but its last two tokens are "pensea" and "manger".
        {"raw span off its tokens", decision_for("a manger", "à manger", 2), "je pense a ", "je pensea ",
         {"je pense a ", "je pensea ", "manger", "manger", "a manger"}, "stale_source_span"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrammarRewriteResult result = apply_grammar_rewrite(c.committed, c.raw_committed, c.decision, c.context);
        EXPECT_FALSE(result.applied);
        EXPECT_EQ(result.diagnostic, c.diagnostic);
        EXPECT_EQ(result.committed_text, c.committed);
        EXPECT_EQ(result.raw_committed_text, c.raw_committed);
        // The counts are filled in on a refusal too, from the decision, even where the source
        // count is the very thing refused.
        EXPECT_EQ(result.source_token_count, c.decision.proposal.source_token_count);
        EXPECT_EQ(result.replacement_token_count,
                  static_cast<std::int64_t>(extract_tokens(c.decision.proposal.replacement_span).size()));
        for (std::int64_t offset : {result.corrected_start, result.corrected_end_before, result.corrected_end_after,
                                    result.raw_start, result.raw_end}) {
            // Zero could not mean "no offset", since a span that starts the text has offset 0.
            EXPECT_EQ(offset, -1);
        }
        // The decision comes back with its own disposition; a refused rewrite does not turn
        // "apply" into something else.
        EXPECT_EQ(result.decision.disposition, c.decision.disposition);
        EXPECT_EQ(result.provenance, "grammar_rewrite");
    }
}

// A span is a token suffix when the text ends with it, it starts where a token starts and it holds
// exactly the given number of tokens.
TEST(GrammarRewrite, TokenSuffix) {
    struct Case {
        std::string text, span;
        std::size_t tokens;
        bool expected;
    };
    // "aux" ends "chevaux" but starts inside it. "homme" and "être" fail the same way, because
    // "l'homme" and "peut-être" are single tokens. A leading blank in the span does no harm, while
    // a final full stop in the text does, since the text then no longer ends with the word. The
    // empty span is a suffix of zero tokens.
    const std::vector<Case> cases{
        {"les chevaux", "chevaux", 1, true},   {"les chevaux", "aux", 1, false},
        {"les chevaux", "les chevaux", 2, true}, {"les chevaux", "les chevaux", 1, false},
        {"les chevaux", " chevaux", 1, true},  {"les chevaux.", "chevaux", 1, false},
        {"l'homme", "homme", 1, false},        {"peut-être", "être", 1, false},
        {"à été", "été", 1, true},             {"été", "", 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ends_with_token_suffix(c.text, c.span, c.tokens), c.expected) << c.text << " | " << c.span;
    }
}

TEST(GrammarTokens, PreviousTokensAndRawSourceSpan) {
    // The trailing spaces and the line break are skipped, so the nearest word is still "a". The
    // four words fit after the comma, which therefore cuts nothing off.
    const GrammarPreviousTokens previous = grammar_previous_tokens("Hier, le soir je pense a  \n");
    EXPECT_EQ(previous.previous, "a");
    EXPECT_EQ(previous.before_previous, "pense");
    EXPECT_EQ(previous.third_previous, "je");
    EXPECT_EQ(previous.fourth_previous, "soir");
    // Punctuation, a bracket or a digit between two words ends the phrase; what ends the text does not count.
    const GrammarPreviousTokens quoted = grammar_previous_tokens("Hier, soir: je pense « a »  \n");
    // The closing quotation mark ends the text and is ignored; the opening one stands between
    // "pense" and "a", so nothing is read beyond it.
    EXPECT_EQ(quoted.previous, "a");
    EXPECT_EQ(quoted.before_previous, "");
    EXPECT_EQ(quoted.third_previous, "");
    const GrammarPreviousTokens bracket = grammar_previous_tokens("ce nom (ou cette adresse) est ");
    EXPECT_EQ(bracket.previous, "est");
    EXPECT_EQ(bracket.before_previous, "");
    const GrammarPreviousTokens clause = grammar_previous_tokens("Il dit: la maison est ");
    EXPECT_EQ(clause.previous, "est");
    EXPECT_EQ(clause.before_previous, "maison");
    EXPECT_EQ(clause.third_previous, "la");
    EXPECT_EQ(clause.fourth_previous, "");
    const GrammarPreviousTokens short_text = grammar_previous_tokens("  il ");
    EXPECT_EQ(short_text.previous, "il");
    EXPECT_EQ(short_text.before_previous, "");
    EXPECT_EQ(short_text.fourth_previous, "");
    EXPECT_EQ(grammar_previous_tokens("").previous, "");
    // Whether the phrase stops at a break inside its sentence: a comma, a colon, a semicolon or a bracket.
    EXPECT_FALSE(previous.after_clause_break);
    // A quotation mark cuts the phrase without being a clause break. The full stop in "Fin. Vous"
    // is not one either, because it ends the sentence instead of dividing it.
    EXPECT_FALSE(quoted.after_clause_break);
    EXPECT_FALSE(short_text.after_clause_break);
    EXPECT_FALSE(grammar_previous_tokens("Fin. Vous ").after_clause_break);
    EXPECT_TRUE(bracket.after_clause_break);
    EXPECT_TRUE(clause.after_clause_break);
    EXPECT_TRUE(grammar_previous_tokens("vous pouvez donc, si nécessaire, vous ").after_clause_break);
    // The flag must survive the conversion made by earlier(), which is the form handed on to the
    // rules.
    EXPECT_TRUE(grammar_previous_tokens("vous pouvez donc, si nécessaire, vous ").earlier().after_clause_break);
    // Three tokens more are read, for the rules that reach a subject from a word or two after its verb, and a word
    // with œ or Œ is read whole; a break beyond the four nearest tokens is none of theirs.
    const GrammarPreviousTokens far = grammar_previous_tokens("Hier, mes sœurs se sont mariées en ");
    // The four nearest words are "en", "mariées", "sont" and "se". "sœurs" and "mes" fill two of
    // the three farther places, and the comma before them leaves the last one empty.
    EXPECT_EQ(far.fourth_previous, "se");
    EXPECT_EQ(far.farther_previous, (std::array<std::string, 3>{"sœurs", "mes", ""}));
    EXPECT_EQ(far.earlier().farther_tokens[1], "mes");
    EXPECT_FALSE(far.after_clause_break);
    const GrammarPreviousTokens oe = grammar_previous_tokens("Le bœuf, les Œufs et l'œuvre ");
    EXPECT_EQ(oe.previous, "l'œuvre");
    EXPECT_EQ(oe.before_previous, "et");
    EXPECT_EQ(oe.third_previous, "Œufs");
    EXPECT_EQ(oe.fourth_previous, "les");
    // The comma stands right before the fourth word, "les". It stops the farther reading at once,
    // yet does not count as a clause break because all four near places are filled. In "Il dit: la
    // maison est" only three words follow the colon, so there it counts.
    EXPECT_EQ(oe.farther_previous[0], "");
    EXPECT_FALSE(oe.after_clause_break);

    EXPECT_EQ(grammar_raw_source_span("je pense a ", "manger", 1), "manger");
    EXPECT_EQ(grammar_raw_source_span("je pense a ", "manger", 2), "a manger");
    // The span is rebuilt from tokens joined by one space, so the double blank in the raw text is
    // not kept and the comma only separates "je" from "pense".
    EXPECT_EQ(grammar_raw_source_span("je,pense  a ", "manger", 3), "pense a manger");
    // With fewer tokens than asked for, the span is what there is: here the current token alone.
    EXPECT_EQ(grammar_raw_source_span("", "manger", 2), "manger");
}

// ---- Scan-back token reading against the whole-text tokenisation ----------------------------------------------------

// Pieces that exercise every way a token can begin or end: word characters of each kind, white space of several
// kinds, punctuation, digits, characters outside Latin-1 and broken UTF-8.
const std::vector<std::string>& pieces() {
    // Neighbouring pieces can join into a character that neither holds alone. "\xC3" followed by
    // "\x80" makes a valid "À", while "\xC3" before a letter stays broken, so the random texts
    // hold both kinds.
    static const std::vector<std::string> all{
        "a", "Z", "mot", "é", "É", "ÿ", "'", "’", "-", "\xCC\x81" /* combining acute */, "e\xCC\x81",
        " ", "  ", "\t", "\n", "\xC2\xA0" /* no-break space */, "\xE2\x80\xAF", ",", ".", "«", "»", "\"", "1", "42",
        "œ", "\xE2\x82\xAC" /* euro */, "\xFF", "\xC3" /* lead byte alone */, "\xE2\x80" /* truncated */,
        "\x80" /* stray continuation */, "{{", "}}", "\xF0\x9F\x98\x80" /* emoji */};
    return all;
}

// The plain answer that last_tokens is compared with. A count above the number of tokens returns
// them all; the test on the size also keeps the unsigned subtraction from wrapping round.
std::vector<std::string> tail(const std::vector<std::string>& tokens, std::size_t count) {
    const std::size_t first = tokens.size() > count ? tokens.size() - count : 0;
    return {tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens.end()};
}

TEST(GrammarTokens, ScanBackEqualsWholeTokenisation) {
    // A fixed seed, so that a failing round comes up again on the next run.
    std::mt19937 random(20240611);
    const auto& all = pieces();
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    // A length of 0 is allowed, which brings in the empty text.
    std::uniform_int_distribution<int> length(0, 400);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = length(random);
        for (int k = 0; k < n; ++k) text += all[pick(random)];
        const std::vector<std::string> whole = extract_tokens(text);
        ASSERT_EQ(count_tokens(text), whole.size()) << text;
        // The length must agree with the decoder on broken bytes as well, since the rewrite
        // offsets count code points.
        ASSERT_EQ(utf8_length(text), utf8_decode(text).size()) << text;
        // 0 must give no token, and 200 is more than many of these texts hold.
        for (std::size_t count : {0u, 1u, 2u, 4u, 5u, 9u, 200u}) {
            ASSERT_EQ(last_tokens(text, count), tail(whole, count)) << "count " << count << " in " << text;
        }
    }
}

TEST(GrammarTokens, ScanBackWithoutAsciiSeparators) {
    // No ASCII byte outside words: the reading falls back to the whole text and still agrees.
    std::string text;
    // Each group of three is a no-break space and "été" twice, so every byte of the text is
    // outside ASCII and the scan finds no ASCII separator to stop at.
    for (int k = 0; k < 300; ++k) text += (k % 3 == 0) ? "\xC2\xA0" : "été";
    EXPECT_EQ(last_tokens(text, 3), tail(extract_tokens(text), 3));
    // One word of 500 letters: two tokens are asked for and one comes back, whole.
    std::string letters(500, 'a');
    EXPECT_EQ(last_tokens(letters, 2), std::vector<std::string>{letters});
}

// Each row gives the committed text, the word being finished and whether the two stand in English.
// One English-looking word such as "bash" or "lilo" must not switch French correction off for the
// French words after it.
TEST(GrammarEnglishStretch, AnEnglishWordOpensAStretchOnlyWhereEnglishGoesOn) {
    const auto french = WordClasses::system();
    const auto english = WordClasses::system(DictionaryLanguage::english);
    // Stops here if a dictionary is not installed: the rows would otherwise run without it and
    // fail for a reason that has nothing to do with the rule.
    ASSERT_NE(french, nullptr) << "hunspell-fr-comprehensive is one of the packages scripts/install-deps installs";
    ASSERT_NE(english, nullptr) << "hunspell-en-us is one of the packages scripts/install-deps installs";
    struct Row {
        const char* committed;
        const char* token;
        bool english;
    };
    const std::vector<Row> rows = {
        {"Therefore, a ", "user", true},            // English up to the word finished now
        {"information in a ", "range", true},       // an English function word
        {"Par défaut, bash lit ces ", "fichier", false},  // a program's name among French words
        {"utiliser lilo et les ", "interaction", false},
        {"pour des ", "raison", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(grammar_in_english_stretch(row.committed, row.token, french.get(), english.get()), row.english)
            << row.committed << row.token;
    }
    // Without the dictionaries only the function words tell.
    EXPECT_TRUE(grammar_in_english_stretch("information in a ", "range", nullptr, nullptr));
    // The same phrase is English when the dictionaries are there, so this result rests on them and
    // not on the function words.
    EXPECT_FALSE(grammar_in_english_stretch("Therefore, a ", "user", nullptr, nullptr));
}

}  // namespace
}  // namespace morlisse
