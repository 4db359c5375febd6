/*
 * Exercises a Qdrant client that turns a typed token into correction hints, from its settings up
 * to its caches. The settings tests change environment variables and read back the parsed result.
 * The scoring tests feed hand-built JSON hits to free functions that fill a QdrantHints, so they
 * need neither a server nor a fixture. The client tests mostly run the real gating, probing and
 * caching logic on top of FakeQdrant, which replaces the transport calls and the clock; time moves
 * when a test changes its now field. One test uses the real transport against a URL that refuses
 * connections.
 */
#include "morlisse/vector_hints/qdrant_runtime.hpp"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/text/text.hpp"
#include "support/qdrant_standin.hpp"
#include "support/scoped_env.hpp"

namespace morlisse {
namespace {

using test_support::ScopedEnv;

// A variable that the client reads but that is absent from this list would leak from the
// developer's shell into the tests. The collection prefix matters even to tests that pass their
// own settings, since it changes the collection names they compare.
const char* const SETTING_VARIABLES[] = {
    "CAMBORIN_QDRANT_RUNTIME",    "CAMBORIN_QDRANT_AUTO_BOOTSTRAP", "APPIMAGE",
    "APPDIR",                     "QDRANT_TIMEOUT_S",               "QDRANT_QUERY_LIMIT",
    "QDRANT_RETRY_AFTER_MS",      "QDRANT_HINT_CACHE_MS",           "QDRANT_MIN_TOKEN_LEN",
    "QDRANT_SYNC_TIMEOUT_S",      "QDRANT_SYNC_BATCH_SIZE",         "QDRANT_BOOTSTRAP_TIMEOUT_S",
    "QDRANT_BOOTSTRAP_BATCH_SIZE", "QDRANT_URL",                    "QDRANT_FALLBACK_URL",
    "CAMBORIN_QDRANT_COLLECTION_PREFIX",
};

// Every test starts from an environment without any of the client's variables.
class QdrantTest : public ::testing::Test {
protected:
    // Runs before each test body, so a test may set just the variables it is about. Unsetting is
    // not the same as setting to an empty text: an empty QDRANT_TIMEOUT_S is an error, an unset
    // one gives the default.
    void SetUp() override {
        for (const char* name : SETTING_VARIABLES) env.unset(name);
    }
    // gtest builds a new fixture object for each test, so this member lives for one test. Loops
    // that try several values use a ScopedEnv of their own inside the body instead.
    ScopedEnv env;
};

// ---- Settings -------------------------------------------------------------------------------------------------------

using QdrantSettingsTest = QdrantTest;

// The client tests further down count on the same figures through a default-constructed
// QdrantSettings: five letters at the gate, a limit of 8, 5000 ms between probes and 15000 ms for
// cached hints.
TEST_F(QdrantSettingsTest, DefaultsWithNothingSet) {
    const QdrantSettings s = qdrant_settings_from_environment();
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.auto_bootstrap);
    EXPECT_EQ(s.timeout_s, 0.08);
    EXPECT_EQ(s.query_limit, 8);
    EXPECT_EQ(s.retry_after_ms, 5000);
    EXPECT_EQ(s.cache_ttl_ms, 15000);
    EXPECT_EQ(s.min_token_len, 5);
    EXPECT_EQ(s.sync_timeout_s, 8.0);
    EXPECT_EQ(s.sync_batch_size, 128);
    EXPECT_EQ(s.bootstrap_timeout_s, 30.0);
    EXPECT_EQ(s.bootstrap_batch_size, 128);
    // No second server unless one is named: the same server under another name would be probed twice.
    EXPECT_EQ(s.base_urls, (std::vector<std::string>{"http://127.0.0.1:6333"}));
}

// The values also pin the accepted number syntax: surrounding blanks are ignored, a real may carry
// an exponent, and an integer may group its digits with underscores, so "1_000" reads as 1000.
TEST_F(QdrantSettingsTest, EachVariableIsRead) {
    const struct {
        const char* name;
        const char* value;
        std::function<bool(const QdrantSettings&)> holds;
    } cases[] = {
        {"QDRANT_TIMEOUT_S", " 0.25 ", [](const auto& s) { return s.timeout_s == 0.25; }},
        {"QDRANT_TIMEOUT_S", "1e-1", [](const auto& s) { return s.timeout_s == 0.1; }},
        {"QDRANT_QUERY_LIMIT", "12", [](const auto& s) { return s.query_limit == 12; }},
        {"QDRANT_RETRY_AFTER_MS", "250", [](const auto& s) { return s.retry_after_ms == 250; }},
        {"QDRANT_HINT_CACHE_MS", "1_000", [](const auto& s) { return s.cache_ttl_ms == 1000; }},
        {"QDRANT_MIN_TOKEN_LEN", "3", [](const auto& s) { return s.min_token_len == 3; }},
        {"QDRANT_SYNC_TIMEOUT_S", "2", [](const auto& s) { return s.sync_timeout_s == 2.0; }},
        // The bootstrap batch size follows the sync batch size unless set itself.
        {"QDRANT_SYNC_BATCH_SIZE", "64",
         [](const auto& s) { return s.sync_batch_size == 64 && s.bootstrap_batch_size == 64; }},
        {"QDRANT_BOOTSTRAP_TIMEOUT_S", "45.5", [](const auto& s) { return s.bootstrap_timeout_s == 45.5; }},
        {"QDRANT_BOOTSTRAP_BATCH_SIZE", "500",
         [](const auto& s) { return s.bootstrap_batch_size == 500 && s.sync_batch_size == 128; }},
    };
    // The ScopedEnv has to be local to the iteration, as its destructor takes the variable back.
    // If QDRANT_SYNC_BATCH_SIZE=64 outlived its case, the last case, which expects the sync size
    // to be 128 again, would fail.
    for (const auto& c : cases) {
        ScopedEnv local;
        local.set(c.name, c.value);
        EXPECT_TRUE(c.holds(qdrant_settings_from_environment())) << c.name << "=" << c.value;
    }
}

// Integers are parsed more strictly than reals: "8.0", "1e2" and "0x10" are refused although they
// denote whole numbers. A variable that is set to an empty or blank text throws too, rather than
// falling back to the default. Zero is outside the range of the timeout and of the sync batch
// size.
TEST_F(QdrantSettingsTest, MalformedNumbersAreInvalidArguments) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"QDRANT_TIMEOUT_S", "abc"},        {"QDRANT_TIMEOUT_S", ""},
        {"QDRANT_TIMEOUT_S", "0,08"},       // a decimal comma is not a number, whatever the locale
        {"QDRANT_TIMEOUT_S", "nan"},        {"QDRANT_TIMEOUT_S", "inf"},
        {"QDRANT_TIMEOUT_S", "0"},          {"QDRANT_TIMEOUT_S", "-1"},
        {"QDRANT_QUERY_LIMIT", "8.0"},      {"QDRANT_QUERY_LIMIT", "huit"},
        {"QDRANT_RETRY_AFTER_MS", "5s"},    {"QDRANT_HINT_CACHE_MS", "0x10"},
        {"QDRANT_MIN_TOKEN_LEN", " "},      {"QDRANT_SYNC_TIMEOUT_S", "8 s"},
        {"QDRANT_SYNC_BATCH_SIZE", "1e2"},  {"QDRANT_SYNC_BATCH_SIZE", "0"},
        {"QDRANT_BOOTSTRAP_TIMEOUT_S", "trente"},
        {"QDRANT_BOOTSTRAP_BATCH_SIZE", "-5"},
    };
    for (const auto& c : cases) {
        ScopedEnv local;
        local.set(c.name, c.value);
        EXPECT_THROW(qdrant_settings_from_environment(), std::invalid_argument) << c.name << "=" << c.value;
        // The engine that builds the client cannot be built either.
        EXPECT_THROW(QdrantRuntime(), std::invalid_argument) << c.name << "=" << c.value;
    }
    // A malformed number fails even when the client is switched off.
    env.set("CAMBORIN_QDRANT_RUNTIME", "0");
    // Parsing comes before the switch is honoured, so this value throws although the client would
    // not use the limit. Both variables are set on the fixture's env because they must be in force
    // together.
    env.set("QDRANT_QUERY_LIMIT", "beaucoup");
    EXPECT_THROW(QdrantRuntime(), std::invalid_argument);
}

