/*
 * Reads a query's intent by plain text rules. The query is reduced to lower-case, accent-free
 * text, cut into ASCII tokens and then into terms, which are matched against an alias table and
 * against the folder and extension names passed in by the caller. analyze keeps that order because
 * the extensions need both tokens and terms, and the penseurs need the normal form and the terms.
 * The path test alone reads the trimmed raw text. clarification_note later turns the same hints,
 * or failing them the first hits, into one line.
 */
#include "morlisse/semantic_local_core/clarifier.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace clarifier_detail {

namespace {

// ASCII and lower case are enough because tokenize normalizes its text first. A letter that the
// decomposition leaves whole, such as œ, ends a token.
constexpr bool is_token_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
constexpr bool is_group_separator(char c) { return c == '.' || c == '_' || c == '/' || c == '-'; }

// Returns `at` itself when no token character stands there, which tokenize reads as an empty run.
std::size_t run_end(std::string_view text, std::size_t at) {
    while (at < text.size() && is_token_char(text[at])) ++at;
    return at;
}

bool is_stopword(std::string_view term) {
    return std::find(FRENCH_STOPWORDS.begin(), FRENCH_STOPWORDS.end(), term) != FRENCH_STOPWORDS.end();
}

}  // namespace

// Decomposition splits é into e and a combining acute of class 230, and the class test drops the
// accent. Case is kept, so "Été" gives "Ete".
std::string strip_accents_compatibility(std::string_view text) {
    std::string out;
    for (char32_t c : utf8_decode(to_nfkd(text))) {
        if (u_getCombiningClass(static_cast<UChar32>(c)) == 0) utf8_append(out, c);
    }
    return out;
}

// Splitting comes after the decomposition, which turns a no-break space into an ordinary blank.
// White space alone gives an empty text.
std::string normalize_query_text(std::string_view text) {
    std::string out;
    for (const std::string& piece : split_ws(strip_accents_compatibility(to_lower(text)))) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::vector<std::string> tokenize(std::string_view text) {
    const std::string normal = normalize_query_text(text);
    const std::string_view s = normal;
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t begin = at;
        std::size_t body = at;
        if (s[body] == '#' || s[body] == '.') ++body;
        std::size_t end = run_end(s, body);
        // In "#.py" the "#" is followed by a dot, so it is stepped over alone and the next round
        // takes ".py".
        if (end == body) {
            ++at;  // no token starts here
            continue;
        }
        while (end + 1 < s.size() && is_group_separator(s[end]) && is_token_char(s[end + 1])) end = run_end(s, end + 1);
        // A separator joins the token only when a token character follows it, so "src/main.cpp"
        // stays whole while "alpha-" gives "alpha".
        tokens.emplace_back(s.substr(begin, end - begin));
        at = end;
    }
    return tokens;
}

// Keeps the order of first appearance. Separators inside a token survive: ".py" gives "py", but
// "rapport.pdf" stays one term.
std::vector<std::string> clean_terms(const std::vector<std::string>& tokens) {
    std::vector<std::string> terms;
    for (const std::string& token : tokens) {
        const std::size_t kept = token.find_first_not_of("#.");
        if (kept == std::string::npos) continue;
        std::string term = token.substr(kept);
        if (is_stopword(term) || std::find(terms.begin(), terms.end(), term) != terms.end()) continue;
        terms.push_back(std::move(term));
    }
    return terms;
}

}  // namespace clarifier_detail

