/*
 * Checks how a lexicon and its learning files become vector collection points, and how those
 * points are exported to disk. Two table-driven tests pin the text helpers, rough syllables and
 * error variants, whose results turn up again inside the point payloads. The fixture tests put
 * input files in a folder, build a small lexicon on it, run one builder and compare ids, payloads
 * and vectors. Order is part of what is checked: of points, of JSON keys, and of variants, since a
 * cap cuts them by position.
 */
#include "morlisse/vector_hints/dictionary_builder.hpp"
#include "morlisse/vector_hints/detail/dictionary_steps.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learned_file_ops.hpp"
#include "morlisse/lexicon/word_frequency.hpp"
#include "support/learned_store_fixture.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;

// A piece closes after a run of plain vowels: maison is cut after ai and after o, and the single n
// left over is dropped. A lone opening vowel does not stand by itself, so ordinateur starts with
// ordi. The apostrophe vanishes, capitals are lowered, été has no plain vowel and comes back
// whole, and digits or an empty word give an empty list.
TEST(RoughSyllables, CutAtVowelBoundaries) {
    const struct {
        const char* word;
        std::vector<std::string> syllables;
    } cases[] = {
        {"maison", {"mai", "so"}},
        {"ordinateur", {"ordi", "na", "teu"}},
        {"bonjour", {"bo", "njou"}},
        {"école", {"éco", "le"}},
        {"télévision", {"télévi", "sio"}},  // accented vowels split nothing
        {"aujourd'hui", {"au", "jou", "rdhui"}},
        {"été", {"été"}},
        {"a", {"a"}},
        {"papa", {"pa", "pa"}},
        {"Maison", {"mai", "so"}},
        {"12", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(rough_syllables(c.word), c.syllables) << c.word;
}

TEST(ErrorVariants, EachMakerInItsOrder) {
    using namespace dictionary_detail;
    using Maker = std::vector<std::string> (*)(std::string_view);
    // Omissions leave the first and last letters in place: maison loses a, i, s and o in turn.
    // Swaps exchange neighbours at the first three positions, so the last two pairs of maison give
    // nothing. Keyboard slips give two neighbours per letter and pass over the apostrophe, which
    // is why l'a has four results.
    const struct {
        const char* word;
        Maker maker;
        std::vector<std::string> variants;
    } cases[] = {
        {"maison", omission_variants, {"mison", "mason", "maion", "maisn"}},
        {"Maison", swap_variants, {"amison", "miason", "masion"}},
        {"chat", omission_variants, {"cat", "cht", "cat", "cht"}},  // four letters: the positions repeat
        {"chat", swap_variants, {"hcat", "caht", "chta"}},
        {"chat", keyboard_substitutions, {"xhat", "dhat", "cgat", "cuat", "chqt", "chzt", "char", "chay"}},
        {"les", omission_variants, {}},
        {"l'a", swap_variants, {"'la", "la'"}},
        {"l'a", keyboard_substitutions, {"k'a", "o'a", "l'q", "l'z"}},
        {"l'a", apostrophe_drop_variants, {"la"}},
        {"L’Été", apostrophe_drop_variants, {"lété"}},  // accents kept, apostrophe made straight first
        {"maison", apostrophe_drop_variants, {}},
        {"été", keyboard_substitutions, {"zte", "rte", "ere", "eye", "etz", "etr"}},  // on the accent-free key
    };
    for (const auto& c : cases) EXPECT_EQ(c.maker(c.word), c.variants) << c.word;
}

// A lexicon of a few words with known frequencies, and its learning files, in a throw-away folder.
class BuilderTest : public ::testing::Test {
protected:
    // Builds the store on the test's folder; side files such as quoted_entities.json are written
    // there before this call.
    std::shared_ptr<LexiconStore> lexicon_of(std::vector<FrequencyEntry> words) {
        return LexiconStore::build(test_support::fixture_config(folder.path()),
                                   WordFrequencyList::from_entries(std::move(words)));
    }
    DictionarySource source_of(std::shared_ptr<LexiconStore> lexicon) {
        return {std::move(lexicon), folder.path() / "learned_corrections.json"};
    }
    // Picks one string member from the points of one type and keeps their order, so comparing with
    // a literal list checks content and sorting together. Points of that type must hold the member
    // as a string.
    static std::vector<std::string> texts(const std::vector<CollectionPoint>& points, std::string_view type,
                                          std::string_view member) {
        std::vector<std::string> out;
        for (const CollectionPoint& point : points) {
            if (point.payload["type"] == type) out.push_back(point.payload[std::string(member)].get<std::string>());
        }
        return out;
    }

    test_support::TempFolder folder;
};

TEST_F(BuilderTest, ValidLexiconPoints) {
    // Ostrane stands first in the file but has the smaller count, so the entity check can tell
    // sorting by count from file order.
    write_file_atomic(folder.path() / "quoted_entities.json", R"({"Ostrane": {"count": 3}, "Kerlouan": {"count": 5}})");
    const auto lexicon = lexicon_of({{"été", 6.0}, {"maison", 5.5}, {"maisons", 4.25}, {"papa", 4.0}});
    DictionaryBuildConfig config;
    config.collection_prefix = "demo";
    const std::vector<CollectionPoint> points = build_lexicon_points(source_of(lexicon), config);

    // One numbering runs from 1 across words, entities, prefixes and syllables, without restarting
    // at a new type.
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].id, i + 1);
    // Comparing the compact text also fixes the key order and the form 6.0 for a whole number. The
    // prefix demo is joined with an underscore in the physical name and left out of the logical
    // one.
    EXPECT_EQ(dump_json_compact(points[0].payload),
              R"({"collection_logical":"lexique_valide","collection":"demo_lexique_valide","type":"word",)"
              R"("surface":"été","normalized":"ete","zipf":6.0,"lang":"fr"})");
    // The vector comes from the accented surface, not from the normalized ete.
    EXPECT_EQ(points[0].vector, HashedNgramVectorizer().encode_sparse("été"));
    EXPECT_EQ(texts(points, "word", "surface"), (std::vector<std::string>{"été", "maison", "maisons", "papa"}));
    // Entities by count, then prefixes longest first and by their best frequency, then syllables by count.
    EXPECT_EQ(texts(points, "entity", "surface"), (std::vector<std::string>{"kerlouan", "ostrane"}));
    // Prefixes are accent-free and two to six letters long here: papa and ete appear whole, while
    // the seven-letter maisons adds nothing longer than maison. Among those of three letters, ete
    // (6.0) precedes mai (5.5) and pap (4.0).
    EXPECT_EQ(texts(points, "prefix", "surface"),
              (std::vector<std::string>{"maison", "maiso", "mais", "papa", "ete", "mai", "pap", "et", "ma", "pa"}));
    // Counts are 2 for mai, so and pa, and 1 for été and ns. The pa of papa counts twice within
    // one word. Maisons leaves the two-letter ending ns, which is kept, whereas the single n of
    // maison is not.
    EXPECT_EQ(texts(points, "syllable", "surface"), (std::vector<std::string>{"mai", "so", "pa", "été", "ns"}));
    const CollectionPoint& syllable = points.back();
    EXPECT_EQ(dump_json_compact(syllable.payload),
              R"({"collection_logical":"lexique_valide","collection":"demo_lexique_valide","type":"syllable",)"
              R"("surface":"ns","normalized":"ns","count":1,"zipf":4.25,"lang":"fr"})");
    for (const CollectionPoint& point : points) {
        if (point.payload["type"] == "syllable" && point.payload["surface"] == "pa") {
            EXPECT_EQ(point.payload["count"], 2);
        }
        if (point.payload["type"] == "entity" && point.payload["surface"] == "ostrane") {
            EXPECT_EQ(point.payload["count"], 3.0);
            EXPECT_EQ(point.payload["zipf"], round_half_even(lexicon->zipf("ostrane"), 4));
        }
    }
}

