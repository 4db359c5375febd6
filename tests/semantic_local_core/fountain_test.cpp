#include "morlisse/semantic_local_core/fountain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/data_dir_sandbox.hpp"
#include "support/pdf_writer.hpp"
#include "support/qdrant_standin.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::QdrantStandIn;
using test_support::write_test_file;

constexpr const char* COLLECTION = "ostrane_local_semantic_v1";

// A tree under <sandbox>/racine, hashed embeddings and the stand-in server, assembled as an engine does.
class FountainTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so build can already use root_ and the URL of
    // server_.
    FountainTest() { build(64); }

    void build(std::int64_t vector_size) {
        // The fountain is made from the objects behind the other pointers, so it goes before they
        // are replaced and is made again last.
        fountain_.reset();
        auto config = std::make_shared<LocalSemanticConfig>(LocalSemanticConfig::make(
            {.roots = std::vector<std::string>{root_.string()}, .embedding_backend = "hashed",
             .hashed_vector_size = vector_size, .qdrant_urls = std::vector<std::string>{server_.url()},
             .settings_path = (sandbox_.root() / "settings.json").string(),
             .state_path = (sandbox_.root() / "state.json").string()}));
        config_ = config;
        adapter_ = std::make_unique<FilesystemSourceAdapter>(config);
        state_ = std::make_unique<IndexedStateStore>(config);
        embedding_ = build_embedding_service(config);
        store_ = std::make_unique<LocalSemanticQdrantStore>(config);
        fountain_ = std::make_unique<FilesystemSemanticFountain>(config, *adapter_, *state_, *embedding_, *store_);
    }

    fs::path file(const std::string& rel, const std::string& content) {
        write_test_file(root_ / rel, content);
        return root_ / rel;
    }

    // Gives the field values of the points of one kind, in the order the server lists them; a
    // caller comparing whole lists sorts first.
    std::vector<std::string> pool_names(const std::string& kind, const std::string& field) {
        std::vector<std::string> names;
        for (const Json& point : server_.points(COLLECTION)) {
            if (point["payload"]["kind"] == kind) names.push_back(point["payload"][field]);
        }
        return names;
    }

    DataDirSandbox sandbox_;
    // Initialised from sandbox_, so it has to stay declared after it.
    fs::path root_ = sandbox_.root() / "racine";
    QdrantStandIn server_;
    std::shared_ptr<LocalSemanticConfig> config_;
    std::unique_ptr<FilesystemSourceAdapter> adapter_;
    std::unique_ptr<IndexedStateStore> state_;
    std::unique_ptr<EmbeddingService> embedding_;
    std::unique_ptr<LocalSemanticQdrantStore> store_;
    // Declared last, hence destroyed first, while the parts it was given still exist.
    std::unique_ptr<FilesystemSemanticFountain> fountain_;
};

TEST_F(FountainTest, BatchesIndexNewFilesThenRemovedOnes) {
    // Even numbers go to p0 and odd ones to p1, ten files each; the folder directly under the root
    // comes back as the penseur.
    for (int i = 0; i < 20; ++i) file("p" + std::to_string(i % 2) + "/note" + std::to_string(i) + ".txt", "texte numéro " + std::to_string(i));
    std::vector<std::int64_t> remaining;
    for (int turn = 0; turn < 3; ++turn) {
        const Json batch = fountain_->run_batch(8);
        remaining.push_back(batch["remaining"].get<std::int64_t>());
        if (turn == 0) {
            EXPECT_EQ(batch["processed"], 8);
            EXPECT_EQ(batch["upserted"], 8);
            EXPECT_EQ(batch["rebuilt_pools"], 2);  // the first eight files in walk order: one penseur, one extension
            EXPECT_EQ(batch["file_samples"].size(), 3u);
            EXPECT_EQ(batch["embedding"]["backend"], "hashed");
        }
    }
    EXPECT_EQ(remaining, (std::vector<std::int64_t>{12, 4, 0}));
    EXPECT_EQ(server_.point_count(COLLECTION), 23u);  // 20 chunks and 3 pools

    // Removes note1, note3 and note5, which leaves p1 with seven files and so with its pool.
    for (int i = 0; i < 3; ++i) fs::remove(root_ / ("p1/note" + std::to_string(2 * i + 1) + ".txt"));
    for (int i = 0; i < 10; ++i) file("p2/nouveau" + std::to_string(i) + ".md", "nouveau texte");
    const Json batch = fountain_->run_batch(8);
    // Deletes and upserts share the batch of 8: three deletes leave room for five of the ten new
    // files, and the other five remain.
    EXPECT_EQ(batch["deleted"], 3);
    EXPECT_EQ(batch["upserted"], 5);
    EXPECT_EQ(batch["remaining"], 5);

    // The last files of a penseur go: so does its pool point.
    for (int i = 0; i < 20; i += 2) fs::remove(root_ / ("p0/note" + std::to_string(i) + ".txt"));
    // Fifteen changes are waiting, ten deletes from p0 and five upserts in p2, and one turn takes
    // them all.
    const Json totals = fountain_->run_full(0, 50);
    EXPECT_EQ(totals["turns"], 1);
    EXPECT_EQ(totals["remaining"], 0);
    auto penseurs = pool_names("penseur_pool", "penseur");
    std::sort(penseurs.begin(), penseurs.end());
    EXPECT_EQ(penseurs, (std::vector<std::string>{"p1", "p2"}));

    // Nothing pending: no pool rebuilt, no state written.
    const auto written = fs::last_write_time(state_->path());
    const Json idle = fountain_->run_batch();
    EXPECT_EQ(idle["processed"], 0);
    EXPECT_EQ(idle["rebuilt_pools"], 0);
    EXPECT_EQ(fs::last_write_time(state_->path()), written);
    // The turn that finds nothing to do still counts as one.
    EXPECT_EQ(fountain_->run_full()["turns"], 1);
}