// The value is compared without regard to case but is not trimmed, so " false" with its leading
// blank leaves the client on. "off" and the empty text do not count as a refusal here either,
// unlike in the bootstrap switch tested next.
TEST_F(QdrantSettingsTest, RuntimeSwitch) {
    const struct {
        std::optional<std::string> value;
        bool enabled;
    } cases[] = {
        {std::nullopt, true}, {"1", true},     {"0", false},  {"no", false},     {"NO", false},
        {"false", false},     {"False", false}, {" false", true}, {"off", true}, {"", true},
    };
    for (const auto& c : cases) {
        ScopedEnv local;
        // Passing std::nullopt stands for an unset variable, which is a different case from the
        // empty text.
        local.set("CAMBORIN_QDRANT_RUNTIME", c.value);
        EXPECT_EQ(qdrant_settings_from_environment().enabled, c.enabled) << c.value.value_or("<unset>");
    }
}

// An explicit value wins over the AppImage variables: " Off " gives false even with APPIMAGE set.
// This value is trimmed, and blank counts as off, so a variable that is set but empty also
// overrides APPIMAGE. With the variable unset, a non-empty APPIMAGE or APPDIR turns bootstrapping
// on.
TEST_F(QdrantSettingsTest, AutoBootstrapSwitch) {
    const struct {
        std::optional<std::string> value;
        std::optional<std::string> appimage;
        std::optional<std::string> appdir;
        bool on;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false},
        {std::nullopt, "/tmp/Ostrane.AppImage", std::nullopt, true},
        {std::nullopt, std::nullopt, "/tmp/.mount", true},
        {std::nullopt, "", "", false},
        {"1", std::nullopt, std::nullopt, true},
        {"yes", std::nullopt, std::nullopt, true},
        {" Off ", "/tmp/Ostrane.AppImage", std::nullopt, false},
        {"", "/tmp/Ostrane.AppImage", std::nullopt, false},
        {"  ", std::nullopt, std::nullopt, false},
        {"FALSE", std::nullopt, std::nullopt, false},
        {" no", std::nullopt, std::nullopt, false},
        {"0", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ScopedEnv local;
        local.set("CAMBORIN_QDRANT_AUTO_BOOTSTRAP", c.value);
        local.set("APPIMAGE", c.appimage);
        local.set("APPDIR", c.appdir);
        EXPECT_EQ(qdrant_settings_from_environment().auto_bootstrap, c.on)
            << c.value.value_or("<unset>") << " / " << c.appimage.value_or("<unset>");
    }
}

TEST_F(QdrantSettingsTest, BaseUrlList) {
    const struct {
        std::vector<std::string> values;
        std::vector<std::string> urls;
    } cases[] = {
        {{"http://a:1", "http://b:2"}, {"http://a:1", "http://b:2"}},
        {{"http://a:1/", "http://b:2//"}, {"http://a:1", "http://b:2"}},
        {{"http://a:1", ""}, {"http://a:1"}},
        {{"", "http://b:2"}, {"http://b:2"}},
        {{"", ""}, {}},
        {{"http://a:1", "http://a:1"}, {"http://a:1"}},
        {{"http://a:1", "http://a:1/"}, {"http://a:1"}},
        {{"/", "http://b:2"}, {"http://b:2"}},
        {{"http://A:1", "http://a:1"}, {"http://A:1", "http://a:1"}},  // compared as written
    };
    // The failure message prints two values, so a new case needs at least two entries in its list,
    // even if one is empty.
    for (const auto& c : cases) EXPECT_EQ(normalize_base_urls(c.values), c.urls) << c.values[0] << " " << c.values[1];

    // From here on the settings accumulate in env: QDRANT_URL stays set while the fallback takes a
    // new value, an empty one and a repeat of the first URL. The last two leave a single server to
    // probe.
    env.set("QDRANT_URL", "http://10.0.0.5:6333/");
    EXPECT_EQ(qdrant_settings_from_environment().base_urls, (std::vector<std::string>{"http://10.0.0.5:6333"}));
    env.set("QDRANT_FALLBACK_URL", "http://localhost:6333");
    EXPECT_EQ(qdrant_settings_from_environment().base_urls,
              (std::vector<std::string>{"http://10.0.0.5:6333", "http://localhost:6333"}));
    env.set("QDRANT_FALLBACK_URL", "");
    EXPECT_EQ(qdrant_settings_from_environment().base_urls, (std::vector<std::string>{"http://10.0.0.5:6333"}));
    env.set("QDRANT_FALLBACK_URL", "http://10.0.0.5:6333");
    EXPECT_EQ(qdrant_settings_from_environment().base_urls, (std::vector<std::string>{"http://10.0.0.5:6333"}));
}

