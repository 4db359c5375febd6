/*
 * Builds the strings that get embedded, in two layers. The lower one cleans a text: HTML
 * references are decoded, spacing is collapsed, then the ends are trimmed and the length is cut.
 * The upper one turns folder names and extensions into labels, sets them into fixed French lines
 * with file names, and passes the joined lines through the same cleaning under `max_doc_chars`.
 * Nothing is kept between calls, so a result depends only on the arguments.
 */
#include "morlisse/semantic_local_core/vector_builders.hpp"

#include <algorithm>
#include <set>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/semantic_local_core/html_references.hpp"

namespace morlisse {

namespace {

// The loop below treats a spacing byte that is neither NUL, CR, blank nor tab as a line feed, so a
// byte added here needs its own branch there.
constexpr bool is_spacing_byte(char c) { return c == '\0' || c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// The NUL, line-end, blank-run and line-feed-run rules in one pass; they only look at ASCII bytes, so UTF-8
// sequences pass through untouched. Runs of other bytes are copied whole.
std::string collapse_spacing(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_blank_run = false;
    int line_feed_run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t plain = i;
        while (plain < text.size() && !is_spacing_byte(text[plain])) ++plain;
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            in_blank_run = false;
            line_feed_run = 0;
            i = plain;
            continue;
        }
        char c = text[i++];
        // Done before the blank test, so a NUL joins a run of blanks: "a", NUL, " b" gives "a b".
        if (c == '\0') c = ' ';
        if (c == '\r') {
            if (i < text.size() && text[i] == '\n') continue;  // the LF of the pair stands for both
            c = '\n';
        }
        if (c == ' ' || c == '\t') {
            // A blank ends the run of line feeds, so "\n\n \n\n" comes out unchanged: only
            // adjacent line feeds are limited.
            line_feed_run = 0;
            if (!in_blank_run) out += ' ';
            in_blank_run = true;
            continue;
        }
        in_blank_run = false;
        // The count goes on past two while nothing more is written, so five line feeds still give
        // two.
        if (++line_feed_run <= 2) out += '\n';
    }
    return out;
}

}  // namespace

std::string normalize_embedding_text(std::string_view value, std::int64_t max_chars) {
    // Decoding comes first so that spacing written as references is collapsed too; the cut comes
    // last so that the limit counts cleaned characters.
    return truncate_text(collapse_spacing(decode_html_references(value)), max_chars);
}

std::string truncate_text(std::string_view value, std::int64_t max_chars) {
    const ByteRange kept = trim_ws_range(value, 0, value.size());
    const std::string_view text = value.substr(kept.begin, kept.end - kept.begin);
    if (text.empty()) return {};
    // The floor of 1 also keeps a negative limit from becoming a huge unsigned number.
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(1, max_chars));
    if (text.size() <= limit) return std::string(text);  // a byte count bounds the character count
    // Reached by short texts as well: "été" is 5 bytes, so with a limit of 3 it comes here and
    // keeps its three characters. A cut just after a blank leaves that blank at the end: "ab cd"
    // at 3 gives "ab ".
    return utf8_substr(text, 0, limit);
}

// ---- Embedding texts -------------------------------------------------------------------------------------------------

namespace {

constexpr std::size_t POOL_EXAMPLE_FILES = 12;

// The separator depends on `out` being non-empty, so empty items at the front leave no separator
// behind.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// Labels of the non-empty values, without repeats, in code-point order; `none` when there are none.
template <class Label>
std::string label_list(const std::vector<std::string>& values, Label label, std::string_view none) {
    // Repeats are dropped after labelling, not before: "md" and ".md" both become ".md" and count
    // once.
    std::set<std::string> labels;
    for (const std::string& value : values) {
        // Empty values are skipped here because the label functions would turn them into their
        // defaults; {"", "projets"} therefore lists only "projets".
        if (!value.empty()) labels.insert(label(value));
    }
    if (labels.empty()) return std::string(none);
    return join(std::vector<std::string>(labels.begin(), labels.end()), ", ");
}

// The file names stripped, without empty ones and repeats, in code-point order, the first twelve; "aucun" for none.
std::string example_files(const std::vector<std::string>& filenames) {
    std::set<std::string> names;
    for (const std::string& filename : filenames) {
        std::string name = trim_ws(filename);
        if (!name.empty()) names.insert(std::move(name));
    }
    if (names.empty()) return "aucun";
    std::vector<std::string> first(names.begin(), names.end());
    // Cut after sorting, so the chosen names do not depend on the order in which the files came.
    if (first.size() > POOL_EXAMPLE_FILES) first.resize(POOL_EXAMPLE_FILES);
    return join(first, ", ");
}

// The limit covers the joined lines as a whole, so a long text loses its last lines first.
std::string lines_text(const std::vector<std::string>& lines, const LocalSemanticConfig& config) {
    return normalize_embedding_text(join(lines, "\n"), config.max_doc_chars);
}

}  // namespace

