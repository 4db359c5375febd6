#include "morlisse/semantic_local_core/embedding.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "morlisse/semantic_local_core/vector_builders.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/ollama_standin.hpp"
#include "support/qdrant_standin.hpp"

namespace morlisse {
namespace {

using test_support::DataDirSandbox;
using test_support::OLLAMA_EMBED;
using test_support::OLLAMA_TAGS;
using test_support::OllamaStandIn;
using Strings = std::vector<std::string>;

class EmbeddingTest : public ::testing::Test {
protected:
    std::shared_ptr<LocalSemanticConfig> config(Strings ollama_urls) {
        // Loaded from the sandbox so that the record has a real settings path, which the switch to
        // hashing later writes to.
        auto settings = std::make_shared<LocalSemanticConfig>(LocalSemanticConfig::load());
        settings->embedding_backend = "ollama";  // an earlier switch may have saved "hashed"
        settings->embedding_model = "nomic-embed-text:latest";
        settings->ollama_urls = std::move(ollama_urls);
        settings->hashed_vector_size = 64;
        return settings;
    }

    DataDirSandbox sandbox_;
    OllamaStandIn ollama_{16};
};

TEST_F(EmbeddingTest, OllamaEmbedsCleanedTextsAndProbesOnce) {
    // The refusing address comes first, so the service has to move past it to reach the working
    // one.
    auto settings = config({test_support::refused_url(), ollama_.url()});
    OllamaEmbeddingService service(settings);
    const std::vector<Vector> vectors = service.embed_texts({"  l&eacute;gume\r\n", "pomme"});
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0], HashedNgramVectorizer(16).encode("légume"));
    EXPECT_EQ(service.embed_query("pomme").size(), 16u);
    EXPECT_EQ(service.base_url(), ollama_.url());
    // One probe serves both calls so far; the address found is kept.
    EXPECT_EQ(ollama_.count(OLLAMA_TAGS), 1u);
    EXPECT_EQ(ollama_.requests().back().body, R"({"model":"nomic-embed-text:latest","input":["pomme"]})");
    EXPECT_EQ(service.embed_texts({}), std::vector<Vector>{});
    // Two requests for three texts: the first call sends its two texts together, the query sends
    // one, and the empty list sends none.
    EXPECT_EQ(ollama_.count(OLLAMA_EMBED), 2u);
    EXPECT_EQ(service.runtime_info().dump(),
              R"({"backend":"ollama","model":"nomic-embed-text:latest","fallback_active":false,"fallback_reason":""})");
}

