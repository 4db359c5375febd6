// The commit material of a word-boundary commit: the committed text (as corrected) and the raw committed text (as
// typed) after the token, with the words a learned span or a false-space repair replaced taken off, or the token
// merged into the previous word (l arbre: l'arbre) where nothing earlier rewrote it. An applied grammar rewrite brings
// its own texts.
//
// A commit reads only the end of the committed text, which can hold a whole day of typing: the previous token and
// the token removals scan backwards from the end.
//
//   MaterialCommit material = MaterialCommitStage(sources, judges).prepare(state, "arbre", span, grammar, typed);
//   MaterialCommitStage::install(state, std::move(material), grammar);   // state.committed_text: "l'arbre"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morlisse/engine/commit/commit_judges.hpp"
#include "morlisse/engine/commit/commit_records.hpp"
#include "morlisse/engine/commit/commit_resources.hpp"

namespace morlisse::engine_detail {

class MaterialCommitStage {
public:
    // The stage reads the sources and asks the judges whether two words may glue.
    MaterialCommitStage(const CommitSources& sources, const CommitJudges& judges)
        : sources_(sources), judges_(judges) {}

    // The texts of the commit of the token the grammar stage left (`raw_preview` as the user typed it);
    // `typed_context` is the lexical stage's context of the token as typed. The material views the state's committed
    // text, which must not change before the material is installed.
    MaterialCommit prepare(const EngineState& state, std::string_view raw_preview, const SpanCommitEvaluation& span,
                           const GrammarCommitEvaluation& grammar, const TypedWordContext& typed_context) const;
    // Installs the material's texts, moved, unless a grammar rewrite applied: it installs its own texts later, once
    // learning has seen the text before it.
    static void install(EngineState& state, MaterialCommit material, const GrammarCommitEvaluation& grammar);

    // The merge of `token` into the last word of `committed`, or the token as it is. `typed_context`, when given, is
    // the context of the token as typed: a name, code or marked token merges with nothing.
    PreviousMerge merge_previous(std::string_view committed, std::string_view token,
                                 const TypedWordContext* typed_context = nullptr) const;
    // The committed text without its last `count` words (each with the white space after it).
    static std::string without_last_tokens(std::string_view committed, std::int64_t count);

private:
    // Whether `previous`, the last word of `committed`, and the token may glue into `merged`, an elided form joined
    // by an apostrophe when `elision`.
    bool merge_allowed(std::string_view committed, const std::string& previous, const std::string& merged,
                       const TypedWordContext* typed_context, bool elision) const;

    const CommitSources sources_;
    const CommitJudges& judges_;
};

}  // namespace morlisse::engine_detail
