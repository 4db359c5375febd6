/*
 * Pins the exact output of the checksum functions, the n-gram text vectorizer and the collection
 * naming, so that a change in hashing, text folding, rounding or prefix handling shows up as a
 * failed test. The vectorizer tests go from known positions and signs to general properties such
 * as unit length, then to texts that must agree or give nothing. The naming tests set or unset the
 * environment variable before each lookup that relies on it, because the result depends on that
 * process-wide state.
 */
#include "morlisse/vector_hints/vectorizer.hpp"

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/vector_hints/qdrant_names.hpp"
#include "support/scoped_env.hpp"

namespace morlisse {
namespace {

using test_support::ScopedEnv;

// Gives positions in ascending order, which lets callers compare against a sorted list. It counts
// occupied positions, not grams: two grams sharing a position appear once.
std::vector<std::size_t> nonzero_indices(const std::vector<double>& vector) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < vector.size(); ++i) {
        if (vector[i] != 0.0) indices.push_back(i);
    }
    return indices;
}

TEST(HashChecksums, MatchTheStandardCheckValues) {
    EXPECT_EQ(crc32_of("123456789"), 0xCBF43926U);
    // With no input, CRC-32's initial and final inversions cancel to 0, while Adler-32 keeps its
    // starting low sum of 1.
    EXPECT_EQ(crc32_of(""), 0U);
    EXPECT_EQ(adler32_of("Wikipedia"), 0x11E60398U);
    EXPECT_EQ(adler32_of(""), 1U);
}

TEST(HashedNgramVectorizer, DefaultsAndSizeCheck) {
    const HashedNgramVectorizer vectorizer;
    EXPECT_EQ(vectorizer.size(), 256);
    EXPECT_EQ(vectorizer.min_n(), 2);
    EXPECT_EQ(vectorizer.max_n(), 4);
    EXPECT_THROW(HashedNgramVectorizer(0), std::invalid_argument);
    EXPECT_THROW(HashedNgramVectorizer(-4), std::invalid_argument);
}

TEST(HashedNgramVectorizer, TwoLetterWordGivesThreeSignedGrams) {
    const std::vector<double> vector = HashedNgramVectorizer().encode("le");
    ASSERT_EQ(vector.size(), 256U);
    // Only the three pairs of "^le$" count; longer grams such as "^le" would change the length.
    // Each component is therefore 1/sqrt(3) = 0.57735027, and exact equality works because
    // components are rounded to eight decimals.
    EXPECT_EQ(nonzero_indices(vector), (std::vector<std::size_t>{86, 131, 204}));
    EXPECT_EQ(vector[86], -0.57735027);   // "^l"
    EXPECT_EQ(vector[131], 0.57735027);   // "le"
    EXPECT_EQ(vector[204], 0.57735027);   // "e$"
}

TEST(HashedNgramVectorizer, TwelveDistinctGramsShareTheLength) {
    const std::vector<double> vector = HashedNgramVectorizer().encode("chat");
    const auto indices = nonzero_indices(vector);
    // "^chat$" has 5 pairs, 4 triples and 3 runs of four, 12 in all. None collide here, so each
    // magnitude is 1/sqrt(12) = 0.28867513.
    ASSERT_EQ(indices.size(), 12U);
    for (std::size_t index : indices) EXPECT_EQ(std::fabs(vector[index]), 0.28867513) << index;
}

TEST(HashedNgramVectorizer, ComponentsHaveUnitLengthAndEightDecimals) {
    for (const char* text : {"anticonstitutionnellement", "l'eau de la rivière", "aaaaaaaaaa"}) {
        const std::vector<double> vector = HashedNgramVectorizer().encode(text);
        double squares = 0.0;
        for (double component : vector) {
            squares += component * component;
            const double scaled = component * 1e8;
            // A decimal rounded to eight places is rarely exact in binary, so the scaled value is
            // compared with its nearest integer within a tolerance.
            EXPECT_NEAR(scaled, std::nearbyint(scaled), 1e-6) << text;
        }
        EXPECT_NEAR(squares, 1.0, 1e-6) << text;
    }
}