namespace {

using namespace clarifier_detail;

void push_unique(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// Two sources, in this order: tokens written as an extension, accepted only when known_hashtags
// holds them, then terms found in EXTENSION_ALIASES, accepted without that check. So ".rs" counts
// only when it is known, while "markdown" gives ".md" in any case.
std::vector<std::string> detect_extensions(const std::vector<std::string>& tokens,
                                           const std::vector<std::string>& terms,
                                           const std::vector<std::string>& known_hashtags) {
    std::vector<std::string> known;
    known.reserve(known_hashtags.size());
    for (const std::string& hashtag : known_hashtags) known.push_back(to_lower(hashtag));
    std::vector<std::string> extensions;
    for (const std::string& token : tokens) {
        std::string candidate = to_lower(token);
        const std::size_t kept = candidate.find_first_not_of('#');
        candidate.erase(0, kept == std::string::npos ? candidate.size() : kept);
        // A file name such as "rapport.pdf" does not start with a dot, so it asks for no extension
        // here.
        if (candidate.starts_with('.') && std::find(known.begin(), known.end(), candidate) != known.end()) {
            push_unique(extensions, std::move(candidate));
        }
    }
    for (const std::string& term : terms) {
        for (const ExtensionAlias& alias : EXTENSION_ALIASES) {
            if (alias.word == term) push_unique(extensions, std::string(alias.extension));
        }
    }
    return extensions;
}

// A folder matches when its whole normal form occurs in the query, or when one of its terms is
// among the query's terms: "Projet Alpha" is found by "notes alpha". clean_terms has removed the
// stopwords on both sides, so the word "dossier" alone does not find "Dossier Alpha".
std::vector<std::string> detect_penseurs(const std::string& normalized_query, const std::vector<std::string>& terms,
                                         const std::vector<std::string>& known_penseurs) {
    std::vector<std::string> matched;
    for (const std::string& penseur : known_penseurs) {
        const std::string normal = normalize_query_text(penseur);
        // An empty text is found in any text, so a name with nothing left after normalization
        // would match every query.
        if (normal.empty()) continue;
        bool found = normalized_query.find(normal) != std::string::npos;
        if (!found) {
            for (const std::string& term : clean_terms(tokenize(normal))) {
                if (std::find(terms.begin(), terms.end(), term) != terms.end()) {
                    found = true;
                    break;
                }
            }
        }
        if (found) push_unique(matched, penseur);
    }
    // Sorting makes the result independent of the order of known_penseurs. The names keep the
    // caller's spelling.
    std::sort(matched.begin(), matched.end());
    return matched;
}

// A slash or backslash, or a name with a dot inside it (rapport.pdf), ASCII letters in either case.
bool looks_like_path(std::string_view raw) {
    if (raw.find_first_of("/\\") != std::string_view::npos) return true;
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    const auto after_dot = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    // The bounds keep both neighbours of the dot in range, and i + 1 avoids the wrap-around that
    // size() - 1 would have on an empty text. ".py" and "fin. Suite" fail, "v2.1" passes.
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] == '.' && name_char(raw[i - 1]) && after_dot(raw[i + 1])) return true;
    }
    return false;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

}  // namespace

ClarifierHints QueryClarifier::analyze(std::string_view query_text, const std::vector<std::string>& known_penseurs,
                                       const std::vector<std::string>& known_hashtags) const {
    const std::string raw = trim_ws(query_text);
    ClarifierHints hints;
    hints.normalized_query = normalize_query_text(raw);
    const std::vector<std::string> tokens = tokenize(raw);
    hints.terms = clean_terms(tokens);
    hints.extensions = detect_extensions(tokens, hints.terms, known_hashtags);
    hints.penseurs = detect_penseurs(hints.normalized_query, hints.terms, known_penseurs);
    hints.path_intent = looks_like_path(raw);
    hints.technical_intent = hints.path_intent || !hints.extensions.empty();
    if (!hints.extensions.empty() && !hints.penseurs.empty()) {
        hints.dominant_mode = "mixte";
    } else if (!hints.extensions.empty()) {
        hints.dominant_mode = "hashtag";
    } else if (!hints.penseurs.empty()) {
        hints.dominant_mode = "penseur";
    } else if (hints.technical_intent) {
        // Only path_intent can lead here, since a query with extensions was handled above:
        // "docs/plan" when no known folder matches.
        hints.dominant_mode = "strict";
    } else {
        hints.dominant_mode = "explorateur";
    }
    return hints;
}

std::string QueryClarifier::clarification_note(const ClarifierHints& hints, const std::vector<SearchHit>& hits) const {
    std::vector<std::string> notes;
    if (!hints.extensions.empty()) notes.push_back("extension priorisee: " + join(hints.extensions, ", "));
    if (!hints.penseurs.empty()) notes.push_back("dossier priorise: " + join(hints.penseurs, ", "));
    // The spread hint is a fallback for hints that named nothing, and it looks at the first four
    // hits at most. Hits in "Alpha", "", "Alpha" and "Beta" give two distinct folders, so the note
    // is written.
    if (hits.size() >= 2 && notes.empty()) {
        std::vector<std::string> penseurs;
        for (std::size_t i = 0; i < hits.size() && i < 4; ++i) {
            if (!hits[i].penseur.empty()) push_unique(penseurs, hits[i].penseur);
        }
        if (penseurs.size() >= 2) notes.emplace_back("plusieurs penseurs proches: la requete peut etre resserree par dossier");
    }
    return join(notes, " | ");
}

}  // namespace morlisse
