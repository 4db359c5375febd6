// The grammar rewrite applier and the token reading the commit does around it.
//
//   auto previous = morlisse::grammar_previous_tokens(committed);       // last seven tokens, scanned from the end
//   auto proposal = morlisse::suggest_grammar_proposal(previous.previous, token, lexicon, previous.earlier());
//   auto decision = morlisse::evaluate_grammar_proposal(stage, *proposal);      // stage: a LearningStage
//   auto result = morlisse::apply_grammar_rewrite(committed, raw_committed, decision,
//       {committed, raw_committed, token, raw_token,
//        morlisse::grammar_raw_source_span(raw_committed, raw_token, proposal->source_token_count)});
//   // result.applied: result.committed_text ends with the replacement; no delimiter is added.
//
// The applier rewrites the last one to three tokens of the committed text followed by the current token, exactly:
// the text must still be the one the proposal was made on and must end with the proposal's source span on a token
// boundary, or nothing changes and the result names why. The context views the two committed texts it expects
// rather than copying them: they must outlive it. The raw committed text (what the user typed) only gains
// the raw current token. Offsets count code points. Pure functions: any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse {

// The last `count` tokens of extract_tokens(text), in text order (all of them when the text has fewer). Reads the
// text backwards from its end: the cost follows the length of those tokens, not of the text.
std::vector<std::string> last_tokens(std::string_view text, std::size_t count);

// Number of tokens of extract_tokens(text), without building them.
std::size_t count_tokens(std::string_view text);

// The last seven tokens of a committed text, nearest first; missing ones are empty.
struct GrammarPreviousTokens {
    std::string previous;
    std::string before_previous;
    std::string third_previous;
    std::string fourth_previous;
    std::array<std::string, 3> farther_previous = {};  // the fifth to seventh
    // The four nearest tokens stop at a comma, colon, semicolon or bracket rather than at the start of the text, the
    // end of a sentence or a quotation mark.
    bool after_clause_break = false;

    // Views of the earlier tokens for suggest_grammar_proposal (valid while this record lives).
    GrammarEarlierTokens earlier() const {
        return {.before_previous_token = before_previous,
                .third_previous_token = third_previous,
                .fourth_previous_token = fourth_previous,
                .after_clause_break = after_clause_break,
                .farther_tokens = {farther_previous[0], farther_previous[1], farther_previous[2]}};
    }
};

GrammarPreviousTokens grammar_previous_tokens(std::string_view committed_text);

// Whether the word finished now stands in an English stretch, where French rules say nothing: an English function
// word among the last three tokens of the committed text, or an English word French does not have followed, up to
// the current token, only by words English has too (Therefore, a user). A program's name among French words (bash
// lit ces fichiers, lilo et les interactions) opens no stretch. Without both dictionaries only the function words
// count.
bool grammar_in_english_stretch(std::string_view committed_text, std::string_view token, const WordClasses* french,
                                const WordClasses* english);

// The raw source span the commit hands to the applier: the last source_token_count - 1 tokens of the raw committed
// text followed by the raw current token, joined by single blanks.
std::string grammar_raw_source_span(std::string_view raw_committed_text, std::string_view raw_current_token,
                                    std::int64_t source_token_count);

// True when `text` ends with `span` character for character, `span` holds exactly `token_count` tokens and the last
// `token_count` tokens of `text` are the span's tokens (so the span begins on a token boundary: "chevaux" ends with
// "aux", but not as a token suffix).
bool ends_with_token_suffix(std::string_view text, std::string_view span, std::size_t token_count);

// Executes an applied decision on the committed text followed by the current token, or rejects it with one of the
// diagnostics "disposition_not_apply", "stale_source_span", "invalid_source_span", "invalid_source_token_count",
// "invalid_replacement_token_count" and leaves both texts exactly as passed. Never throws for what it is given.
GrammarRewriteResult apply_grammar_rewrite(std::string_view committed_text, std::string_view raw_committed_text,
                                           const GrammarDecision& decision, const GrammarExecutionContext& context);

}  // namespace morlisse