TEST_F(BuilderTest, ProbableErrorPoints) {
    // "masion" is a word: the swap that makes it is no error, but it counts against the cap.
    const auto lexicon = lexicon_of({{"maison", 5.5}, {"c'est", 6.5}, {"les", 7.0}, {"masion", 1.0}});
    const std::vector<CollectionPoint> points = build_error_points(source_of(lexicon), DictionaryBuildConfig{});
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].id, i + 1);

    // Four omissions, three swaps and the first keyboard slip, naison, make the eight. The swap
    // masion takes the seventh place but gives no point, so seven forms remain.
    std::vector<std::string> maison_errors;
    for (const CollectionPoint& point : points) {
        if (point.payload["type"] == "generated_error" && point.payload["correction"] == "maison") {
            maison_errors.push_back(point.payload["typed_form"].get<std::string>());
        }
        // Three-letter words without apostrophe give nothing.
        EXPECT_NE(point.payload.value("correction", ""), "les");
    }
    // Eight variants considered (the real word among them), the ninth (jaison) is past the cap.
    EXPECT_EQ(maison_errors,
              (std::vector<std::string>{"mison", "mason", "maion", "maisn", "amison", "miason", "naison"}));
    // Although les is more frequent (7.0), it gives no variant, so c'est at 6.5 opens the list.
    // Its first omission removes the second character, the apostrophe, and is therefore labelled
    // omission.
    EXPECT_EQ(dump_json_compact(points[0].payload),
              R"({"collection_logical":"erreurs_probables","collection":"erreurs_probables","type":"generated_error",)"
              R"("typed_form":"cest","normalized":"cest","correction":"c'est","error_type":"omission",)"
              R"("count":1,"weight":6.5,"zipf":6.5,"ambiguous_real_word":false,"lang":"fr"})");

    // Fragments come last, and none of them is a 3-gram of a word.
    const std::vector<std::string> fragments = texts(points, "invalid_fragment", "fragment");
    EXPECT_FALSE(fragments.empty());
    for (const std::string& fragment : fragments) {
        EXPECT_FALSE(lexicon->trigram_scores.contains(std::string_view(fragment))) << fragment;
    }
    EXPECT_EQ(points.back().payload["type"], "invalid_fragment");
    EXPECT_EQ(points.back().payload.size(), 7U);  // collection_logical, collection, type, fragment, count, zipf, lang
}

