// The grammar rewrite applier and the backwards token reading of the commit.
#include "morlisse/grammar/grammar_runtime.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include "morlisse/base/white_space.hpp"
#include "morlisse/lexicon/language_context.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// A half-open range of byte offsets. It means something only with the text it was read from.
struct ByteRun {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The runs of word code points of text[from, end), as extract_tokens finds them when its scan reaches `from` outside
// a run.
void collect_runs(std::string_view text, std::size_t from, std::vector<ByteRun>& runs) {
    // npos stands for being outside a run.
    std::size_t run_start = std::string_view::npos;
    std::size_t i = from;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        // An invalid sequence counts as a non-word character, so it closes an open run.
        const bool word = step.valid && is_word_codepoint(step.cp);
        if (word && run_start == std::string_view::npos) {
            run_start = i;
        } else if (!word && run_start != std::string_view::npos) {
            runs.push_back({run_start, i});
            run_start = std::string_view::npos;
        }
        i += step.length;
    }
    // A run that reaches the end of the text meets no closing character in the loop and is
    // recorded here.
    if (run_start != std::string_view::npos) runs.push_back({run_start, text.size()});
}

std::string_view run_text(std::string_view text, const ByteRun& run) {
    return text.substr(run.begin, run.end - run.begin);
}

// Builds the result of a refused rewrite: both texts come back unchanged, with the decision and
// the reason. The corrected and raw ranges keep their defaults, so read them only when applied is
// true.
GrammarRewriteResult rejection(std::string_view committed_text, std::string_view raw_committed_text,
                               const GrammarDecision& decision, std::string_view diagnostic) {
    GrammarRewriteResult result;
    result.applied = false;
    result.committed_text = std::string(committed_text);
    result.raw_committed_text = std::string(raw_committed_text);
    result.source_token_count = decision.proposal.source_token_count;
    result.replacement_token_count = static_cast<std::int64_t>(count_tokens(decision.proposal.replacement_span));
    result.diagnostic = std::string(diagnostic);
    result.decision = decision;
    return make_grammar_rewrite_result(std::move(result));
}

// Ranges in the result are measured with utf8_length, not in bytes: an accented letter takes more
// than one byte.
std::int64_t length_of(std::string_view text) { return static_cast<std::int64_t>(utf8_length(text)); }

}  // namespace

namespace {

// The byte runs of the last `count` tokens of extract_tokens(text), in text order.
std::vector<ByteRun> last_runs(std::string_view text, std::size_t count) {
    std::vector<ByteRun> runs;
    if (count == 0 || text.empty()) return runs;
    // Only the tail of the text is read at first, so the cost at each word does not grow with the
    // length of the commit.
    std::size_t window = 64;
    // A window holds a word every six bytes or so: room for them at once, rather than growing run by run.
    runs.reserve(window / 4 + count);
    while (true) {
        // The scan has to begin outside a run, otherwise the first word of the window would be
        // recorded with its beginning cut off. A text no longer than the window is read from its
        // start.
        const std::size_t from = window < text.size() ? word_scan_resync_offset(text, text.size() - window) : 0;
        // A wider window covers the same tail again, so runs kept from the narrower one would be
        // counted twice.
        runs.clear();
        collect_runs(text, from, runs);
        if (runs.size() >= count || from == 0) break;
        // The next window is sized from what was really scanned: 70 bytes read without enough
        // words give a window of 204. Reaching offset 0 ends the search, even with fewer runs than
        // asked.
        window = 2 * (text.size() - from) + 64;
    }
    if (runs.size() > count) runs.erase(runs.begin(), runs.end() - static_cast<std::ptrdiff_t>(count));
    return runs;
}

// œ and Œ are no word characters: "sœurs" reaches the token reader as "s" and "urs", "œuvre" as "uvre". The phrase
// reader takes such a word whole: a run takes the œ or Œ right before it, and joins the run that ends there.
void join_through_oe(std::string_view text, std::vector<ByteRun>& runs) {
    // Both letters take two bytes in UTF-8, which is why the size of the small one serves for both
    // below.
    constexpr std::string_view SMALL_OE = "\u0153";
    constexpr std::string_view CAPITAL_OE = "\u0152";
    std::size_t kept = 0;
    // Each run is copied, then written back at or before its own place, so the vector is compacted
    // while it is read. In "sœurs" the runs are 0 to 1 and 3 to 6; the second moves its start back
    // to 1, meets the end of the first, and the two become 0 to 6. In "œuvre" there is no run to
    // join, and 2 to 6 simply widens to 0 to 6.
    for (ByteRun run : runs) {
        const std::size_t letters_begin = run.begin;
        while (run.begin >= SMALL_OE.size() &&
               (text.substr(run.begin - SMALL_OE.size(), SMALL_OE.size()) == SMALL_OE ||
                text.substr(run.begin - CAPITAL_OE.size(), CAPITAL_OE.size()) == CAPITAL_OE)) {
            run.begin -= SMALL_OE.size();
        }
        if (run.begin != letters_begin && kept > 0 && runs[kept - 1].end == run.begin) {
            runs[kept - 1].end = run.end;
        } else {
            runs[kept++] = run;
        }
    }
    runs.resize(kept);
}

// The byte runs of the last `count` words of the text, read as the phrase reader reads them (join_through_oe).
std::vector<ByteRun> last_phrase_runs(std::string_view text, std::size_t count) {
    std::size_t wanted = count;
    while (true) {
        std::vector<ByteRun> runs = last_runs(text, wanted);
        // Fewer runs than wanted means the scan reached the start of the text. This has to be
        // noted before the joining, which lowers the number for another reason.
        const bool whole_text = runs.size() < wanted;
        join_through_oe(text, runs);
        if (runs.size() >= count || whole_text) {
            if (runs.size() > count) runs.erase(runs.begin(), runs.end() - static_cast<std::ptrdiff_t>(count));
            return runs;
        }
        // Asks for as many more runs as the joining took away: seven runs that join into six, with
        // seven needed, lead to a search for eight.
        wanted += count - runs.size();
    }
}

// An empty stretch also counts as white space only.
bool white_space_only(std::string_view text) {
    const ByteRange kept = trim_ws_range(text, 0, text.size());
    return kept.begin == kept.end;
}

}  // namespace

