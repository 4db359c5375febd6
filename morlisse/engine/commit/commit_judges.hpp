// The commit's judges: what a word-boundary commit may change without asking. Whatever the learning stage, the
// engine corrects the letters of French words and keeps everything else the user typed:
// - a name, an acronym or code stays as typed: a word capitalised after another word of its sentence, written in
//   capitals, glued to a digit, an underscore, a slash or another code character, or a word unknown to French in an
//   English stretch; so does every piece of a word typed in pieces (œuvres, Erdős, élu·e·s: word_pieces.hpp);
// - marks stay: a word that begins or ends with a hyphen or an apostrophe (-L, 'drop') is kept whole, and no change
//   takes away a hyphen or an apostrophe typed inside a word (ré-authentification, est-elle), nor a typed accent
//   unless the accent was the error (dérnier -> dernier, not afichés -> affiches);
// - a word of the French dictionary stays as typed (Configure is no typo of Confiture), and an English word that
//   French does not have gets its accents at most (definition -> définition, not precedence -> précédente); a token
//   only the word list holds, one typing error from a far more frequent word of the dictionary, is a misspelling
//   (beacoup, dasn) and no word;
// - what the engine writes instead is made of words of the French dictionary (no "ach te", no "c'étain").
// A pair the user taught the engine is applied all the same. Suggestions are not concerned: the bubble may still offer
// other words. The judges read only the sources they are built from, never the engine: the stages of the commit ask
// them, and so does the analysis of a token (a misspelling the list holds, words of the dictionary).
//
//   const CommitJudges judges(sources);
//   const TypedWordContext context = judges.typed_word_context("sur le ", "qaui", " ");
//   judges.typed_text_guard(context, "qaui", "qui");   // nothing: the change may be made; else the veto that keeps it
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/engine/analysis_vocabulary.hpp"
#include "morlisse/engine/commit/commit_resources.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::engine_detail {

// Why a commit kept what the user typed where its stage would have changed it: the vetoes its diagnostics list.
enum class CommitVeto {
    feedback_hold,          // the analysis held its suggestion back after the user's feedback
    typed_accent,           // the change would take away or change an accent typed
    typed_name,             // a name, an acronym or code
    typed_marks,            // a hyphen or an apostrophe typed
    dictionary_word,        // a word of the French dictionary
    typed_token,            // an English word, or a token French writers use, changed beyond its slip
    not_a_dictionary_word,  // the change gives no word of the dictionary
    typed_compound,         // a prefix glued to a word
    ambiguous_correction,   // another word is about as likely
    elision_does_not_fit,   // no elided word may stand there
    no_verb_after_subject,  // the word after a subject pronoun would be no verb
    not_after_determiner,   // the word after a determiner would be one that never follows it
};

// The veto as the diagnostics write it; that of a feedback hold is the analysis' own reason.
constexpr std::string_view veto_text(CommitVeto veto) {
    constexpr std::array<std::string_view, 12> TEXTS{
        reason_text(AnalysisReason::phase5_feedback_hold),
        "typed_accent_kept",
        "typed_name_kept",
        "typed_marks_kept",
        "dictionary_word_kept",
        "typed_token_kept",
        "not_a_dictionary_word",
        "typed_compound_kept",
        "ambiguous_correction",
        "elision_does_not_fit",
        "no_verb_after_subject",
        "not_after_determiner",
    };
    return TEXTS[static_cast<std::size_t>(veto)];
}

// The outcome of weighing a correction against the other words the typed token may stand for.
struct CorrectionChoice {
    enum class Verdict { write, ambiguous, closer } verdict = Verdict::write;
    std::string closer = {};  // for `closer`: the word to write instead
};

