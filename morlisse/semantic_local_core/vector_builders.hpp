// The text functions that clean every text the semantic search reads or embeds, and the French texts that are
// embedded: a chunk's own text and its context, and the texts of the folder (penseur) and extension (hashtag)
// pools. Their wording decides what the vectors mean.
//
//   normalize_embedding_text("&eacute;t&eacute;\r\n\r\n\r\n\r\nfin  \t ok", 4000)  // "été\n\nfin ok"
//   truncate_text("  bonjour  ", 3)                                                 // "bon"
//   build_chunk_embedding_texts(chunk, config).vector_context   // "CADRE FILESYSTEM LOCAL\nPenseur : projets\n..."
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/semantic_local_core/config.hpp"
#include "morlisse/semantic_local_core/models.hpp"

namespace morlisse {

// A limit that never cuts: a file's whole text is cleaned with it.
inline constexpr std::int64_t NO_TEXT_LIMIT = std::numeric_limits<std::int64_t>::max();

// HTML character references decoded; NUL made a blank; CR LF and lone CR made LF; each run of blanks and tabs made
// one blank; each run of three or more LF made two; white space cut at both ends; then truncate_text.
std::string normalize_embedding_text(std::string_view value, std::int64_t max_chars);

// White space cut at both ends, then the first max(1, max_chars) characters (code points); no mark of the cut.
std::string truncate_text(std::string_view value, std::int64_t max_chars);

// The penseur, or "racine" when it is empty, cleaned within 120 characters; "racine" when nothing is left.
std::string semantic_penseur_label(std::string_view penseur);
// The extension, or ".txt" when it is empty, cleaned within 80 characters; ".txt" when nothing is left; with a
// leading "." always.
std::string semantic_hashtag_label(std::string_view extension);

struct ChunkEmbeddingTexts {
    std::string vector_text;     // the chunk's text cleaned, "(contenu vide)" when empty
    std::string vector_context;  // the eight lines of its context
};

ChunkEmbeddingTexts build_chunk_embedding_texts(const FileChunk& chunk, const LocalSemanticConfig& config);
std::string build_penseur_pool_embedding_source(std::string_view penseur, const std::vector<std::string>& hashtags,
                                                const std::vector<std::string>& filenames,
                                                const LocalSemanticConfig& config);
std::string build_hashtag_pool_embedding_source(std::string_view hashtag, const std::vector<std::string>& penseurs,
                                                const std::vector<std::string>& filenames,
                                                const LocalSemanticConfig& config);

}  // namespace morlisse