// Gives the cleaned tokens in text order, the nearest last, and fewer than asked when the text is
// short.
std::vector<std::string> last_tokens(std::string_view text, std::size_t count) {
    std::vector<std::string> tokens;
    const std::vector<ByteRun> runs = last_runs(text, count);
    tokens.reserve(runs.size());
    for (const ByteRun& run : runs) tokens.push_back(safe_token_clean(run_text(text, run)));
    return tokens;
}

// Counts runs by the same test as collect_runs without storing them. The two must agree, because
// apply_grammar_rewrite compares this count with spans that last_tokens reads.
std::size_t count_tokens(std::string_view text) {
    std::size_t count = 0;
    bool in_run = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        const bool word = step.valid && is_word_codepoint(step.cp);
        if (word && !in_run) ++count;
        in_run = word;
        i += step.length;
    }
    return count;
}

// Fills the slots from the nearest word outwards, so the runs are walked backwards. Slots beyond
// the start of the text or beyond a break keep their defaults.
GrammarPreviousTokens grammar_previous_tokens(std::string_view committed_text) {
    GrammarPreviousTokens previous;
    std::string* slots[] = {&previous.previous,         &previous.before_previous,     &previous.third_previous,
                            &previous.fourth_previous,  &previous.farther_previous[0], &previous.farther_previous[1],
                            &previous.farther_previous[2]};
    constexpr std::size_t NEAREST = 4;  // the tokens whose break after_clause_break reports
    const std::vector<ByteRun> runs = last_phrase_runs(committed_text, std::size(slots));
    // Words read together stand in one stretch of white space: punctuation, a bracket or a digit between two
    // words ends the phrase ("ce nom (ou cette adresse) est" does not make "adresse" the subject of "est").
    std::size_t end = committed_text.size();
    std::size_t slot = 0;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const std::string_view between = committed_text.substr(run->end, end - run->end);
        // At this point slot is the number of words already kept. After "le chat, noir " the word
        // "noir" is stored, then ", " is found before it: the walk stops with after_clause_break
        // set. A digit or a full stop stops the walk too, but leaves the flag false.
        if (slot > 0 && !white_space_only(between)) {
            previous.after_clause_break =
                slot < NEAREST && between.find_first_of(",;:()[]") != std::string_view::npos;
            break;
        }
        *slots[slot++] = safe_token_clean(run_text(committed_text, *run));
        end = run->begin;
    }
    return previous;
}

// Looks first at the last three committed tokens without the dictionaries. Failing that, it needs
// both dictionaries and searches for a word that is English only and is followed by known English
// words up to and including the current token.
bool grammar_in_english_stretch(std::string_view committed_text, std::string_view token, const WordClasses* french,
                                const WordClasses* english) {
    std::vector<std::string> words = last_tokens(committed_text, 3);
    if (reads_as_english(std::span<const std::string>(words), nullptr, nullptr)) return true;
    if (french == nullptr || english == nullptr) return false;
    words.push_back(safe_token_clean(token));
    // The bound leaves out the last word, so the current token can close a stretch but not open
    // one on its own. With no committed words the loop does not run.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (!english_only_word(words[i], *french, *english)) continue;
        if (std::all_of(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end(),
                        [&](const std::string& word) { return english->knows(word); })) {
            return true;
        }
    }
    return false;
}

