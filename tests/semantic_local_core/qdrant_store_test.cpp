#include "morlisse/semantic_local_core/qdrant_store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/openapi_contract.hpp"
#include "support/qdrant_standin.hpp"

namespace morlisse {
namespace {

using test_support::QdrantFlavour;
using test_support::QdrantStandIn;
using Strings = std::vector<std::string>;

// The URLs are candidates: the store goes on to the next when one refuses the connection.
std::shared_ptr<LocalSemanticConfig> settings_for(Strings urls) {
    return std::make_shared<LocalSemanticConfig>(
        LocalSemanticConfig::make({.qdrant_urls = std::move(urls), .settings_path = "s", .state_path = "t"}));
}

// A vector with a single 1, so that two of them have cosine 1 on the same axis and 0 on different
// ones. The axis wraps round: unit(8, 9) equals unit(8, 1).
std::vector<double> unit(std::size_t size, std::size_t axis) {
    std::vector<double> v(size, 0.0);
    v[axis % size] = 1.0;
    return v;
}

FileChunk chunk(const std::string& file_id, std::int64_t index, const std::string& text) {
    FileChunk c;
    c.file_id = file_id;
    c.path = "/docs/" + file_id + ".md";
    c.filename = file_id + ".md";
    c.extension = ".md";
    c.hashtag = ".md";
    c.penseur = "projets";
    c.chunk_index = index;
    c.text = text;
    return c;
}

TEST(SemanticQdrantStoreTest, CollectionIsCreatedRecreatedAndIndexed) {
    QdrantStandIn server;
    LocalSemanticQdrantStore store(settings_for({test_support::refused_url(), server.url()}));
    EXPECT_TRUE(store.ensure_collection(768));
    EXPECT_EQ(store.base_url(), server.url());
    const Json vectors = server.vectors_config("ostrane_local_semantic_v1");
    for (std::string_view name : QDRANT_NAMED_VECTORS) {
        EXPECT_EQ(vectors[std::string(name)]["size"], 768);
        EXPECT_EQ(vectors[std::string(name)]["distance"], "Cosine");
    }
    const Json indexes = server.payload_indexes("ostrane_local_semantic_v1");
    // The loop below indexes PAYLOAD_INDEXES by position, so a longer list has to stop the test
    // here.
    ASSERT_EQ(indexes.size(), PAYLOAD_INDEXES.size());
    std::size_t i = 0;
    for (const auto& [field, schema] : indexes.items()) {
        EXPECT_EQ(field, PAYLOAD_INDEXES[i].field);
        EXPECT_EQ(schema, PAYLOAD_INDEXES[i++].schema);
    }

    store.upsert_points({store.build_chunk_point(chunk("a", 0, "texte"), unit(768, 1), unit(768, 2))});
    EXPECT_FALSE(store.ensure_collection(768));  // same size: kept with its points
    EXPECT_EQ(server.point_count("ostrane_local_semantic_v1"), 1u);
    EXPECT_TRUE(store.ensure_collection(256));  // another size: a new, empty collection
    EXPECT_EQ(server.vectors_config("ostrane_local_semantic_v1")["vector_pool"]["size"], 256);
    EXPECT_EQ(server.point_count("ostrane_local_semantic_v1"), 0u);

    // The size already fits, so only the missing vector names can cause the collection to be made
    // again.
    server.create_collection("ostrane_local_semantic_v1", 256);  // one unnamed vector
    EXPECT_TRUE(store.ensure_collection(256));
    EXPECT_EQ(server.vectors_config("ostrane_local_semantic_v1")["vector_text"]["size"], 256);

    server.inject(test_support::ROUTE_INDEX, {.status = 409});  // an index that exists counts as made
    // False also shows that the refused index did not lead to a new collection.
    EXPECT_FALSE(store.ensure_collection(256));
    server.clear_faults();
    server.inject(test_support::ROUTE_INDEX, {.status = 500});
    EXPECT_THROW(store.ensure_collection(256), HttpStatusError);
    server.clear_faults();
    test_support::expect_qdrant_contract(server);
}

TEST(SemanticQdrantStoreTest, PointsSearchesAndTombstones) {
    // Both kinds of server have to give the same results through the same store calls.
    for (QdrantFlavour flavour : {QdrantFlavour::search_and_query, QdrantFlavour::query_only}) {
        SCOPED_TRACE(flavour == QdrantFlavour::query_only ? "query only" : "search");
        QdrantStandIn server(flavour);
        auto settings = settings_for({server.url()});
        LocalSemanticQdrantStore store(settings);
        EXPECT_TRUE(store.search("content", "vector_text", unit(8, 0), 5).empty());  // no collection yet
        store.ensure_collection(8);
        store.upsert_points({});
        // An empty list sends no request.
        EXPECT_EQ(server.count(test_support::ROUTE_UPSERT), 0u);

        const Json first = store.build_chunk_point(chunk("a", 0, "premier"), unit(8, 1), unit(8, 2));
        // The id stays the same when text and vectors differ, so indexing a chunk again replaces
        // its point instead of adding one.
        EXPECT_EQ(first["id"], store.build_chunk_point(chunk("a", 0, "autre"), unit(8, 3), unit(8, 3))["id"]);
        EXPECT_EQ(first["payload"]["text"], "premier");
        EXPECT_EQ(first["payload"].size(), 23u);
        store.upsert_points({first, store.build_chunk_point(chunk("b", 0, "second"), unit(8, 2), unit(8, 1)),
                             store.build_penseur_pool_point("a", {"md", ".md", "md"}, 2, 3, 1.5, unit(8, 4)),
                             store.build_penseur_pool_point("b", {}, 1, 1, 1.5, unit(8, 4)),
                             store.build_penseur_pool_point("c", {}, 1, 1, 1.5, unit(8, 4)),
                             store.build_hashtag_pool_point(".md", {"b", "a"}, 1, 1, 1.5, unit(8, 5))});

        // Chunk a was built with axis 1 as its text vector and scores 1; chunk b has axis 2,
        // scores 0 and is still returned, after it. Pool points are left out by kind.
        const std::vector<Json> hits = store.search("content", "vector_text", unit(8, 1), 5);
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[0]["payload"]["path"], "/docs/a.md");
        const std::vector<Json> filtered =
            store.search("content", "vector_text", unit(8, 1), 5, {match_condition("file_id", "b")});
        ASSERT_EQ(filtered.size(), 1u);
        EXPECT_EQ(filtered[0]["payload"]["file_id"], "b");
        EXPECT_EQ(store.search("penseur_pool", "vector_pool", unit(8, 4), 10).size(), 3u);

        // The lists name the pools to keep, and a repeated name does no harm: penseur c and the
        // .md hashtag pool go, the latter because its list is empty.
        store.sync_pool_tombstones({"a", "b", "a"}, {});
        std::vector<std::string> pools;
        for (const Json& point : server.points("ostrane_local_semantic_v1")) {
            if (point["payload"]["kind"] != "content") pools.push_back(point["payload"]["penseur"]);
        }
        EXPECT_EQ(pools, (Strings{"a", "b"}));
        store.delete_file_points("a");
        // Two chunks and two pools were left; only the chunk of file a goes, and the penseur pool
        // of the same name stays.
        EXPECT_EQ(server.point_count("ostrane_local_semantic_v1"), 3u);
        test_support::expect_qdrant_contract(server);
    }
}

TEST(SemanticQdrantStoreTest, NoServerAnswering) {
    const std::string dead = test_support::refused_url();
    LocalSemanticQdrantStore store(settings_for({dead}));
    try {
        store.ensure_collection(8);
        ADD_FAILURE() << "no error";
    } catch (const LocalSemanticQdrantError& error) {
        EXPECT_EQ(std::string(error.what()), "Qdrant service unreachable for candidates=['" + dead + "']");
    }
}

}  // namespace
}  // namespace morlisse
