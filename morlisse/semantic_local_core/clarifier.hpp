// QueryClarifier: reads a French query before the search (its content terms, the file extensions and the known
// first-level folders it asks for, whether it looks like a path or a technical request, and the mode that weights
// the scoring of the hits) and writes a short French note about the hits afterwards. It keeps no state.
//
//   QueryClarifier clarifier;
//   ClarifierHints hints = clarifier.analyze("notes markdown du projet Alpha", {"Alpha"}, {});
//   // hints.terms == {"notes", "markdown", "projet", "alpha"}, hints.extensions == {".md"},
//   // hints.penseurs == {"Alpha"}, hints.dominant_mode == "mixte"
//   clarifier.clarification_note(hints, hits);  // "extension priorisee: .md | dossier priorise: Alpha"
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/semantic_local_core/models.hpp"

namespace morlisse {

// Left out of the terms; compared with terms whose accents are already stripped.
inline constexpr std::array<std::string_view, 59> FRENCH_STOPWORDS{
    "a",   "au",  "aux", "avec", "ce",  "ces",  "dans", "de",   "des",   "dossier", "du",  "elle",
    "en",  "et",  "eux", "fichier", "il", "je", "la",   "le",   "les",   "leur",    "lui", "ma",
    "mais", "me", "meme", "mes", "moi", "mon",  "ne",   "nos",  "notre", "nous",    "on",  "ou",
    "par", "pas", "pour", "qu",  "que", "qui",  "sa",   "se",   "ses",   "son",     "sur", "ta",
    "te",  "tes", "toi", "ton",  "tu",  "un",   "une",  "vos",  "votre", "vous",    "y"};

struct ExtensionAlias {
    std::string_view word;
    std::string_view extension;
};

// Words of a query that ask for a file extension.
inline constexpr std::array<ExtensionAlias, 24> EXTENSION_ALIASES{{
    {"py", ".py"},     {"python", ".py"},   {"js", ".js"},     {"javascript", ".js"}, {"ts", ".ts"},
    {"typescript", ".ts"}, {"tsx", ".tsx"}, {"jsx", ".jsx"},   {"html", ".html"},     {"css", ".css"},
    {"scss", ".scss"}, {"md", ".md"},       {"markdown", ".md"}, {"txt", ".txt"},     {"texte", ".txt"},
    {"json", ".json"}, {"yaml", ".yaml"},   {"yml", ".yml"},   {"xml", ".xml"},       {"sql", ".sql"},
    {"toml", ".toml"}, {"ini", ".ini"},     {"sh", ".sh"},     {"shell", ".sh"},
}};

class QueryClarifier {
public:
    // The hints of a query, given the penseurs and the extensions (hashtags) already indexed.
    ClarifierHints analyze(std::string_view query_text, const std::vector<std::string>& known_penseurs,
                           const std::vector<std::string>& known_hashtags) const;

    // The note for the ranked hits: the extensions and folders put first, else a hint that the best hits spread
    // over several folders; empty when there is nothing to say.
    std::string clarification_note(const ClarifierHints& hints, const std::vector<SearchHit>& hits) const;
};

namespace clarifier_detail {
// NFKD without the combining marks.
std::string strip_accents_compatibility(std::string_view text);
// Lower case, accents stripped, each run of white space one blank, no white space at either end.
std::string normalize_query_text(std::string_view text);
// The tokens of the text's normal form: an optional "#" or "." then letters a-z and digits, then any number of
// groups of one of "." "_" "/" "-" and more such characters.
std::vector<std::string> tokenize(std::string_view text);
// Leading "#" and "." removed; empty ones, stopwords and repeats dropped.
std::vector<std::string> clean_terms(const std::vector<std::string>& tokens);
}  // namespace clarifier_detail

}  // namespace morlisse