// The current token is not yet in the committed text, so a count of three takes two tokens from
// there. They are joined by single spaces, while ends_with_token_suffix compares bytes: words
// typed with two spaces between them will not match this span.
std::string grammar_raw_source_span(std::string_view raw_committed_text, std::string_view raw_current_token,
                                    std::int64_t source_token_count) {
    std::string span;
    if (source_token_count > 1) {
        for (const std::string& token :
             last_tokens(raw_committed_text, static_cast<std::size_t>(source_token_count - 1))) {
            span.append(token);
            span.push_back(' ');
        }
    }
    span.append(raw_current_token);
    return span;
}

// The byte test alone would accept "chats" at the end of "achats"; comparing the last tokens
// refuses it, since "achats" is not "chats".
bool ends_with_token_suffix(std::string_view text, std::string_view span, std::size_t token_count) {
    if (!text.ends_with(span)) return false;
    // One token more than expected is requested, so that a span holding too many tokens shows up
    // as a wrong size instead of being cut to fit.
    const std::vector<std::string> span_tokens = last_tokens(span, token_count + 1);
    if (span_tokens.size() != token_count) return false;
    return last_tokens(text, token_count) == span_tokens;
}

// Runs its checks in order and returns the diagnostic of the first that fails. Nothing is
// rewritten until they have all passed.
GrammarRewriteResult apply_grammar_rewrite(std::string_view committed_text, std::string_view raw_committed_text,
                                           const GrammarDecision& decision, const GrammarExecutionContext& context) {
    const GrammarProposal& proposal = decision.proposal;
    if (decision.disposition != GRAMMAR_DISPOSITION_APPLY) {
        return rejection(committed_text, raw_committed_text, decision, "disposition_not_apply");
    }
    // The decision was made for particular texts; if either differs from the expected one, the
    // span could fall on other words.
    if (committed_text != context.expected_committed_text ||
        raw_committed_text != context.expected_raw_committed_text) {
        return rejection(committed_text, raw_committed_text, decision, "stale_source_span");
    }
    if (proposal.source_span.empty() || context.raw_source_span.empty()) {
        return rejection(committed_text, raw_committed_text, decision, "invalid_source_span");
    }
    const std::int64_t source_count = proposal.source_token_count;
    // The range test comes first, so the cast to an unsigned type sees only 1 to 3. The declared
    // count must also match the tokens really found in the span.
    if (source_count < 1 || source_count > 3 ||
        count_tokens(proposal.source_span) != static_cast<std::size_t>(source_count)) {
        return rejection(committed_text, raw_committed_text, decision, "invalid_source_token_count");
    }
    const auto replacement_count = static_cast<std::int64_t>(count_tokens(proposal.replacement_span));
    if (replacement_count < 1 || replacement_count > 3) {
        return rejection(committed_text, raw_committed_text, decision, "invalid_replacement_token_count");
    }

    // The span ends with the current token, which the committed text does not contain yet, so the
    // two are put together before matching.
    std::string pending;
    pending.reserve(committed_text.size() + context.current_token.size());
    pending.append(committed_text).append(context.current_token);
    if (!ends_with_token_suffix(pending, proposal.source_span, static_cast<std::size_t>(source_count))) {
        return rejection(committed_text, raw_committed_text, decision, "stale_source_span");
    }
    // The raw text is checked against its own span but with the same token count, so both spans
    // cover the same number of words even where their spelling differs.
    std::string pending_raw;
    pending_raw.reserve(raw_committed_text.size() + context.raw_current_token.size());
    pending_raw.append(raw_committed_text).append(context.raw_current_token);
    if (!ends_with_token_suffix(pending_raw, context.raw_source_span, static_cast<std::size_t>(source_count))) {
        return rejection(committed_text, raw_committed_text, decision, "stale_source_span");
    }

    // The source span is a byte suffix of the pending text, so the prefix is a byte prefix of it.
    pending.resize(pending.size() - proposal.source_span.size());
    GrammarRewriteResult result;
    result.applied = true;
    // At this point pending holds only what precedes the span. For "les maison verte" with "maison
    // verte" becoming "maisons vertes", the start is 4, the end before is 16 and the end after is
    // 18.
    result.corrected_start = length_of(pending);
    result.corrected_end_before = result.corrected_start + length_of(proposal.source_span);
    result.corrected_end_after = result.corrected_start + length_of(proposal.replacement_span);
    // The raw text keeps the words as typed, so its range is counted back from its end, and must
    // be measured before the string is moved into the result.
    result.raw_end = length_of(pending_raw);
    result.raw_start = result.raw_end - length_of(context.raw_source_span);
    pending.append(proposal.replacement_span);
    result.committed_text = std::move(pending);
    result.raw_committed_text = std::move(pending_raw);
    result.source_token_count = source_count;
    result.replacement_token_count = replacement_count;
    result.diagnostic = "applied";
    result.decision = decision;
    return make_grammar_rewrite_result(std::move(result));
}

}  // namespace morlisse