TEST_F(BuilderTest, DroppedApostrophesStayEvenAsRealWords) {
    // The bare form aujourdhui is itself a word here. A swap that hits a real word is left out,
    // but a dropped apostrophe is kept and flagged as ambiguous.
    const auto lexicon = lexicon_of({{"aujourd'hui", 5.0}, {"aujourdhui", 1.0}});
    DictionaryBuildConfig config;
    config.max_error_variants_per_word = 100;  // the default cap ends the word before its apostrophe is dropped
    const std::vector<CollectionPoint> points = build_error_points(source_of(lexicon), config);
    const CollectionPoint* dropped = nullptr;
    for (const CollectionPoint& point : points) {
        if (point.payload.value("error_type", "") == "drop_apostrophe") dropped = &point;
    }
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->payload["typed_form"], "aujourdhui");
    EXPECT_EQ(dropped->payload["correction"], "aujourd'hui");
    EXPECT_EQ(dropped->payload["ambiguous_real_word"], true);
}

TEST_F(BuilderTest, LearnedPointsComeFromTheFilesAsTheyAre) {
    const fs::path path = folder.path() / "learned_corrections.json";
    {
        // The inner block destroys the store before its files are read. The pairs are observed as
        // maison, merci, maisons; the points later come out grouped by typed form.
        LearnedCorrectionStore store(path);
        store.observe("maisno", "maison", 1.0, 1000);
        store.observe("merssi", "merci", 1.0, 2000);
        store.observe("maisno", "maisons", 1.0, 3000);
    }
    // Opened with read-only file operations, because the journal must still be pending when the
    // builder runs.
    const std::string journal =
        *read_file_bytes(LearnedCorrectionStore(path, read_only_learned_file_ops()).journal_path());
    DictionaryBuildConfig config;
    config.vector_size = 64;
    const std::vector<CollectionPoint> points = build_learned_points(source_of(test_support::fixture_lexicon()), config);
    ASSERT_EQ(points.size(), 3U);
    EXPECT_EQ(points[0].id, 1U);
    EXPECT_EQ(points[0].payload["typed_form"], "maisno");
    EXPECT_EQ(points[1].payload["correction"], "maisons");
    EXPECT_EQ(points[2].payload["typed_form"], "merssi");
    EXPECT_EQ(points[2].vector, HashedNgramVectorizer(64).encode_sparse("merssi"));
    EXPECT_EQ(points[2].payload["last_seen_ms"], 2000);
    // The pending journal was read, not folded into the snapshot.
    EXPECT_EQ(*read_file_bytes(folder.path() / "learned_corrections.journal.jsonl"), journal);
}

