// The likeliest reading of a token that is no word, which the lexical stage of a commit writes from the last learning
// stage on. The words of the dictionary one typing error away (the analysis' candidates, the spelling index's
// neighbours within two edits, the same letters with other accents, an elided particle read with its word), first
// letter kept, are ranked by how likely each is to be the word meant: its frequency less the cost of the error that
// makes the typed form (typing_error_cost), a reading the words before refuse costing a rarer edit more. The typed
// token's own score takes no part: a token nobody writes explains nothing, and one the frequency list holds is a
// reading as likely as it is frequent. The likeliest is the word meant when it leads every other reading by a clear
// margin; among readings about as likely, the one the words before do not refuse, or else the one they want (les
// typs: types; il a detecte: détecté); otherwise nothing, and the token stays as the commit's other rules leave it.
//
//   const LikeliestReading likeliest(sources, judges);
//   likeliest.of(judges.typed_word_context("le ", "loho", " "), analysis);   // "logo"
//
// A token is weighed when the French dictionary lacks it and the user quoted no such entity: a token no list holds
// (or the frequency list alone, rarer than any word), a token the list holds of six letters or more (appeller), or
// one that carries an accent or an apostrophe (alé, qk'en). Shorter listed tokens are chat and code words (mdr, sed,
// dns), unless the lists hold them as rarely as a slip (peit, pourr), and are weighed then as no list held them; three
// letters or fewer without a vowel never are (rsh). Nor is a listed feminine or plural of a participle the dictionary
// knows (cliquée). A token no list holds that is the plural of a word the list holds (visios) is as likely as that
// word. A token for which the user taught a word is left to that word. The answer is no verdict on what the commit may
// write: the judges' guards still say that.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/engine/commit/commit_judges.hpp"
#include "morlisse/engine/commit/commit_resources.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::engine_detail {

class LikeliestReading {
public:
    LikeliestReading(const CommitSources& sources, const CommitJudges& judges);

    // The word the typed token of `context` stands for, by the readings of the token and of `analysis` (its
    // analysis' candidates), or nothing when the token is no such token or no reading is clearly the likeliest.
    std::optional<std::string> of(const TypedWordContext& context, const Decision& analysis) const;

    // The typed token of `context` is an English word that no French list holds (or as rarely as a slip), in a French
    // sentence, and `reading` is the French word two letters of it swapped or one letter doubled or not (la valuer par
    // défaut: valeur; les champs snot: sont). French writers who mean an English word write one that French text
    // carries (script, cache): the lists hold those.
    bool mistyped_english_word(const TypedWordContext& context, std::string_view reading) const;

    // The typed token of `context` stands in a stretch of English and is an English word with an accent typed on it
    // that neither dictionary knows so (The términal type; the specified usér): that English word, as typed but
    // for the accents. English writes no accent on its own words, and the French word with those accents would be a
    // word of the dictionary. Nothing for a name or code, or for a token no English word explains so.
    std::optional<std::string> english_word_without_accents(const TypedWordContext& context) const;

private:
    struct Reading;   // one reading of the typed token
    struct Weighing;  // the readings of one token, weighed step by step
    enum class Fit;   // how a reading fits the words before the token

    // Whether the token is weighed at all, and how: the frequency of the token the list holds, 0 for one no list
    // holds, or nothing.
    std::optional<double> standing(const std::string& clean) const;
    // `clean` is a participle the dictionary knows with the feminine or plural ending added (cliquée, cliqués).
    bool agreeing_form_of_participle(const std::string& clean) const;
    // How likely a token no list holds is as the word meant.
    double unlisted_likelihood(std::string_view clean) const;
    // Every reading of the token, with what it is worth before the dictionary and the words around are asked.
    void gather(Weighing& weighing, const Decision& analysis) const;
    void add(Weighing& weighing, const std::string& text) const;
    void add_with_alternate(Weighing& weighing, const std::string& text) const;
    // What the error that makes the typed form of a reading costs it, and whether that error may be written.
    void weigh_error(const Weighing& weighing, Reading& reading) const;
    // The errors weighed, and the dictionary and the words around asked, of the readings that could still be the
    // likeliest or about as likely, in falling order of what each could be worth; the others are dropped.
    void judge(Weighing& weighing, const TypedWordContext& context) const;
    // The reading written: the clear likeliest, or the one the words around let or want among readings as likely.
    std::optional<std::string> choose(const Weighing& weighing) const;

    // How `reading` fits the words before the typed token.
    Fit fit(const TypedWordContext& context, std::string_view reading) const;
    // How `word`, read as `readings`, fits after the determiner `before`: a noun, an adjective or a number of its
    // number and gender is wanted, any other word refused.
    Fit fit_after_determiner(const TypedWordContext& context, const std::string& before, const std::string& word,
                             const std::vector<WordReading>& readings) const;
    // How a word read as `readings` fits after a verb (`before`, read as `previous`, or the verb before an adverb):
    // an infinitive after a verb that takes one, a participle after avoir or être; nothing where no such verb stands.
    std::optional<Fit> fit_after_verb(const TypedWordContext& context, const std::string& before,
                                      const std::vector<WordReading>& previous,
                                      const std::vector<WordReading>& readings) const;
    // How a word read as `readings` fits after et or ou: as the word they join it to is read, or nothing where no
    // conjunction stands before it.
    std::optional<Fit> fit_after_conjunction(const TypedWordContext& context, const std::string& before,
                                             const std::vector<WordReading>& readings) const;
    // How a word read as `readings` fits after a noun (`before`, read as `previous`) that follows its determiner, or
    // its complement (le type de protocole).
    Fit fit_after_noun(const TypedWordContext& context, const std::string& before,
                       const std::vector<WordReading>& previous, const std::vector<WordReading>& readings) const;
    // A participle among `readings` agrees with `noun`, the last word of a noun group of `group_words` words that
    // ends right before the typed word, and a verb stands before the group in its clause.
    bool participle_after_object(const TypedWordContext& context, std::size_t group_words, const WordReading& noun,
                                 const std::vector<WordReading>& readings) const;
    // The same after a noun group with a complement (le type de protocole), `previous` the readings of its last noun.
    bool complement_participle_after_object(const TypedWordContext& context, const std::vector<WordReading>& previous,
                                            const std::vector<WordReading>& readings) const;
    // How `word` fits after the elided particle typed before it (d', l'), that particle after the word before it.
    Fit fit_after_particle(const TypedWordContext& context, const std::string& word) const;
    // A word of `readings` is read as a conjugated verb of other persons only than that of the subject pronoun
    // `subject` (a word as typed).
    static bool other_person_only(const std::string& subject, const std::vector<WordReading>& readings);
    // The dictionary reads `word` as a conjugated verb.
    bool conjugated(const std::string& word) const;
    // Le, la, les or leur right before the typed word follows a word that may be the subject of a verb after it.
    bool subject_before_pronoun(const TypedWordContext& context) const;
    // The elided words a token with a misplaced or mistyped apostrophe may stand for (qk'en: qu'en, du'n: d'un,
    // l'ntérieur: l'intérieur).
    std::vector<std::string> elided_readings(std::string_view clean) const;

    const LexiconStore& lexicon_;
    const WordClasses* word_classes_;
    const WordClasses* english_words_;
    const LearnedCorrectionStore& learned_;
    const CommitJudges& judges_;
};

}  // namespace morlisse::engine_detail