// ---- Hit scoring ----------------------------------------------------------------------------------------------------

Json hit(Json score, Json payload) {
    Json h = Json::object();
    if (!score.is_null()) h["score"] = std::move(score);
    h["payload"] = std::move(payload);
    return h;
}

// Scores from 0 to 1 pass unchanged and larger ones are cut to 1. Negative ones go through (score
// + 1) / 2 with a floor of 0, so -0.2 becomes 0.4 and -3.0 becomes 0. The mapping is therefore not
// monotonic: -0.2 ends up above 0.1.
TEST(QdrantHitScoring, ScoresAreBroughtIntoTheUnitRange) {
    const struct {
        double score;
        double mapped;
    } cases[] = {
        {0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5}, {-0.2, 0.4}, {-1.0, 0.0}, {-3.0, 0.0}, {1.5, 1.0}, {3.0, 1.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(score_01(c.score), c.mapped) << c.score;
}

TEST(QdrantHitScoring, ValidLexiconHits) {
    // Only words with a usable surface become candidates, at 0.55 of their score and under the
    // normalized key, so "Maison" at 0.4 gives "maison" 0.22. A missing score counts as 0 and
    // still creates an entry, while a score given as text makes the whole hit malformed.
    const struct {
        const char* label;
        Json hits;
        double valid;
        std::map<std::string, double> support;
    } cases[] = {
        {"word with surface", Json::array({hit(-0.2, {{"type", "word"}, {"surface", "Maison"}})}), 0.4,
         {{"maison", 0.55 * 0.4}}},
        {"word without surface", Json::array({hit(0.8, {{"type", "word"}})}), 0.8, {}},
        {"word with blank surface", Json::array({hit(0.8, {{"type", "word"}, {"surface", " \"\" "}})}), 0.8, {}},
        {"prefix", Json::array({hit(0.8, {{"type", "prefix"}, {"surface", "mais"}})}), 0.9 * 0.8, {}},
        {"syllable", Json::array({hit(0.8, {{"type", "syllable"}})}), 0.75 * 0.8, {}},
        {"entity ignored", Json::array({hit(0.9, {{"type", "entity"}, {"surface", "Paris"}})}), 0.0, {}},
        {"missing score", Json::array({hit(nullptr, {{"type", "word"}, {"surface", "été"}})}), 0.0, {{"ete", 0.0}}},
        {"largest kept", Json::array({hit(0.6, {{"type", "prefix"}}), hit(0.7, {{"type", "word"}}),
                                      hit(0.9, {{"type", "syllable"}})}),
         0.7, {}},
        {"malformed hits skipped",
         Json::array({Json("word"), Json::object({{"score", 0.9}}), Json::object({{"score", 0.9}, {"payload", "x"}}),
                      hit("0.9", {{"type", "word"}}), hit(0.9, {{"type", 3}})}),
         0.0, {}},
        {"not a list", Json::object({{"score", 0.9}}), 0.0, {}},
    };
    for (const auto& c : cases) {
        QdrantHints hints;
        apply_valid_lexicon_hits(hints, c.hits);
        EXPECT_DOUBLE_EQ(hints.valid_score, c.valid) << c.label;
        EXPECT_EQ(hints.error_score, 0.0) << c.label;
        // Copied into an ordered map that may be modified, so that the lookup by operator[] below
        // works. The size is checked first because that operator would add an absent key with 0.0.
        std::map<std::string, double> support(hints.candidate_support.begin(), hints.candidate_support.end());
        ASSERT_EQ(support.size(), c.support.size()) << c.label;
        for (const auto& [key, value] : c.support) EXPECT_DOUBLE_EQ(support[key], value) << c.label << " " << key;
        EXPECT_TRUE(hints.learned_support.empty()) << c.label;
    }
}

// A generated error counts with its full score and an invalid fragment with 0.86 of it, the larger
// value being kept. Corrections become candidates at 0.78 of the score. "Été" and "été" share the
// key "ete", so they leave one entry with the better value, 0.78 * 0.9 = 0.702. The word hit is
// ignored here even at score 1.0.
TEST(QdrantHitScoring, ProbableErrorHits) {
    QdrantHints hints;
    apply_probable_error_hits(hints, Json::array({
                                         hit(0.9, {{"type", "generated_error"}, {"correction", "Été"}}),
                                         hit(0.5, {{"type", "generated_error"}, {"correction", "été"}}),
                                         hit(0.95, {{"type", "invalid_fragment"}}),
                                         hit(1.0, {{"type", "word"}, {"surface", "ete"}}),
                                     }));
    EXPECT_DOUBLE_EQ(hints.error_score, 0.9);  // above 0.86 * 0.95
    ASSERT_EQ(hints.candidate_support.size(), 1U);
    EXPECT_DOUBLE_EQ(hints.candidate_support.at("ete"), 0.78 * 0.9);
    EXPECT_EQ(hints.valid_score, 0.0);

    // The negative score maps to (-0.5 + 1) / 2 = 0.25, below the fragment's 0.86 * 0.5 = 0.43, so
    // the fragment decides. The generated error carries no correction and therefore adds no
    // candidate.
    QdrantHints fragment;
    apply_probable_error_hits(fragment, Json::array({hit(0.5, {{"type", "invalid_fragment"}}),
                                                     hit(-0.5, {{"type", "generated_error"}})}));
    EXPECT_DOUBLE_EQ(fragment.error_score, 0.86 * 0.5);
    EXPECT_TRUE(fragment.candidate_support.empty());
}

// Builds a learned_mapping hit whose optional parts are left out of the payload when not given.
// The counts are Json rather than integers so that cases can pass texts or arrays; note that
// accept_count comes before count.
Json learned(double score, const char* correction, std::optional<const char*> typed_form = std::nullopt,
             Json accept_count = nullptr, Json count = nullptr) {
    Json payload = {{"type", "learned_mapping"}, {"correction", correction}};
    if (typed_form) payload["typed_form"] = *typed_form;
    if (!accept_count.is_null()) payload["accept_count"] = accept_count;
    if (!count.is_null()) payload["count"] = count;
    return hit(score, payload);
}

// Learned support starts from 0.46, candidate support from 0.28 and the error score from 0.58,
// each times the mapped score and a proximity factor between 0 and 1. Counts add a bonus to the
// first two but not to the error. At score 0.9 and full proximity, counts of 1 and 2 lift learned
// support from 0.414 to 0.524 and candidate support from 0.252 to 0.282; counts of 10 and 10 reach
// 0.70 and 0.34 at score 1.
TEST(QdrantHitScoring, LearnedHitsWeighProximity) {
    // "merssi" is two edits from "merci" over six letters, a similarity of 1 - 2/6 = 2/3.
    // Proximity rises from 0 at 0.5, so 0.1667 / 0.18 gives about 0.926.
    const double p_merssi = ((2.0 / 3.0) - 0.5) / 0.18;  // 25/27
    // The typed form has its own ramp, which starts at 0.48. "maisons" and "maisxxxx" differ in
    // four places out of eight, so 0.02 / 0.14 gives about 0.143. The error score does not sink
    // that low: its factor stops at 0.35, hence the expected 0.58 * 0.35 in that case.
    const double p_far_typed = (0.5 - 0.48) / 0.14;      // typed form at similarity 0.5
    const struct {
        const char* label;
        const char* token_key;
        Json hit;
        std::optional<double> learned;  // absent: the hit is skipped
        double candidate;
        double error;
    } cases[] = {
        {"close mapping with counts", "maisno", learned(0.9, "maison", "maisno", 1, 2), 0.524, 0.282, 0.522},
        {"no typed form", "merssi", learned(1.0, "merci"), 0.46 * p_merssi, 0.28 * p_merssi, 0.58 * p_merssi},
        {"typed form of another word", "chateu", learned(1.0, "chapeau", "chateu"), std::nullopt, 0, 0},
        {"similarity exactly 0.5", "maison", learned(1.0, "maiabc"), std::nullopt, 0, 0},
        {"similarity below 0.5", "maison", learned(1.0, "bateau"), std::nullopt, 0, 0},
        {"far typed form scales down", "maisons", learned(1.0, "maison", "maisxxxx"), 0.46 * p_far_typed,
         0.28 * p_far_typed, 0.58 * 0.35},
        {"counts are capped", "maisno", learned(1.0, "maison", std::nullopt, 10, 10), 0.70, 0.34, 0.58},
        {"counts as texts", "maisno", learned(0.9, "maison", "maisno", "1", "2"), 0.524, 0.282, 0.522},
        {"nonsense counts are zero", "maisno", learned(0.9, "maison", "maisno", "beaucoup", Json::array()), 0.414,
         0.252, 0.522},
        {"negative score mapped", "maisno", learned(-0.2, "maison"), 0.46 * 0.4, 0.28 * 0.4, 0.58 * 0.4},
        {"empty correction", "maisno", learned(1.0, " \"\" "), std::nullopt, 0, 0},
        {"other type", "maisno", hit(1.0, {{"type", "generated_error"}, {"correction", "maison"}}), std::nullopt, 0,
         0},
    };
    // One hit is applied to fresh hints each time, so the maximum over several hits plays no part
    // and the expected numbers are those of the single hit. A skipped hit must leave no trace, not
    // even an entry with support 0.
    for (const auto& c : cases) {
        QdrantHints hints;
        apply_learned_hits(hints, c.token_key, Json::array({c.hit}));
        if (!c.learned) {
            EXPECT_TRUE(hints.learned_support.empty()) << c.label;
            EXPECT_TRUE(hints.candidate_support.empty()) << c.label;
            EXPECT_EQ(hints.error_score, 0.0) << c.label;
            continue;
        }
        // The supports are keyed by the normalized correction, so the expected key goes through
        // the same normalization. This is reached only for hits that count, whose correction is
        // not empty.
        const std::string key = normalized_token(c.hit["payload"]["correction"].get<std::string>());
        ASSERT_EQ(hints.learned_support.size(), 1U) << c.label;
        EXPECT_NEAR(hints.learned_support.at(key), *c.learned, 1e-12) << c.label;
        EXPECT_NEAR(hints.candidate_support.at(key), c.candidate, 1e-12) << c.label;
        EXPECT_NEAR(hints.error_score, c.error, 1e-12) << c.label;
        EXPECT_EQ(hints.valid_score, 0.0) << c.label;
    }
}

// The first two hits share the key "maison" and compete for one entry, while "maisons" gets its
// own. The values are compared exactly, without a tolerance, since taking the larger value gives
// identical bits in both orders, whereas a running sum of doubles might not.
TEST(QdrantHitScoring, OrderOfHitsDoesNotMatter) {
    const Json hits = Json::array({learned(0.9, "maison", "maisno", 1, 2), learned(0.6, "Maison", std::nullopt, 3, 3),
                                   learned(0.95, "maisons")});
    Json reversed = Json::array();
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) reversed.push_back(*it);
    QdrantHints forward;
    QdrantHints backward;
    apply_learned_hits(forward, "maisno", hits);
    apply_learned_hits(backward, "maisno", reversed);
    EXPECT_EQ(forward.error_score, backward.error_score);
    for (const auto& [key, value] : forward.learned_support) EXPECT_EQ(backward.learned_support.at(key), value);
    for (const auto& [key, value] : forward.candidate_support) EXPECT_EQ(backward.candidate_support.at(key), value);
    EXPECT_EQ(forward.learned_support.size(), backward.learned_support.size());
    EXPECT_EQ(forward.candidate_support.size(), backward.candidate_support.size());
}

// The size sits directly under "vectors" for an unnamed vector, or one level deeper for named
// ones, where the first entry that is an object with a size counts. "text" must win over "image"
// although it sorts after it, so the parsed JSON has to keep the order of its keys. A size that is
// zero, negative or a text yields nothing.
TEST(QdrantHitScoring, VectorSizeOfACollection) {
    const struct {
        const char* config;
        std::optional<std::int64_t> size;
    } cases[] = {
        {R"({"params": {"vectors": {"size": 384, "distance": "Cosine"}}})", 384},
        {R"({"params": {"vectors": {"text": {"size": 128}, "image": {"size": 512}}}})", 128},
        {R"({"params": {"vectors": {"sparse": 3, "dense": {"size": 64}}}})", 64},
        {R"({"params": {"vectors": {}}})", std::nullopt},
        {R"({"params": {}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"params": {"vectors": {"size": 0}}})", std::nullopt},
        {R"({"params": {"vectors": {"size": -8}}})", std::nullopt},
        {R"({"params": {"vectors": {"size": "256"}}})", std::nullopt},
        {R"({"params": {"vectors": [256]}})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_vector_size(parse_json(c.config)), c.size) << c.config;
}

// ---- QdrantHints ----------------------------------------------------------------------------------------------------

TEST(QdrantHints, CandidatesByTheLargerSupport) {
    QdrantHints hints;
    hints.candidate_support = {{"fete", 0.2}, {"maison", 0.5}, {"merci", 0.1}};
    hints.learned_support = {{"chapeau", 0.6}, {"fete", 0.55}};
    EXPECT_EQ(hints.candidates(), (std::vector<std::string>{"chapeau", "fete", "maison", "merci"}));
    EXPECT_TRUE(QdrantHints().candidates().empty());
}

// The lookup normalizes its argument, dropping case, accents, quotes and blanks, while the maps
// are expected to hold normalized keys already. An unknown or empty candidate scores 0 and does
// not throw.
TEST(QdrantHints, ScoresReadNormalizedKeys) {
    QdrantHints hints;
    hints.candidate_support = {{"maison", 0.4}, {"ete", 0.3}};
    hints.learned_support = {{"maison", 0.6}};
    const struct {
        const char* candidate;
        double candidate_score;
        double learned_score;
    } cases[] = {
        {"maison", 0.4, 0.6}, {"Maison", 0.4, 0.6}, {" \"MAISON\" ", 0.4, 0.6},
        {"Été", 0.3, 0.0},    {"chat", 0.0, 0.0},   {"", 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hints.candidate_score(c.candidate), c.candidate_score) << c.candidate;
        EXPECT_EQ(hints.learned_score(c.candidate), c.learned_score) << c.candidate;
    }
}

// ---- The client ----------------------------------------------------------------------------------------------------

const std::vector<std::string> ALL_COLLECTIONS = {"lexique_valide", "erreurs_probables", "correctifs_appris"};

// A stand-in server behind the transport methods: each base URL lists some collections or refuses the connection.
class FakeQdrant : public QdrantRuntime {
public:
    // The default argument is a plain QdrantSettings, not one read from the environment. A test
    // that wants its variables to take effect has to pass qdrant_settings_from_environment()
    // itself.
    explicit FakeQdrant(QdrantSettings settings = {}) : QdrantRuntime(std::move(settings)) {}

    // A URL missing from this map behaves as a refused connection, while one with a short list is
    // a reachable but incomplete server.
    std::map<std::string, std::vector<std::string>> servers{{"http://127.0.0.1:6333", ALL_COLLECTIONS}};
    std::int64_t server_vector_size = 256;
    std::map<std::string, Json> hits;
    bool search_fails = false;
    // Far above zero, so that a status cache deadline of 0 always lies in the past and forces a
    // probe.
    std::int64_t now = 1'700'000'000'000;
    // Left empty, these two hooks fall through to the base class's own transport, so a test that
    // syncs or resets on a ready server fills them in first.
    std::function<std::int64_t(const LearnedSnapshotEntries&)> upload;
    std::function<void()> recreate;

    int list_calls = 0;
    struct Search {
        std::string collection;
        std::int64_t limit;
        std::size_t dimensions;
    };
    std::vector<Search> searches;

protected:
    std::vector<std::string> fetch_collection_names(const std::string& base_url) override {
        // Counted before the lookup, so refused probes are included. A client with two base URLs
        // can therefore add two to this count in a single readiness check.
        ++list_calls;
        const auto server = servers.find(base_url);
        if (server == servers.end()) throw std::runtime_error("connection refused: " + base_url);
        return server->second;
    }
    Json fetch_collection_config(const std::string& base_url, const std::string&) override {
        if (!servers.contains(base_url)) throw std::runtime_error("connection refused");
        return Json{{"params", {{"vectors", {{"size", server_vector_size}, {"distance", "Cosine"}}}}}};
    }
    Json request_hits(const std::string&, const std::string& collection, const std::vector<double>& vector,
                      std::int64_t limit) override {
        // Recorded before the failure is thrown, so the list shows the searches attempted and not
        // only those that succeeded.
        searches.push_back({collection, limit, vector.size()});
        if (search_fails) throw std::runtime_error("timed out");
        const auto found = hits.find(collection);
        return found == hits.end() ? Json::array() : found->second;
    }
    std::int64_t upload_learned_snapshot(const std::string& base_url, const LearnedSnapshotEntries& entries) override {
        return upload ? upload(entries) : QdrantRuntime::upload_learned_snapshot(base_url, entries);
    }
    void recreate_learned_collection(const std::string& base_url) override {
        if (recreate) {
            recreate();
        } else {
            QdrantRuntime::recreate_learned_collection(base_url);
        }
    }
    std::int64_t clock_ms() const override { return now; }
};

// Flattens the recorded searches to texts such as "lexique_valide:8" in call order, so that one
// comparison covers which collections were asked, with what limit and in what sequence.
std::vector<std::string> searched(const FakeQdrant& qdrant) {
    std::vector<std::string> names;
    for (const auto& search : qdrant.searches) names.push_back(search.collection + ":" + std::to_string(search.limit));
    return names;
}

using QdrantRuntimeTest = QdrantTest;

// The probe is put off until the first question, so building the client costs no network time. The
// prefix shows up in the collection names although the settings argument is left at its default.
TEST_F(QdrantRuntimeTest, ConstructionSendsNothing) {
    env.set("CAMBORIN_QDRANT_COLLECTION_PREFIX", "demo");
    FakeQdrant qdrant;
    EXPECT_EQ(qdrant.list_calls, 0);
    EXPECT_EQ(qdrant.status_cache_until_ms(), 0);
    EXPECT_FALSE(qdrant.active_url());
    EXPECT_EQ(qdrant.vector_size(), 256);
    EXPECT_EQ(qdrant.collection_names().at("correctifs_appris"), "demo_correctifs_appris");
}

// Uses the real client and transport, so it covers the path from a refused connection to plain "no
// hints" without an exception. The status keeps "enabled" true, as that reports the switch, while
// "available" and "reachable" report the server.
TEST_F(QdrantRuntimeTest, DeadServerGivesDisabledHints) {
    env.set("QDRANT_URL", test_support::refused_url());
    env.set("QDRANT_FALLBACK_URL", "");
    QdrantRuntime qdrant;
    const QdrantHints hints = qdrant.collect_hints("maisno", {.local_error = 0.9});
    EXPECT_FALSE(hints.enabled);
    EXPECT_TRUE(hints.candidates().empty());

    const Json status = qdrant.status();
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["available"], false);
    EXPECT_EQ(status["reachable"], false);
    EXPECT_TRUE(status["active_url"].is_null());
    EXPECT_EQ(status["vector_size"], 256);
    EXPECT_TRUE(status.contains("error"));

    const Json unavailable = {{"ok", false}, {"reason", "unavailable"}};
    EXPECT_EQ(qdrant.sync_learned_snapshot({}), unavailable);
    EXPECT_EQ(qdrant.reset_learned_collection(), unavailable);
}

// The switch is tested before any probe, also in sync and reset, and gives the reason "disabled"
// where a dead server gives "unavailable".
TEST_F(QdrantRuntimeTest, SwitchedOffClientAsksNothing) {
    env.set("CAMBORIN_QDRANT_RUNTIME", "False");
    FakeQdrant qdrant(qdrant_settings_from_environment());
    EXPECT_FALSE(qdrant.collect_hints("maisno", {.local_error = 0.9}).enabled);
    EXPECT_EQ(qdrant.list_calls, 0);

    const Json disabled = {{"ok", false}, {"reason", "disabled"}};
    EXPECT_EQ(qdrant.sync_learned_snapshot({}), disabled);
    EXPECT_EQ(qdrant.reset_learned_collection(), disabled);
    EXPECT_EQ(qdrant.list_calls, 0);

    const Json status = qdrant.status();
    const Json expected = parse_json(R"({"enabled": false, "available": false, "active_url": null,
        "vector_size": 256, "collections": [], "reachable": false, "bootstrapping": false,
        "missing_collections": [], "bootstrap_error": "", "bootstrap_progress": ""})");
    // Comparing the dumped texts also fixes the order of the keys and shows that no "error" key is
    // present.
    EXPECT_EQ(dump_json_compact(status), dump_json_compact(expected));
}

// The gates run in a fixed order. An empty token stops before the probe, but a short one stops
// after it, hence the probe counted for "chat". A known token is settled locally with validity
// from 0.72 and error up to 0.28; an unknown one with error up to 0.18 and continuation from 0.58.
// Both conditions must hold, and missing either by 0.01 leads to a search.
TEST_F(QdrantRuntimeTest, GatesBeforeAnySearch) {
    const struct {
        const char* label;
        const char* typed;
        HintEvidence evidence;
        bool probes;
        std::vector<std::string> searches;  // empty: disabled hints
    } cases[] = {
        {"empty token", "", {}, false, {}},
        {"only quotes and blanks", "  \"\" ", {}, false, {}},
        {"four letters", "chat", {.local_error = 0.9}, true, {}},
        {"four letters once cleaned", " \"Chat\" ", {.local_error = 0.9}, true, {}},
        {"known and valid enough", "maison", {.typed_in_vocab = true, .local_valid = 0.72, .local_error = 0.28}, true,
         {}},
        {"known, validity just short", "maison", {.typed_in_vocab = true, .local_valid = 0.71, .local_error = 0.28},
         true, {"lexique_valide:8"}},
        {"known, error just high", "maison", {.typed_in_vocab = true, .local_valid = 0.9, .local_error = 0.29}, true,
         {"lexique_valide:8"}},
        {"unknown, reads as a start", "maiso", {.local_error = 0.18, .continuation_score = 0.58}, true, {}},
        {"unknown, error just high", "maiso", {.local_error = 0.19, .continuation_score = 0.58}, true,
         {"correctifs_appris:4", "erreurs_probables:8"}},
        {"unknown, weak continuation", "maiso", {.local_error = 0.0, .continuation_score = 0.57}, true,
         {"correctifs_appris:4", "erreurs_probables:8"}},
        {"accents stripped before measuring", "élève", {.local_error = 0.5}, true,
         {"correctifs_appris:4", "erreurs_probables:8"}},
    };
    // A fresh client for each case keeps the readiness answer and the hint cache of one case from
    // hiding the probe or the searches of the next, several of which use the same token.
    for (const auto& c : cases) {
        FakeQdrant qdrant;
        const QdrantHints hints = qdrant.collect_hints(c.typed, c.evidence);
        EXPECT_EQ(hints.enabled, !c.searches.empty()) << c.label;
        EXPECT_EQ(qdrant.list_calls, c.probes ? 1 : 0) << c.label;
        EXPECT_EQ(searched(qdrant), c.searches) << c.label;
        if (hints.enabled) {
            EXPECT_EQ(hints.source_url, "http://127.0.0.1:6333") << c.label;
        }
    }
}

// The learned collection is asked for at most 4 hits: a limit of 8 gave 4 in the gate cases, and a
// limit of 2 stays 2 here rather than being halved.
TEST_F(QdrantRuntimeTest, ShortestQueriedTokenAndLimitsFollowTheSettings) {
    QdrantSettings settings;
    settings.min_token_len = 3;
    settings.query_limit = 2;
    FakeQdrant qdrant(settings);
    EXPECT_TRUE(qdrant.collect_hints("bal", {.local_error = 0.5}).enabled);
    EXPECT_EQ(searched(qdrant), (std::vector<std::string>{"correctifs_appris:2", "erreurs_probables:2"}));
}

TEST_F(QdrantRuntimeTest, HintsFromTheCollectionsHits) {
    FakeQdrant qdrant;
    qdrant.hits["correctifs_appris"] = Json::array({learned(0.9, "maison", "maisno", 1, 2)});
    qdrant.hits["erreurs_probables"] = Json::array({hit(0.5, {{"type", "generated_error"}, {"correction", "maisons"}}),
                                                    hit(0.8, {{"type", "invalid_fragment"}})});
    qdrant.hits["lexique_valide"] = Json::array({hit(1.0, {{"type", "word"}, {"surface", "Mai"}})});

    const QdrantHints hints = qdrant.collect_hints("Maisno", {.local_error = 0.6});
    ASSERT_TRUE(hints.enabled);
    EXPECT_EQ(hints.valid_score, 0.0);  // the valid lexicon is asked only for known tokens
    EXPECT_NEAR(hints.error_score, 0.86 * 0.8, 1e-12);
    EXPECT_NEAR(hints.learned_score("maison"), 0.524, 1e-12);
    EXPECT_NEAR(hints.candidate_score("maison"), 0.282, 1e-12);
    EXPECT_NEAR(hints.candidate_score("maisons"), 0.78 * 0.5, 1e-12);
    EXPECT_EQ(hints.candidates(), (std::vector<std::string>{"maison", "maisons"}));
    for (const auto& search : qdrant.searches) EXPECT_EQ(search.dimensions, 256U);
}

// A failed search counts as one without hits and does not stop the next, so both collections are
// still tried. The hints stay enabled because the server did pass the readiness check, which sets
// this apart from a dead server.
TEST_F(QdrantRuntimeTest, FailedSearchesGiveEnabledEmptyHints) {
    FakeQdrant qdrant;
    qdrant.search_fails = true;
    const QdrantHints hints = qdrant.collect_hints("maisno", {.local_error = 0.6});
    EXPECT_TRUE(hints.enabled);
    EXPECT_EQ(hints.valid_score, 0.0);
    EXPECT_EQ(hints.error_score, 0.0);
    EXPECT_TRUE(hints.candidates().empty());
    EXPECT_EQ(qdrant.searches.size(), 2U);
}

TEST_F(QdrantRuntimeTest, AnswersAreCachedPerKey) {
    FakeQdrant qdrant;
    qdrant.hits["correctifs_appris"] = Json::array({learned(0.9, "maison", "maisno", 1, 2)});
    const QdrantHints first = qdrant.collect_hints("maisno", {.local_error = 0.6});
    ASSERT_EQ(qdrant.searches.size(), 2U);

    // Within the hint life, the same key (however typed, whatever the local values) is answered from the cache.
    qdrant.now += 15000;
    // With the hits gone from the server, the old learned score can only come from the cache. The
    // new evidence marks the token as known, which would otherwise have led to the valid lexicon.
    qdrant.hits.clear();
    const QdrantHints cached = qdrant.collect_hints("\"Maisno\"", {.typed_in_vocab = true, .local_valid = 0.1});
    EXPECT_EQ(qdrant.searches.size(), 2U);
    EXPECT_EQ(cached.learned_score("maison"), first.learned_score("maison"));

    // The hint life includes its last millisecond: 15000 ms after the answer it still serves, at
    // 15001 ms it is dropped and the two searches run again.
    qdrant.now += 1;
    const QdrantHints fresh = qdrant.collect_hints("maisno", {.local_error = 0.6});
    EXPECT_EQ(qdrant.searches.size(), 4U);
    EXPECT_TRUE(fresh.enabled);
    EXPECT_EQ(fresh.learned_score("maison"), 0.0);
}

// Hints and status share one readiness answer, so three calls within the delay cost a single
// probe. Unlike the hint life, this deadline is exclusive: the answer holds at 4999 ms and is
// renewed at exactly 5000 ms.
TEST_F(QdrantRuntimeTest, ReadinessAnswerStandsForTheRetryDelay) {
    FakeQdrant qdrant;
    qdrant.collect_hints("chat");
    qdrant.collect_hints("chien");
    qdrant.now += 4999;
    qdrant.status();
    EXPECT_EQ(qdrant.list_calls, 1);
    // The clock has moved since the probe, so subtracting 4999 recovers the moment of the probe,
    // from which the deadline is counted.
    EXPECT_EQ(qdrant.status_cache_until_ms(), qdrant.now - 4999 + 5000);

    qdrant.now += 1;
    qdrant.collect_hints("chat");
    EXPECT_EQ(qdrant.list_calls, 2);

    // Writing 0 forces the next check to probe.
    qdrant.set_status_cache_until_ms(0);
    qdrant.status();
    EXPECT_EQ(qdrant.list_calls, 3);
}

// A server that answers but lacks a required collection is reachable without being available, and
// gets no searches. The learned collection is absent too, yet it is not reported: just
// "erreurs_probables" is listed as missing.
TEST_F(QdrantRuntimeTest, IncompleteServerGivesNoHints) {
    FakeQdrant qdrant;
    qdrant.servers["http://127.0.0.1:6333"] = {"lexique_valide"};
    qdrant.server_vector_size = 64;
    EXPECT_FALSE(qdrant.collect_hints("maisno", {.local_error = 0.6}).enabled);
    EXPECT_TRUE(qdrant.searches.empty());

    qdrant.set_status_cache_until_ms(0);
    const Json status = qdrant.status();
    EXPECT_EQ(status["available"], false);
    EXPECT_EQ(status["reachable"], true);
    EXPECT_EQ(status["active_url"], "http://127.0.0.1:6333");
    EXPECT_EQ(status["collections"], Json::array({"lexique_valide"}));
    EXPECT_EQ(status["missing_collections"], Json::array({"erreurs_probables"}));
    EXPECT_EQ(status["bootstrapping"], false);
    // The vector size follows the collections that exist.
    EXPECT_EQ(status["vector_size"], 64);
    EXPECT_FALSE(status.contains("error"));
}

TEST_F(QdrantRuntimeTest, ProbesTheBaseUrlsInOrder) {
    QdrantSettings settings;
    settings.base_urls = {"http://primary:6333", "http://fallback:6333"};

    FakeQdrant fallback_serves(settings);
    fallback_serves.servers = {{"http://fallback:6333", ALL_COLLECTIONS}};
    fallback_serves.server_vector_size = 128;
    // The first URL refuses, so the probe moves on and the client adopts the second one together
    // with its vector size. The query vectors must follow that size, here 128 instead of the
    // initial 256.
    const QdrantHints hints = fallback_serves.collect_hints("maisno", {.local_error = 0.6});
    EXPECT_TRUE(hints.enabled);
    EXPECT_EQ(hints.source_url, "http://fallback:6333");
    EXPECT_EQ(fallback_serves.active_url(), "http://fallback:6333");
    EXPECT_EQ(fallback_serves.vector_size(), 128);
    ASSERT_FALSE(fallback_serves.searches.empty());
    EXPECT_EQ(fallback_serves.searches[0].dimensions, 128U);

    // A reachable but incomplete server wins over a failing one, whatever their order.
    FakeQdrant incomplete_second(settings);
    incomplete_second.servers = {{"http://fallback:6333", {"erreurs_probables"}}};
    const Json status = incomplete_second.status();
    EXPECT_EQ(status["reachable"], true);
    EXPECT_EQ(status["active_url"], "http://fallback:6333");
    EXPECT_EQ(status["missing_collections"], Json::array({"lexique_valide"}));

    // Only failures: the last failure's text.
    FakeQdrant none(settings);
    none.servers.clear();
    const Json failed = none.status();
    EXPECT_EQ(failed["reachable"], false);
    EXPECT_EQ(failed["error"], "connection refused: http://fallback:6333");
    EXPECT_FALSE(none.active_url());
}

// The steps build on one another: the first collect_hints fills both caches, the failed upload
// must leave them alone, and the later successes must clear them. The clock stands still
// throughout, so expiry cannot explain a new probe or search.
TEST_F(QdrantRuntimeTest, SyncAndResetOnAReadyServer) {
    LearnedSnapshotEntries entries;
    // The outer key is the typed form and the inner key its correction, so the two entries are two
    // buckets with one pair each.
    entries["maisno"]["maison"] = LearnedCandidate{{.count = 2.0}, "maisno", "maison"};
    entries["merssi"]["merci"] = LearnedCandidate{{.count = 1.0}, "merssi", "merci"};

    FakeQdrant qdrant;
    // A ready server that refuses the points: the failure map, the caches untouched.
    qdrant.collect_hints("maisno", {.local_error = 0.6});
    // The return type has to be spelled out: a body that only throws would be deduced as void,
    // which does not convert to the hook's std::int64_t result.
    qdrant.upload = [](const LearnedSnapshotEntries&) -> std::int64_t { throw std::runtime_error("HTTP 500"); };
    const Json failed = qdrant.sync_learned_snapshot(entries);
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["collection"], "correctifs_appris");
    EXPECT_EQ(failed["url"], "http://127.0.0.1:6333");
    EXPECT_EQ(failed["error"], "HTTP 500");
    EXPECT_NE(qdrant.status_cache_until_ms(), 0);

    std::size_t pairs_seen = 0;
    qdrant.upload = [&](const LearnedSnapshotEntries& sent) {
        // Counts corrections rather than typed forms, as a bucket may hold several. The returned
        // sum, 2 here, is what the client reports as "uploaded".
        for (const auto& [typed, bucket] : sent) pairs_seen += bucket.size();
        return static_cast<std::int64_t>(pairs_seen);
    };
    const Json synced = qdrant.sync_learned_snapshot(entries);
    EXPECT_EQ(dump_json_compact(synced),
              R"({"ok":true,"uploaded":2,"collection":"correctifs_appris","url":"http://127.0.0.1:6333"})");
    // A successful sync empties the hint cache and makes the next check probe.
    EXPECT_EQ(qdrant.status_cache_until_ms(), 0);
    const std::size_t searches_before = qdrant.searches.size();
    // Asks for the same token at the same time as before, so two more searches show that the
    // cached hints are gone. The call also makes the readiness deadline non-zero again, which
    // gives the final check after the reset something to clear.
    qdrant.collect_hints("maisno", {.local_error = 0.6});
    EXPECT_EQ(qdrant.searches.size(), searches_before + 2);

    qdrant.recreate = [] {};
    EXPECT_EQ(dump_json_compact(qdrant.reset_learned_collection()),
              R"({"ok":true,"collection":"correctifs_appris","url":"http://127.0.0.1:6333"})");
    EXPECT_EQ(qdrant.status_cache_until_ms(), 0);
}

}  // namespace
}  // namespace morlisse