// What a commit knows of a typed word, for the judges that keep what the user typed. The dictionaries are asked
// only when a change of the word is weighed.
struct TypedWordContext {
    std::string clean;                      // the word as typed, cleaned
    std::vector<std::string> words_before;  // the last words before it in its sentence (at most three)
    bool words_before_open_sentence = false;  // the first of them opens the sentence
    // The words before it in its phrase (none at its start: after a mark, a bracket or a digit), nearest first. Only
    // the lexical stage reads them (for the word after a subject pronoun) and fills them.
    GrammarPreviousTokens phrase_before = {};
    bool mid_sentence = false;        // another word or a mark comes before it in its sentence
    std::string particle;             // the elided particle glued before it (l', qu'), read with the word after
    bool after_opening_mark = false;  // right after a mark that opens a quotation or a parenthesis
    bool code = false;                // glued to a digit, an underscore, a slash or another code character
    bool word_piece = false;          // glued to a letter outside the word class, a middle dot or a bracket
                                      // inside a word: a piece of a longer word (œuvres, Erdős, élu·e·s)
    bool edge_marks = false;          // begins or ends with a hyphen or an apostrophe (-L, 'drop')
    bool day_abbreviation = false;    // the abbreviation of a day before its dot (lun., mer.), no elision (l'un)
    std::string word_right_before;    // the key of the word before it across white space alone ("du" for
                                      // "lun" in "du lun"), empty when none or a mark stands between
    bool unit_after_number = false;   // a letter alone right after a number: a unit or a symbol (25 m, 2,5 l)
    bool ends_at_space = false;       // committed by white space: another word may follow it
    TypedCase typed_case = TypedCase::lower;

    struct DictionaryFacts {
        bool dictionary_word = false;  // a word of the French dictionary as typed
        bool english = false;          // no French word, in a stretch of English
        bool english_word = false;     // no French word, but an English one (definition, defaults)
        bool attested_token = false;   // no word of the dictionary, yet written in French text: a name (systemd)
    };
    mutable std::optional<DictionaryFacts> facts = std::nullopt;  // filled by CommitJudges::dictionary_facts
};

class CommitJudges {
public:
    explicit CommitJudges(const CommitSources& sources);

    // ---- The typed word ----
    // The typed word `raw_token` as the commit sees it: `committed_before` is the committed text before it,
    // `delimiter` what ends it.
    TypedWordContext typed_word_context(std::string_view committed_before, std::string_view raw_token,
                                        std::string_view delimiter) const;
    // What the dictionaries say of the typed word, asked once.
    const TypedWordContext::DictionaryFacts& dictionary_facts(const TypedWordContext& context) const;
    // A name, an acronym or code: capitalised inside a sentence, in capitals, glued to code, or an unknown word in
    // English.
    bool name_or_code(const TypedWordContext& context) const;
    // The same from how the word is written alone: capitals or code around it, whatever language it reads as.
    static bool written_as_name_or_code(const TypedWordContext& context);
    // A word neither a name nor code, and without marks at its edges: it may be glued to or split from its
    // neighbour.
    bool plain_word(const TypedWordContext& context) const;
    // The same for `previous`, the last word of the committed text `committed`.
    bool plain_previous_word(std::string_view committed, std::string_view previous) const;

    // ---- The words the dictionaries know ----
    // A word the list holds only fused, written with its apostrophe or hyphen ("aujourdhui": aujourd'hui): the first
    // candidate of the same letters that is a word of the dictionary; the word itself when there is none, or when
    // it is one already.
    std::string marked_form(std::string_view word) const;
    // Every word is a word of the French dictionary or an entity the user quoted (the dictionary must be there).
    bool dictionary_words(const std::vector<std::string>& words) const;
    // The typed token is in the word list but no word of the French dictionary, and one of `candidates`, a word of
    // the dictionary or one the user taught for it, explains it by one typing error of its letters and is far more
    // likely: a misspelling common enough for the list to hold it (beacoup, dasn, sytème). It is then no word for the
    // keep-or-correct decision. The answer is by how many Zipf points that word is the likelier (at least the
    // margin; a taught word counts as MISSPELLING_TAUGHT_ZIPF), or 0 when the token is no such misspelling.
    double attested_misspelling(std::string_view clean, std::span<const std::string> candidates) const;
    // The typed token with its omitted apostrophe restored, or nothing: the lexicon's restoration of a token it does
    // not hold, else, for a token the list holds but the dictionary does not (people type quil, nest, jaime, ny
    // often enough for the list to hold them), the elided form the dictionary knows that is far more frequent.
    std::optional<std::string> missing_apostrophe(std::string_view raw_token) const;
    // The second of those restorations alone: the elided form of a token the list holds but the dictionary does not
    // (`clean`: the token cleaned).
    std::optional<std::string> lost_apostrophe(std::string_view clean) const;
    // The word of the dictionary that a token the dictionary lacks stands for with its accents lost, when that word
    // is far more frequent (ca: ça, ete: été, bebe: bébé): the lexicon's written form of the token's letters.
    // Nothing when the token is a word itself (a / à, ou / où, commande / commandé) or about as frequent (git / gît).
    std::optional<std::string> accent_twin(std::string_view clean) const;