TEST(HashedNgramVectorizer, KeysDecideTheVector) {
    const HashedNgramVectorizer vectorizer;
    const struct {
        const char* text;
        const char* same_as;
    } cases[] = {
        {"Élève", "eleve"},
        {"élève", "eleve"},
        {"ELEVE", "eleve"},
        {"l\u2019eau", "l'eau"},
        {"  \"maison\" ", "maison"},
    };
    for (const auto& c : cases) EXPECT_EQ(vectorizer.encode(c.text), vectorizer.encode(c.same_as)) << c.text;
    // Inner blanks are characters like any other: the text is not split into words.
    EXPECT_NE(vectorizer.encode("de la"), vectorizer.encode("dela"));
}

TEST(HashedNgramVectorizer, TooShortTextsGiveZeros) {
    const HashedNgramVectorizer vectorizer;
    for (const char* text : {"", "   ", "a", "\u00e0", "\"\""}) {
        const std::vector<double> vector = vectorizer.encode(text);
        EXPECT_EQ(vector, std::vector<double>(256, 0.0)) << text;
    }
}

TEST(HashedNgramVectorizer, SmallerSizeFoldsTheSameGrams) {
    const std::vector<double> vector = HashedNgramVectorizer(64).encode("le");
    ASSERT_EQ(vector.size(), 64U);
    // 86, 131 and 204 modulo 64.
    EXPECT_EQ(nonzero_indices(vector), (std::vector<std::size_t>{3, 12, 22}));
    // 86 - 64 = 22 keeps the minus sign of "^l": the sign belongs to the gram, not to the vector
    // size.
    EXPECT_EQ(vector[22], -0.57735027);
    EXPECT_EQ(vector[3], 0.57735027);
    EXPECT_EQ(vector[12], 0.57735027);
}

TEST(QdrantNames, LogicalOrderAndBareNames) {
    ScopedEnv env;
    env.unset("CAMBORIN_QDRANT_COLLECTION_PREFIX");
    const auto names = collection_map();
    std::vector<std::string> keys;
    for (const auto& [logical, actual] : names) {
        keys.push_back(logical);
        EXPECT_EQ(actual, logical);
    }
    // Compared as a sequence, so the map must keep this order; sorting by key would put
    // "correctifs_appris" first.
    EXPECT_EQ(keys, (std::vector<std::string>{"lexique_valide", "erreurs_probables", "correctifs_appris"}));
}

TEST(QdrantNames, PrefixFromTheEnvironmentOrExplicit) {
    ScopedEnv env;
    env.set("CAMBORIN_QDRANT_COLLECTION_PREFIX", "  demo_ ");
    const auto names = collection_map();
    // "  demo_ " is trimmed to "demo_", loses its underscore, then is joined with a single one.
    EXPECT_EQ(names.at("lexique_valide"), "demo_lexique_valide");
    EXPECT_EQ(names.at("erreurs_probables"), "demo_erreurs_probables");
    EXPECT_EQ(names.at("correctifs_appris"), "demo_correctifs_appris");
    // An explicit empty prefix means none, whatever the environment says.
    EXPECT_EQ(collection_map("").at("correctifs_appris"), "correctifs_appris");
    EXPECT_EQ(collection_name("lexique_valide", "essai"), "essai_lexique_valide");

    // Outer blanks go before outer underscores, so "_ demo" keeps the blank its underscore was
    // hiding. The no-break space counts as a blank too.
    const struct {
        const char* raw;
        const char* prefix;
    } cases[] = {
        {"", ""},
        {" _ _ ", ""},         // only blanks and underscores: no prefix
        {"_ _ _", ""},
        {"__", ""},
        {"  ", ""},
        {"_ demo", " demo"},
        {"__team__", "team"},
        {"\u00a0prod\t", "prod"},
    };
    for (const auto& c : cases) EXPECT_EQ(collection_prefix(std::string(c.raw)), c.prefix) << c.raw;
    env.set("CAMBORIN_QDRANT_COLLECTION_PREFIX", " __ ");
    // A prefix reduced to nothing must not leave a leading underscore on the name.
    EXPECT_EQ(collection_name("lexique_valide"), "lexique_valide");
}

}  // namespace
}  // namespace morlisse
