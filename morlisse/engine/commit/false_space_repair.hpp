// The repair of a false space at a commit: the last committed word and the token being committed are one word split
// by a space (fati gué: fatigué, whatever either half became at its own commit), or two words with the space in the
// wrong place or left out of a glued pair (l utilisateur, Je narrive). The repair keeps what the user typed: its
// marks, its words typed right, its letters but for one typing error, and the reading the lexical stage would choose.
// A word typed three times (bla bla bla) is no split word: a join of the first two is undone.
//
//   const FalseSpaceRepair repair(sources, judges, analysis);
//   auto words = repair.repair(state, last_raw_words, "gué", lexical, now, cfg);
//   repair.best_resegment("pa", "rce", now, cfg);   // "parce"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/engine/commit/commit_judges.hpp"
#include "morlisse/engine/commit/commit_records.hpp"
#include "morlisse/engine/commit/commit_resources.hpp"
#include "morlisse/records/config.hpp"

namespace morlisse::engine_detail {

class FalseSpaceRepair {
public:
    // The repair reads the sources, asks the judges, and asks `analysis` for the analyses of the words it weighs.
    FalseSpaceRepair(const CommitSources& sources, const CommitJudges& judges, CommitAnalysis& analysis)
        : sources_(sources), judges_(judges), analysis_(analysis) {}

    // What the last committed word and the token `raw_token` become once the false space between them is repaired
    // (one word, or two words), written with the typed capitals; nothing when they stay as they are.
    // `previous_raw_tokens` are the last words of the raw committed text, `lexical` the token's lexical stage.
    std::optional<std::string> repair(const EngineState& state, std::span<const std::string> previous_raw_tokens,
                                      std::string_view raw_token, const LexicalCommitEvaluation& lexical,
                                      std::int64_t now_ms, const EngineConfig& cfg) const;

    // The word that two tokens separated by a false space make (one word, or two other words), or nothing. Without
    // `analyse`, only a known word or a direct merge of the two (the analysis of the merged text is not run).
    std::optional<std::string> best_resegment(std::string_view previous, std::string_view current, std::int64_t now_ms,
                                              const EngineConfig& cfg, bool analyse = true) const;

private:
    // The two tokens on either side of the space, as typed and cleaned, and the previous one as it was committed.
    struct TypedPair {
        std::string previous;
        std::string current;
        std::string previous_committed;
    };
    // The pair, when the space between them may be false: white space alone ends both committed texts, and the
    // previous token has two letters at least.
    static std::optional<TypedPair> typed_pair(const EngineState& state,
                                               std::span<const std::string> previous_raw_tokens,
                                               std::string_view raw_token);

    // The last two raw tokens and the current one are one word typed three times (bla bla bla).
    static bool same_word_thrice(std::span<const std::string> previous_raw_tokens, std::string_view current);
    // The three tokens as typed, when the previous word as committed is the join of the two before (blabla): what
    // replaces it and the token; nothing when it is no such join, and the words stay as they are.
    static std::optional<std::string> undone_join(const EngineState& state, const TypedPair& pair,
                                                  std::string_view earlier);

    // The word that two tokens typed with a space between them make (as typed), when one of them is no word of the
    // dictionary and the two halves, letters and accents as typed, are a word far likelier than the two words their
    // own commits made of them (`previous_written`, `current_written`): fati gué is fatigué, not fait gué; pro blème
    // is problème, not pro blême; gar age is garage.
    std::optional<std::string> rejoined_split_word(std::string_view committed, const TypedPair& pair,
                                                   std::string_view current_written,
                                                   const TypedWordContext& typed_context) const;
    // Whether the halves of a rejoined word are French text: neither a name, code or marked, nor English.
    bool halves_read_as_french(std::string_view committed, const TypedPair& pair,
                               const TypedWordContext& typed_context) const;
    // Whether one word with a space typed inside it is likelier than the two words the commits wrote.
    bool one_word_likelier(const TypedPair& pair, std::string_view word, std::string_view current_written) const;

    // The repair of a glued pair or a misplaced space, as words, or nothing.
    std::optional<std::string> resegmented_pair(const EngineState& state, const TypedPair& pair,
                                                const TypedWordContext& typed_context, std::int64_t now_ms,
                                                const EngineConfig& cfg) const;
    // Whether the repair into `words` keeps the typed words: a first word typed right, the first word's letters when
    // glued, the typed accents, an elision the lexical stage weighed, and the marks and letters typed.
    bool keeps_typed_words(const TypedPair& pair, const std::vector<std::string>& words, std::string_view repaired,
                           const std::optional<double>& previous_zipf, const std::optional<double>& current_zipf,
                           const TypedWordContext& typed_context) const;
    // Whether each word the repair rewrote is the reading the lexical stage would choose for it alone.
    bool lexical_reading_of_each_word(const TypedPair& pair, const std::vector<std::string>& words, std::int64_t now_ms,
                                      const EngineConfig& cfg) const;
    // What the analysis of the merged text reads in it, when no known word or direct merge does (`key`: the merged
    // text's normalized token, `merged_compact` its compact key).
    std::optional<std::string> analysed_resegment(std::string_view merged, std::string_view key,
                                                  std::string_view merged_compact, std::int64_t now_ms,
                                                  const EngineConfig& cfg) const;

    const CommitSources sources_;
    const CommitJudges& judges_;
    CommitAnalysis& analysis_;
};

}  // namespace morlisse::engine_detail