    // ---- What a change may do ----
    // A correction may not take away or change an accent the user typed, unless the word written is a word of the
    // dictionary that differs from the typed token by its accents alone (dérnier: dernier, graçe: grâce).
    bool typed_accent_kept(std::string_view typed, std::string_view written) const;
    // Whether the repair of a false space into `repaired` keeps what was typed: the marks, words of the dictionary as
    // the result, and a current word typed right as it is.
    bool false_space_repair_allowed(std::string_view previous, std::string_view current,
                                    const TypedWordContext& typed_context, std::string_view repaired) const;
    // The typed word stands right after the subject pronoun of its clause (see verb_expected_after_subject).
    bool after_subject_pronoun(const TypedWordContext& context) const;
    // Whether `written` may follow a subject pronoun: a conjugated verb (il marche, tu prépares), a pronoun (il le
    // sait, je m'appelle, il y va) or the negation (il ne sait), as the dictionary reads its first word; never a
    // participle or an infinitive alone. Without the dictionary, anything may.
    bool may_follow_subject_pronoun(std::string_view written) const;
    // The typed word stands right after the subject pronoun of its clause, with white space alone between them (tu
    // prépaers, qu'elle mrache; not pour elle, peut vous aider, et vous, ausis), and `written` may not follow it,
    // nor stand after a stressed pronoun (nous aussi, vous tous, elle seule): the word stays as typed.
    bool verb_expected_after_subject(const TypedWordContext& context, std::string_view written) const;
    // The typed word stands right after a determiner (sur le qaui) and `written` is a word that never follows one: a
    // pronoun, a conjunction or a preposition alone (qui, et, dans), as the dictionary reads its first word; an
    // object pronoun may follow le, la, les or leur (je le lui dis). The word stays as typed.
    bool cannot_follow_determiner(const TypedWordContext& context, std::string_view written) const;
    // Why the typed token may not become `proposed` without asking, or nothing when it may.
    std::optional<CommitVeto> typed_text_guard(const TypedWordContext& context, std::string_view raw_token,
                                               std::string_view proposed) const;
    // What to make of `proposed` against the other words the typed token may stand for (the analysis' candidates, its
    // restored elision `restored`, its own written form, the present / participle alternate of `proposed`): written
    // as it is, held back because another word is about as likely (its frequency less the cost of its typing error,
    // typing_error_cost), or replaced by the one word that differs from the typed token by accents or an apostrophe
    // alone, or by a far likelier word one common slip away from an accent-only reading (suppot: support).
    CorrectionChoice choose_correction(const Decision& decision, std::string_view raw_token, std::string_view proposed,
                                       const std::optional<std::string>& restored) const;

private:
    // The typed word stands in a stretch of English: an English function word before it in its sentence, an English
    // word French lacks opening the sentence, or two such words in lower case (the token counts when it is one:
    // `english_word`).
    bool in_english_stretch(const TypedWordContext& context, bool english_word) const;

    const LexiconStore& lexicon_;
    const WordClasses* word_classes_;
    const WordClasses* english_words_;
    const LearnedCorrectionStore& learned_;
};

}  // namespace morlisse::engine_detail
