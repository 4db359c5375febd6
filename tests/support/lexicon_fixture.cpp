/*
 * Builds lexicon stores for tests from a fixed table of French words, each store with its learned
 * files placed in a given folder. `fixture_temp_folder` hands out numbered folders below one root
 * per process, `fixture_config` turns a folder into store paths, and `fixture_lexicon` joins that
 * configuration with the shared word list. Folders are made on demand and stay until the process
 * exits, not just until a test ends. `standard_lexicon` takes the same configuration but passes no
 * word list, and is built once for the whole process.
 */
#include "support/lexicon_fixture.hpp"

#include <stdlib.h>

#include <mutex>
#include <string>
#include <system_error>

namespace morlisse::test_support {
namespace {

// Zipf values of the standard French list; the words it does not hold as one token (c'est, l', rendez-vous, ...)
// carry the value of their usual frequency.
const std::vector<FrequencyEntry> ENTRIES{
    {"de", 7.67}, {"la", 7.42}, {"le", 7.34}, {"et", 7.30}, {"l", 7.25}, {"à", 7.25}, {"les", 7.24}, {"est", 7.19},
    {"en", 7.16}, {"des", 7.14}, {"d", 7.13}, {"un", 7.10}, {"que", 7.06}, {"a", 6.99}, {"pas", 6.99},
    {"une", 6.99}, {"du", 6.98}, {"il", 6.97}, {"pour", 6.97}, {"dans", 6.90}, {"l'", 6.90}, {"je", 6.88},
    {"qui", 6.88}, {"c", 6.86}, {"d'", 6.80}, {"au", 6.77}, {"ce", 6.77}, {"sur", 6.76}, {"qu", 6.75},
    {"par", 6.71}, {"on", 6.70}, {"ne", 6.68}, {"plus", 6.67}, {"avec", 6.64}, {"j", 6.64}, {"n", 6.64},
    {"mais", 6.61}, {"se", 6.55}, {"vous", 6.55}, {"s", 6.52}, {"ça", 6.52}, {"tu", 6.49}, {"c'est", 6.48},
    {"elle", 6.48}, {"son", 6.46}, {"y", 6.46}, {"ai", 6.45}, {"ou", 6.45}, {"si", 6.45}, {"sont", 6.44},
    {"tout", 6.43}, {"fait", 6.42}, {"nous", 6.42}, {"comme", 6.40}, {"être", 6.37}, {"bien", 6.36}, {"ils", 6.35},
    {"cette", 6.34}, {"faire", 6.33}, {"sa", 6.33}, {"aux", 6.31}, {"même", 6.31}, {"me", 6.30}, {"ont", 6.27},
    {"t", 6.27}, {"m", 6.26}, {"était", 6.22}, {"été", 6.21}, {"mon", 6.20}, {"qu'", 6.20}, {"ses", 6.20},
    {"lui", 6.19}, {"aussi", 6.18}, {"peut", 6.18}, {"leur", 6.16}, {"ces", 6.12}, {"quand", 6.12},
    {"après", 6.11}, {"suis", 6.11}, {"très", 6.11}, {"tous", 6.10}, {"sans", 6.09}, {"avoir", 6.07}, {"où", 6.06},
    {"va", 6.04}, {"encore", 6.03}, {"alors", 6.02}, {"avait", 6.01}, {"entre", 6.01}, {"temps", 6.00},
    {"ans", 5.99}, {"autres", 5.99}, {"dit", 5.99}, {"ma", 5.99}, {"là", 5.98}, {"autre", 5.97}, {"dire", 5.95},
    {"monde", 5.95}, {"te", 5.95}, {"toujours", 5.93}, {"voir", 5.93}, {"bon", 5.92}, {"contre", 5.92},
    {"votre", 5.92}, {"avant", 5.91}, {"depuis", 5.91}, {"donc", 5.91}, {"j'ai", 5.90}, {"notre", 5.89},
    {"sous", 5.89}, {"jamais", 5.88}, {"vie", 5.88}, {"moins", 5.86}, {"déjà", 5.83}, {"leurs", 5.81},
    {"ton", 5.81}, {"toute", 5.80}, {"chez", 5.79}, {"vraiment", 5.79}, {"as", 5.78}, {"grand", 5.78},
    {"pays", 5.78}, {"français", 5.77}, {"mes", 5.76}, {"beaucoup", 5.74}, {"jour", 5.74}, {"es", 5.73},
    {"premier", 5.73}, {"nos", 5.72}, {"parce", 5.72}, {"homme", 5.70}, {"ici", 5.70}, {"toutes", 5.70},
    {"vu", 5.70}, {"chose", 5.69}, {"partie", 5.69}, {"car", 5.67}, {"eu", 5.67}, {"mal", 5.67},
    {"première", 5.67}, {"bonne", 5.66}, {"pendant", 5.66}, {"petit", 5.66}, {"puis", 5.66}, {"année", 5.65},
    {"cet", 5.65}, {"elles", 5.65}, {"moment", 5.65}, {"place", 5.65}, {"ta", 5.65}, {"ville", 5.65},
    {"jours", 5.64}, {"vers", 5.64}, {"sais", 5.63}, {"années", 5.62}, {"fais", 5.62}, {"nouveau", 5.62},
    {"nouvelle", 5.62}, {"travail", 5.62}, {"aujourd'hui", 5.61}, {"prendre", 5.61}, {"veut", 5.61},
    {"aller", 5.60}, {"peux", 5.60}, {"veux", 5.60}, {"vos", 5.60}, {"grande", 5.59}, {"femme", 5.58},
    {"vais", 5.57}, {"mettre", 5.54}, {"pense", 5.53}, {"maintenant", 5.52}, {"maison", 5.52}, {"tête", 5.52},
    {"aime", 5.51}, {"avons", 5.51}, {"enfants", 5.51}, {"famille", 5.51}, {"parler", 5.51}, {"savoir", 5.50},
    {"trouve", 5.50}, {"côté", 5.49}, {"pouvoir", 5.49}, {"question", 5.49}, {"avez", 5.48}, {"dis", 5.48},
    {"jeu", 5.48}, {"peut-être", 5.48}, {"souvent", 5.48}, {"ni", 5.47}, {"partir", 5.47}, {"choses", 5.46},
    {"dernier", 5.46}, {"enfin", 5.46}, {"font", 5.46}, {"parle", 5.46}, {"porte", 5.46}, {"seulement", 5.46},
    {"eau", 5.45}, {"hommes", 5.45}, {"petite", 5.45}, {"femmes", 5.44}, {"mère", 5.44}, {"tes", 5.44},
    {"vois", 5.44}, {"parti", 5.43}, {"pris", 5.43}, {"père", 5.43}, {"peuvent", 5.42}, {"pu", 5.42},
    {"trouver", 5.42}, {"fille", 5.41}, {"gouvernement", 5.41}, {"semaine", 5.41}, {"accord", 5.40},
    {"donne", 5.40}, {"donner", 5.40}, {"problème", 5.40}, {"vient", 5.40}, {"fils", 5.39}, {"mis", 5.39},
    {"heure", 5.38}, {"heures", 5.38}, {"dernière", 5.37}, {"idée", 5.37}, {"nuit", 5.37}, {"vont", 5.37},
    {"étais", 5.37}, {"êtes", 5.36}, {"an", 5.35}, {"or", 5.34}, {"arrive", 5.33}, {"tard", 5.33}, {"mise", 5.31},
    {"sait", 5.31}, {"belle", 5.30}, {"française", 5.30}, {"sommes", 5.30}, {"donné", 5.28}, {"prend", 5.28},
    {"école", 5.28}, {"enfant", 5.26}, {"rue", 5.26}, {"amis", 5.25}, {"beau", 5.25}, {"est-ce", 5.25},
    {"livre", 5.25}, {"voit", 5.24}, {"importe", 5.23}, {"grands", 5.22}, {"allez", 5.21}, {"développement", 5.20},
    {"faites", 5.20}, {"hier", 5.20}, {"trouvé", 5.19}, {"nouveaux", 5.18}, {"pouvez", 5.18}, {"viens", 5.18},
    {"voiture", 5.18}, {"frère", 5.17}, {"jeux", 5.17}, {"questions", 5.17}, {"venir", 5.17}, {"feu", 5.15},
    {"petits", 5.14}, {"vas", 5.14}, {"demain", 5.13}, {"travaux", 5.11}, {"grandes", 5.10}, {"vieux", 5.10},
    {"ami", 5.08}, {"faisait", 5.08}, {"problèmes", 5.08}, {"données", 5.07}, {"penser", 5.07}, {"veulent", 5.07},
    {"content", 5.05},
    {"d'accord", 5.05}, {"bientôt", 5.04}, {"prise", 5.03}, {"fini", 5.01}, {"manger", 5.01}, {"idées", 5.00},
    {"blanc", 5.00},
    {"journal", 4.99}, {"arriver", 4.98}, {"arrivée", 4.98}, {"heureux", 4.97}, {"villes", 4.97}, {"hôtel", 4.96},
    {"livres", 4.96}, {"tôt", 4.95}, {"voulu", 4.95}, {"bons", 4.94}, {"fête", 4.94}, {"petites", 4.94},
    {"bonnes", 4.92}, {"n'importe", 4.92}, {"arrivé", 4.91}, {"table", 4.91}, {"disent", 4.90}, {"voulez", 4.89},
    {"vert", 4.89},
    {"vouloir", 4.87}, {"animaux", 4.86}, {"chien", 4.85}, {"hôpital", 4.84}, {"théâtre", 4.84}, {"élèves", 4.84},
    {"étudiants", 4.83}, {"beaux", 4.81}, {"parlé", 4.81}, {"choisi", 4.80}, {"côte", 4.80}, {"finir", 4.80},
    {"venu", 4.80}, {"écoles", 4.80}, {"choisir", 4.79}, {"sœur", 4.78}, {"noël", 4.77}, {"portes", 4.77},
    {"blanche", 4.75},
    {"café", 4.75}, {"chat", 4.75}, {"aimé", 4.74}, {"maisons", 4.74}, {"allons", 4.71}, {"château", 4.71},
    {"su", 4.71}, {"voitures", 4.70}, {"cheval", 4.69}, {"parles", 4.67}, {"amie", 4.66}, {"élève", 4.66},
    {"allé", 4.65}, {"pensé", 4.65}, {"vieille", 4.65}, {"aimer", 4.64}, {"eaux", 4.64}, {"moments", 4.64},
    {"pouvons", 4.63}, {"aimes", 4.62}, {"parlent", 4.61}, {"animal", 4.60}, {"bateau", 4.60}, {"rues", 4.60},
    {"laver", 4.60},
    {"forêt", 4.59}, {"heureuse", 4.57}, {"aiment", 4.56}, {"arbre", 4.56}, {"rendez-vous", 4.56}, {"mange", 4.54},
    {"verte", 4.54},
    {"venue", 4.53}, {"étudiant", 4.53}, {"arbres", 4.52}, {"journaux", 4.52}, {"chiens", 4.51}, {"donnée", 4.50},
    {"contente", 4.47},
    {"chevaux", 4.47}, {"oiseaux", 4.42}, {"nécessairement", 4.36}, {"voulons", 4.35}, {"étions", 4.34},
    {"contents", 4.34},
    {"faisons", 4.33}, {"thé", 4.33}, {"nuits", 4.32}, {"mangé", 4.31}, {"arrivés", 4.30}, {"oiseau", 4.30},
    {"blancs", 4.30}, {"blanches", 4.30},
    {"parlez", 4.30}, {"allée", 4.27}, {"chats", 4.26}, {"bateaux", 4.25}, {"amies", 4.13}, {"parlons", 4.13},
    {"lave", 4.13}, {"verts", 4.13},
    {"tables", 4.13}, {"étudiante", 4.12}, {"pâte", 4.09}, {"chatte", 4.03}, {"donnés", 4.03}, {"allés", 4.00},
    {"vertes", 4.00},
    {"mangent", 3.92}, {"finie", 3.91}, {"aimée", 3.88}, {"châteaux", 3.81}, {"arrivées", 3.79}, {"allées", 3.74},
    {"contentes", 3.71},
    {"chienne", 3.71}, {"manges", 3.71}, {"aimons", 3.69}, {"pâté", 3.43}, {"parlée", 3.38}, {"mangeons", 2.92},
    {"mangée", 2.89}, {"mangés", 2.84}, {"mangées", 2.61},
};

// The per-process folder holding every fixture folder; removed at exit.
class FixtureRoot {
public:
    // Runs when static objects are destroyed at normal exit. A process that aborts skips it and
    // leaves its folders behind.
    ~FixtureRoot() {
        // No test asked for a folder, so no root was ever made.
        if (root_.empty()) return;
        // The error code keeps a failed removal from throwing; an exception leaving a destructor
        // would end the process.
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    // Makes the root on the first call, then a new subfolder on each call: the first is "1" below
    // the root, the second "2", and so on.
    std::filesystem::path next() {
        // Held for the whole call. Without it two threads could each find `root_` empty and make a
        // root, and the one overwritten here would not be removed at exit.
        std::lock_guard lock(mutex_);
        if (root_.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "morlisse-lexicon-XXXXXX").string();
            // Replaces the six X characters inside `pattern` and creates the folder in the same
            // step, so test processes running side by side get different roots.
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
            }
            // Set only once the folder exists. After a failure `root_` is still empty, so the next
            // call tries again and the destructor has nothing to delete.
            root_ = pattern;
        }
        // The counter moves before the folder is created, so a number is used up even if the
        // creation throws, and no two calls share a folder.
        std::filesystem::path folder = root_ / std::to_string(++counter_);
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    std::mutex mutex_;
    std::filesystem::path root_;
    int counter_ = 0;
};

FixtureRoot& fixture_root() {
    // Built on the first call, and by one thread only even if several arrive together. Being
    // static, it is destroyed at exit, which is what triggers the removal of the folders.
    static FixtureRoot root;
    return root;
}

}  // namespace

// Gives the same table that `fixture_word_list` is built from, by reference, so a test can check
// results against the raw values without a copy.
const std::vector<FrequencyEntry>& fixture_word_entries() { return ENTRIES; }

std::shared_ptr<const WordFrequencyList> fixture_word_list() {
    // Built once and shared: later calls copy only the pointer, and the list is const, so one test
    // cannot change it for another. Should the building throw, the next call tries again.
    static const std::shared_ptr<const WordFrequencyList> list = WordFrequencyList::from_entries(ENTRIES);
    return list;
}

// Two calls with the same folder give the same four paths, and different folders give paths that
// never meet. The folder is not created here; pass one that exists, such as the result of
// `fixture_temp_folder`.
EngineConfig fixture_config(const std::filesystem::path& folder) {
    EngineConfigOptions options;
    // The same value serves the small table above and the store of `standard_lexicon`, which is
    // built without that table.
    options.vocab_n = 120000;
    // Each of the four stores gets its own file name, so they can sit side by side in one folder.
    options.learned_store_path = (folder / "learned_corrections.json").string();
    options.completion_store_path = (folder / "learned_completions.json").string();
    options.entity_store_path = (folder / "quoted_entities.json").string();
    options.span_rewrite_store_path = (folder / "learned_span_rewrites.json").string();
    return EngineConfig::make(options);
}

// Builds a new store on every call; only the word list is shared. Use this overload when the test
// needs to know the folder, for instance to look at the files or to build a second store on the
// same paths.
std::shared_ptr<LexiconStore> fixture_lexicon(const std::filesystem::path& folder) {
    return LexiconStore::build(fixture_config(folder), fixture_word_list());
}

// Takes a new folder each time, so two lexicons made this way have no store path in common.
std::shared_ptr<LexiconStore> fixture_lexicon() { return fixture_lexicon(fixture_temp_folder()); }

std::filesystem::path fixture_temp_folder() { return fixture_root().next(); }

// Every caller gets the same store, and not a const one, so a change made through it is still
// there for the tests that follow in this process. A test that needs a store of its own should
// take `fixture_lexicon`.
std::shared_ptr<LexiconStore> standard_lexicon() {
    // Making the folder also completes the static root, if it was not there yet, before this
    // object is complete. Statics are destroyed in reverse order, so this pointer is released
    // first and the folder removed afterwards.
    static const std::shared_ptr<LexiconStore> lexicon = LexiconStore::build(fixture_config(fixture_temp_folder()));
    return lexicon;
}

}  // namespace morlisse::test_support