std::string semantic_penseur_label(std::string_view penseur) {
    std::string label = normalize_embedding_text(penseur.empty() ? std::string_view("racine") : penseur, 120);
    // Catches a value that was not empty but held only white space.
    return label.empty() ? "racine" : label;
}

std::string semantic_hashtag_label(std::string_view extension) {
    // Trimmed again because the cut at 80 can leave a blank at the end.
    std::string label = trim_ws(normalize_embedding_text(extension.empty() ? std::string_view(".txt") : extension, 80));
    if (label.empty()) return ".txt";
    // Added after the cut, so a label can reach 81 characters.
    if (label.front() != '.') label.insert(label.begin(), '.');
    return label;
}

ChunkEmbeddingTexts build_chunk_embedding_texts(const FileChunk& chunk, const LocalSemanticConfig& config) {
    ChunkEmbeddingTexts texts;
    texts.vector_text = normalize_embedding_text(chunk.text, config.max_doc_chars);
    // Set after the cleaning, so the placeholder is not shortened by `max_doc_chars`.
    if (texts.vector_text.empty()) texts.vector_text = "(contenu vide)";
    // Holds none of the chunk's text; the line range is what separates fragments of one file.
    // Names and paths go in raw and are cleaned with the joined text.
    texts.vector_context = lines_text(
        {"CADRE FILESYSTEM LOCAL", "Penseur : " + semantic_penseur_label(chunk.penseur),
         "Hashtag : " + semantic_hashtag_label(chunk.extension), "Fichier : " + chunk.filename,
         "Dossier : " + chunk.folder, "Chemin relatif : " + chunk.rel_path,
         "Lignes : " + std::to_string(chunk.start_line) + "-" + std::to_string(chunk.end_line),
         "Ce vecteur decrit le contexte local du fragment de fichier."},
        config);
    return texts;
}

// With hashtags {"md", ".txt", "md"} the types line lists ".md, .txt"; without a non-empty hashtag
// it says ".txt".
std::string build_penseur_pool_embedding_source(std::string_view penseur, const std::vector<std::string>& hashtags,
                                                const std::vector<std::string>& filenames,
                                                const LocalSemanticConfig& config) {
    return lines_text({"POOL FILESYSTEM LOCAL", "Penseur : " + semantic_penseur_label(penseur),
                       "Types de fichier : " +
                           label_list(hashtags, [](const std::string& h) { return semantic_hashtag_label(h); }, ".txt"),
                       "Fichiers examples : " + example_files(filenames),
                       "Ce vecteur represente une zone locale de regroupement par dossier."},
                      config);
}

// The mirror of the folder pool: one extension, with the folders that hold it. "racine" stands in
// the list when no folder name is non-empty.
std::string build_hashtag_pool_embedding_source(std::string_view hashtag, const std::vector<std::string>& penseurs,
                                                const std::vector<std::string>& filenames,
                                                const LocalSemanticConfig& config) {
    return lines_text({"TRANSVERSALITE FILESYSTEM LOCAL", "Hashtag : " + semantic_hashtag_label(hashtag),
                       "Penseurs relies : " +
                           label_list(penseurs, [](const std::string& p) { return semantic_penseur_label(p); }, "racine"),
                       "Fichiers examples : " + example_files(filenames),
                       "Ce vecteur represente un type de fichier transversal dans plusieurs dossiers."},
                      config);
}

}  // namespace morlisse