TEST_F(BuilderTest, ExportFilesAndManifest) {
    {
        LearnedCorrectionStore store(folder.path() / "learned_corrections.json");
        store.observe("maisno", "maison", 1.0, 1000);
    }
    const auto lexicon = lexicon_of({{"maison", 5.5}, {"été", 6.0}});
    DictionaryBuildConfig config;
    // The blanks are trimmed for collection names (demo_lexique_valide), while the manifest
    // repeats the prefix as given.
    config.collection_prefix = " demo ";
    config.vector_size = 8;
    config.out_dir = (folder.path() / "export" / "qdrant").string();
    const auto points = build_all_exports(source_of(lexicon), config);
    ASSERT_EQ(points.size(), 3U);

    const fs::path out(config.out_dir);
    const std::string learned = *read_file_bytes(out / "correctifs_appris.jsonl");
    // The expected text is rebuilt by hand from the dense vector: a comma and a blank between
    // numbers, 0.0 for zeros, format_real for the rest.
    const std::vector<double> vector = HashedNgramVectorizer(8).encode("maisno");
    std::string expected_vector = "[";
    for (std::size_t i = 0; i < vector.size(); ++i) {
        expected_vector += (i > 0 ? ", " : "") + (vector[i] == 0.0 ? std::string("0.0") : format_real(vector[i]));
    }
    expected_vector += "]";
    const Json& payload = points.at("correctifs_appris")[0].payload;
    // One learned pair gives one line, so the whole file can be compared, final line break
    // included.
    EXPECT_EQ(learned,
              R"({"id": 1, "vector": )" + expected_vector + R"(, "payload": )" + dump_json_line(payload) + "}\n");
    EXPECT_TRUE(learned.find(R"("payload": {"collection_logical": "correctifs_appris", "collection": )"
                             R"("demo_correctifs_appris", "type": "learned_mapping", "typed_form": "maisno", )") !=
                std::string::npos);
    const std::string lexicon_file = *read_file_bytes(out / "lexique_valide.jsonl");
    EXPECT_EQ(std::count(lexicon_file.begin(), lexicon_file.end(), '\n'),
              static_cast<long>(points.at("lexique_valide").size()));
    EXPECT_NE(lexicon_file.find(R"("surface": "été")"), std::string::npos);  // non-ASCII as it is

    const std::string manifest_text = *read_file_bytes(out / "manifest.json");
    EXPECT_NE(manifest_text.back(), '\n');
    const Json manifest = parse_json(manifest_text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : manifest.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"vector_size", "distance", "collection_prefix", "collections", "files",
                                              "recommended_collections", "build_config"}));
    EXPECT_EQ(manifest["collection_prefix"], " demo ");
    EXPECT_EQ(manifest["collections"]["demo_correctifs_appris"], 1);
    // Alphabetical order would put demo_correctifs_appris first, so this check also fixes the
    // order of the collections.
    EXPECT_EQ(manifest["collections"].begin().key(), "demo_lexique_valide");
    // canonical needs an existing file and gives the absolute path with links resolved, the form
    // the manifest must hold.
    EXPECT_EQ(manifest["files"]["demo_erreurs_probables"], fs::canonical(out / "erreurs_probables.jsonl").string());
    EXPECT_EQ(
        manifest["recommended_collections"]["demo_lexique_valide"],
        parse_json(
            R"({"vectors": {"size": 8, "distance": "Cosine"}, "payload_indexes": ["type", "normalized", "lang"]})"));
    EXPECT_EQ(manifest["build_config"]["out_dir"], config.out_dir);
    EXPECT_EQ(manifest["build_config"].size(), 9U);
}

TEST_F(BuilderTest, EmptySourcesGiveEmptyFiles) {
    DictionaryBuildConfig config;
    config.out_dir = (folder.path() / "out").string();
    const auto points = build_all_exports(source_of(lexicon_of({})), config);
    for (const auto& [logical, list] : points) {
        EXPECT_TRUE(list.empty()) << logical;
        // A missing file would compare unequal to the empty text, so the file has to exist with
        // zero bytes.
        EXPECT_EQ(read_file_bytes(fs::path(config.out_dir) / (logical + ".jsonl")), "") << logical;
    }
}

}  // namespace
}  // namespace morlisse