TEST_F(FountainTest, UnreadableFilesAreBlockedUntilTheyChange) {
    file("a/bon.txt", "un texte lisible");
    file("a/blanc.txt", "\n\n   \n");
    file("a/abime.pdf", "%PDF-1.4\nrien\n");
    file("a/rapport.pdf", test_support::make_text_pdf({{"Rapport annuel"}}));
    const Json totals = fountain_->run_full();
    EXPECT_EQ(totals["upserted"], 2);
    EXPECT_EQ(totals["skipped"], 2);
    EXPECT_EQ(state_->get((root_ / "a/blanc.txt").string())->error_reason, "empty_or_unreadable");
    EXPECT_EQ(state_->get((root_ / "a/blanc.txt").string())->chunk_count, 0);
    EXPECT_EQ(state_->get((root_ / "a/abime.pdf").string())->error_reason, "chunk_error:PdfError");

    const FountainPlan plan = fountain_->plan();
    // Blocked files keep a record, so an unchanged one is not planned again; their bytes count as
    // done, which brings the ratio to 1.0 with two of four files indexed.
    EXPECT_EQ(plan.pending_total(), 0);
    EXPECT_GT(plan.blocked_bytes, 0);
    EXPECT_DOUBLE_EQ(plan.indexed_ratio(), 1.0);

    // A new modification time alone plans the file again.
    const fs::path good = root_ / "a/bon.txt";
    fs::last_write_time(good, fs::last_write_time(good) + std::chrono::seconds(5));
    EXPECT_EQ(fountain_->plan().pending_upserts.size(), 1u);

    // The state file lists its records by path.
    state_->save();
    const Json saved = parse_json(test_support::read_test_file(state_->path()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : saved["files"].items()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Pins the number of fields in a saved record, so adding or dropping one shows up here.
    EXPECT_EQ(saved["files"].begin().value().size(), 18u);
}

TEST_F(FountainTest, ANewVectorSizeIndexesEveryFileAgain) {
    file("a/un.txt", "premier texte");
    file("a/deux.txt", "second texte");
    fountain_->run_full();
    EXPECT_EQ(server_.vectors_config(COLLECTION)["vector_text"]["size"], 64);

    // The new engine finds the collection of size 64 and the state of the first run still in
    // place.
    build(128);  // the embeddings now have another size, and a file changed
    file("a/trois.txt", "troisième texte");
    fountain_->run_full();
    EXPECT_EQ(server_.vectors_config(COLLECTION)["vector_text"]["size"], 128);
    std::size_t chunks = 0;
    for (const Json& point : server_.points(COLLECTION)) chunks += point["payload"]["kind"] == "content" ? 1 : 0;
    EXPECT_EQ(chunks, 3u);  // the two older files were indexed again into the new collection
    EXPECT_EQ(fountain_->plan().pending_total(), 0);
}

}  // namespace
}  // namespace morlisse