TEST_F(EmbeddingTest, EmbeddingErrorsSwitchTheResilientServiceForGood) {
    struct Case {
        std::string label;
        test_support::OllamaFault fault;
        bool server;
        std::string reason_start;
    };
    // Each row is a different way to fail: no address answers, the server refuses the request, or
    // it returns fewer vectors than texts. All three count as embedding errors.
    const std::vector<Case> cases = {
        {"no server", {}, false, "Ollama embedding service unreachable for candidates=['"},
        {"404", {.status = 404}, true, "Ollama embed rejected input: status=404 body=n/a"},
        {"count", {.drop_one = true}, true, "Ollama returned 2 embeddings for 3 inputs."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ollama_.clear_faults();
        ollama_.inject(OLLAMA_EMBED, c.fault);
        // Built anew for each row, because the previous row left "hashed" both in its record and
        // in the file.
        auto settings = config({c.server ? ollama_.url() : test_support::refused_url()});
        auto service = build_embedding_service(settings);
        const std::vector<Vector> vectors = service->embed_texts({"un", "deux", "trois"});
        ASSERT_EQ(vectors.size(), 3u);
        // The whole list is embedded again by hashing, in the input order, so a caller does not
        // get a mix of 16 and 64 numbers.
        EXPECT_EQ(vectors[1], HashedNgramVectorizer(64).encode("deux"));
        const Json info = service->runtime_info();
        EXPECT_EQ(info["backend"], "hashed");
        EXPECT_EQ(info["model"], "hashed-ngram-local");
        EXPECT_EQ(info["fallback_active"], true);
        // Just the start is compared, since the rest of the first message lists addresses whose
        // port can vary.
        EXPECT_TRUE(info["fallback_reason"].get<std::string>().starts_with(c.reason_start)) << info.dump();
        // Recorded in the settings file: every engine built later uses the hashed vectors alone.
        const LocalSemanticConfig saved = LocalSemanticConfig::load(settings->settings_path);
        EXPECT_EQ(saved.embedding_backend, "hashed");
        EXPECT_EQ(saved.embedding_model, "hashed-ngram-local");
        // The server is healthy again from here, so an unchanged request count proves that the
        // switch is permanent and not a retry at each call.
        ollama_.clear_faults();
        const std::size_t calls = ollama_.count(OLLAMA_EMBED);
        EXPECT_EQ(service->embed_query("quatre").size(), 64u);  // never back to the server
        EXPECT_EQ(ollama_.count(OLLAMA_EMBED), calls);
        // The same settings object now builds the plain hashed service, so the switch also changed
        // the record in memory and not just the file.
        EXPECT_NE(dynamic_cast<HashedEmbeddingService*>(build_embedding_service(settings).get()), nullptr);
    }
}

TEST_F(EmbeddingTest, OtherFailuresPassThroughWithoutSwitching) {
    ollama_.inject(OLLAMA_EMBED, {.not_json = true});
    auto settings = config({ollama_.url()});
    auto service = build_embedding_service(settings);
    EXPECT_TRUE(service->embed_texts({}).empty());  // no request, no switch
    // The probe is delayed until there is something to embed.
    EXPECT_EQ(ollama_.count(OLLAMA_TAGS), 0u);
    EXPECT_THROW(service->embed_texts({"texte"}), JsonParseError);
    // Cleared first so that the next failure can come from the stopped server alone.
    ollama_.clear_faults();
    ollama_.stop();  // after a successful probe a dead server is a transport failure
    EXPECT_THROW(service->embed_texts({"texte"}), HttpTransportError);
    EXPECT_EQ(service->runtime_info()["fallback_active"], false);
    // Neither failure was recorded, so a passing fault does not cost the user the Ollama model.
    EXPECT_EQ(LocalSemanticConfig::load(settings->settings_path).embedding_backend, "ollama");
}

TEST_F(EmbeddingTest, HashedVectors) {
    auto settings = config({});
    HashedEmbeddingService service(settings);
    EXPECT_EQ(service.embed_texts({""}), std::vector<Vector>{Vector(64, 0.0)});
    // The query is cut before encoding: 601 characters give the same vector as the first 500, so
    // the final "b" has no effect.
    EXPECT_EQ(service.embed_query(std::string(600, 'a') + "b"), HashedNgramVectorizer(64).encode(std::string(500, 'a')));
    EXPECT_EQ(service.runtime_info()["backend"], "hashed");
}

TEST(EmbeddingTextsTest, LabelsAndTexts) {
    const std::vector<std::pair<std::string, std::string>> penseurs = {{"", "racine"}, {"  projets ", "projets"}};
    for (const auto& [value, label] : penseurs) EXPECT_EQ(semantic_penseur_label(value), label);
    // An extension gets its missing dot and loses outer spaces, but keeps its case; an empty one
    // is labelled ".txt", as an empty folder is labelled "racine".
    const std::vector<std::pair<std::string, std::string>> hashtags = {{"md", ".md"}, {"", ".txt"}, {" .PY ", ".PY"}};
    for (const auto& [value, label] : hashtags) EXPECT_EQ(semantic_hashtag_label(value), label);

    const LocalSemanticConfig config = LocalSemanticConfig::make({.settings_path = "s", .state_path = "t"});
    FileChunk chunk;
    chunk.penseur = "projets";
    chunk.extension = ".md";
    chunk.filename = "notes.md";
    chunk.folder = "2024";
    chunk.rel_path = "projets/2024/notes.md";
    chunk.start_line = 9;
    chunk.end_line = 19;
    // Blank text still needs something to embed, hence the placeholder below. The context text is
    // built from the other members and does not depend on it.
    chunk.text = "  ";
    const ChunkEmbeddingTexts texts = build_chunk_embedding_texts(chunk, config);
    EXPECT_EQ(texts.vector_text, "(contenu vide)");
    EXPECT_EQ(texts.vector_context,
              "CADRE FILESYSTEM LOCAL\nPenseur : projets\nHashtag : .md\nFichier : notes.md\nDossier : 2024\n"
              "Chemin relatif : projets/2024/notes.md\nLignes : 9-19\n"
              "Ce vecteur decrit le contexte local du fragment de fichier.");

    Strings names;
    // Given in reverse and three too many, so the expected text shows both the sorting and the
    // limit of 12 names: a to l stay, m to o are dropped.
    for (char c = 'o'; c >= 'a'; --c) names.push_back(std::string(1, c) + ".txt");  // 15 names, reversed
    // "md" and ".md" merge into one type, and the empty entry adds no extra one.
    EXPECT_EQ(build_penseur_pool_embedding_source("projets", {"md", ".txt", "", ".md"}, names, config),
              "POOL FILESYSTEM LOCAL\nPenseur : projets\nTypes de fichier : .md, .txt\n"
              "Fichiers examples : a.txt, b.txt, c.txt, d.txt, e.txt, f.txt, g.txt, h.txt, i.txt, j.txt, k.txt, l.txt\n"
              "Ce vecteur represente une zone locale de regroupement par dossier.");
    // With nothing to list, the folders fall back to "racine" and the files to "aucun", so no
    // label is left without a value.
    EXPECT_EQ(build_hashtag_pool_embedding_source(".md", {}, {" ", ""}, config),
              "TRANSVERSALITE FILESYSTEM LOCAL\nHashtag : .md\nPenseurs relies : racine\nFichiers examples : aucun\n"
              "Ce vecteur represente un type de fichier transversal dans plusieurs dossiers.");
}

}  // namespace
}  // namespace morlisse
