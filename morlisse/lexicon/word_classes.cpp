// French word classes read from the Hunspell dictionary's morphological analysis.
#include "morlisse/lexicon/word_classes.hpp"

#include <hunspell.hxx>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>

#include "morlisse/base/white_space.hpp"

namespace morlisse {

namespace {

// The dictionary's part-of-speech tags (po:) and the classes they give.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 43> CLASS_TAGS{{
    {"nom", word_class::NOUN},
    {"loc.nom", word_class::NOUN},
    {"npr", word_class::PROPER_NOUN},
    {"prn", word_class::PROPER_NOUN},
    {"patr", word_class::PROPER_NOUN},
    {"loc.patr", word_class::PROPER_NOUN},
    {"titr", word_class::PROPER_NOUN},
    {"adj", word_class::ADJECTIVE},
    {"loc.adj", word_class::ADJECTIVE},
    {"adv", word_class::ADVERB},
    {"loc.adv", word_class::ADVERB},
    {"advint", word_class::ADVERB},
    {"negadv", word_class::NEGATION | word_class::ADVERB},
    {"det", word_class::DETERMINER},
    {"detpos", word_class::DETERMINER},
    {"detind", word_class::DETERMINER},
    {"detdem", word_class::DETERMINER},
    {"detneg", word_class::DETERMINER},
    {"detex", word_class::DETERMINER},
    {"prep", word_class::PREPOSITION},
    {"prepv", word_class::PREPOSITION},
    {"loc.prep", word_class::PREPOSITION},
    {"loc.prepv", word_class::PREPOSITION},
    {"propersuj", word_class::SUBJECT_PRONOUN},
    {"properobj", word_class::OBJECT_PRONOUN},
    {"prodem", word_class::PRONOUN},
    {"proind", word_class::PRONOUN},
    {"prorel", word_class::PRONOUN},
    {"proint", word_class::PRONOUN},
    {"proneg", word_class::PRONOUN},
    {"proadv", word_class::PRONOUN},
    {"nb", word_class::NUMBER},
    {"nbro", word_class::NUMBER},
    {"cj", word_class::CONJUNCTION},
    {"cjco", word_class::CONJUNCTION},
    {"cjsub", word_class::CONJUNCTION},
    {"loc.cj", word_class::CONJUNCTION},
    {"loc.cjsub", word_class::CONJUNCTION},
    {"interj", word_class::INTERJECTION},
    {"loc.interj", word_class::INTERJECTION},
    {"mg", word_class::GRAMMATICAL},
    {"loc.verb", word_class::VERB},
    {"ppre", word_class::VERB},
}};

// Finite tenses and moods: the present ones first.
constexpr std::array<std::string_view, 2> PRESENT_TAGS{"ipre", "spre"};
// A tag from this table makes the form finite and leaves WordReading::present alone, whereas ipre
// and spre also set it.
constexpr std::array<std::string_view, 6> OTHER_FINITE_TAGS{"iimp", "ipsi", "ifut", "cond", "simp", "impe"};

// Several tags share one bit: 1sg, 1jsg and 1isg all give FIRST_SINGULAR, so a finished reading no
// longer tells them apart. inversion_only therefore has to search the raw analysis line for
// po:1isg.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 9> PERSON_TAGS{{
    {"1sg", verb_person::FIRST_SINGULAR},
    {"1jsg", verb_person::FIRST_SINGULAR},
    {"1isg", verb_person::FIRST_SINGULAR},
    {"2sg", verb_person::SECOND_SINGULAR},
    {"3sg", verb_person::THIRD_SINGULAR},
    {"1pl", verb_person::FIRST_PLURAL},
    {"2pl", verb_person::SECOND_PLURAL},
    {"3pl", verb_person::THIRD_PLURAL},
    {"3pl!", verb_person::THIRD_PLURAL},
}};

template <typename Table>
bool listed(const Table& table, std::string_view tag) {
    for (const auto& entry : table) {
        if (entry == tag) return true;
    }
    return false;
}

// A verb's conjugation tag: "v" then its group digit (v1_it_q__a).
bool verb_tag(std::string_view tag) { return tag.size() >= 2 && tag[0] == 'v' && tag[1] >= '0' && tag[1] <= '3'; }

// Called once per po: field, so one reading gathers what several tags say: class and person bits
// add up, while verb_form takes the value of the last tag that sets one. "po:nom po:adj" ends with
// NOUN | ADJECTIVE. A tag that fits no table or branch changes nothing.
void read_part_of_speech(WordReading& reading, std::string_view tag) {
    for (const auto& [name, bits] : CLASS_TAGS) {
        if (name == tag) {
            reading.classes |= bits;
            // ppre is found in CLASS_TAGS and returns below, so its verb form has to be set here;
            // the branches for the other verb forms are not reached.
            if (tag == "ppre") reading.verb_form = VerbForm::present_participle;
            return;
        }
    }
    for (const auto& [name, bit] : PERSON_TAGS) {
        if (name == tag) {
            // Or-ed because one form can serve several persons: po:1sg and po:3sg together give 1
            // | 4 = 5.
            reading.persons |= bit;
            return;
        }
    }
    // Tested after the exact tables, since it looks at the first two characters alone.
    // "v1_it_q__a" gives the class VERB and no tense, which comes from a tag of its own.
    if (verb_tag(tag)) {
        reading.classes |= word_class::VERB;
    } else if (tag == "infi") {
        reading.verb_form = VerbForm::infinitive;
    } else if (tag == "ppas") {
        reading.verb_form = VerbForm::past_participle;
    } else if (listed(PRESENT_TAGS, tag)) {
        reading.verb_form = VerbForm::finite;
        reading.present = true;
    } else if (listed(OTHER_FINITE_TAGS, tag)) {
        reading.verb_form = VerbForm::finite;
    }
}

// Gender and number come from separate is: fields, one call each. Of two values for the same
// member the later one stands, and an unknown value leaves the reading as it was.
void read_inflection(WordReading& reading, std::string_view tag) {
    if (tag == "mas") reading.gender = WordGender::masculine;
    if (tag == "fem") reading.gender = WordGender::feminine;
    if (tag == "epi") reading.gender = WordGender::epicene;
    if (tag == "sg") reading.number = WordNumber::singular;
    if (tag == "pl") reading.number = WordNumber::plural;
    if (tag == "inv") reading.number = WordNumber::invariable;
}

bool readable_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream probe(path, std::ios::binary);
    return probe.good();
}

// Accepts the .dic file, the .aff file or their common path without extension. Other extensions
// count as part of the name: "fr.classique" becomes "fr.classique.aff" and "fr.classique.dic",
// because += appends. Nothing is checked on disk here.
DictionaryFiles files_named(const std::filesystem::path& setting) {
    std::filesystem::path base = setting;
    if (base.extension() == ".dic" || base.extension() == ".aff") base.replace_extension();
    std::filesystem::path aff = base;
    std::filesystem::path dic = base;
    aff += ".aff";
    dic += ".dic";
    return {std::move(aff), std::move(dic)};
}

// The caches stop growing here; a long session then clears them and starts again.
constexpr std::size_t CACHE_LIMIT = 50'000;

// The first person put before "je" (aimé-je, dussé-je; aimè-je in the spelling of 1990) stands only before its
// pronoun: written alone it is no word. The dictionary accepts it alone all the same.
bool inversion_only(const std::vector<std::string>& analyses) {
    // The empty case is ruled out first because all_of is true for an empty list; without that, a
    // form in -è that spells correctly but has no analysis would be rejected by knows. One
    // analysis without the tag is enough to keep the word.
    return !analyses.empty() && std::all_of(analyses.begin(), analyses.end(), [](const std::string& line) {
        return line.find("po:1isg") != std::string::npos;
    });
}

// Only the spelling of 1990 (aimè) is new here: the classical one (dussé, puissé) was a word alone in the classical
// dictionary too and stays one, and the participles in -é pay no second analysis.
bool may_be_inversion_form(std::string_view form) {
    return form.find('-') == std::string_view::npos && form.ends_with("è");
}

// The spelling of 1990 gives the compound words that the classical spelling keeps invariable (les sans-abri, des
// après-midi, les gratte-ciel) the plural of their last word (les sans-abris), and the dictionary of both spellings
// reads them as invariable and as singular. Typed invariable, such a compound is right: it reads as invariable alone.
// A word of one piece keeps both readings (les bit: a unit, or the singular of bits).
void keep_invariable_compounds_invariable(std::string_view form, std::vector<WordReading>& readings) {
    if (form.find('-') == std::string_view::npos) return;
    std::erase_if(readings, [&](const WordReading& reading) {
        if (reading.number != WordNumber::singular || reading.verb_form != VerbForm::none) return false;
        return std::any_of(readings.begin(), readings.end(), [&](const WordReading& other) {
            return other.number == WordNumber::invariable && other.lemma == reading.lemma &&
                   other.classes == reading.classes && other.gender == reading.gender;
        });
    });
}

}  // namespace

// Splits the line at white space and lets each two-letter field fill its part: "st:donnée po:nom
// is:fem is:pl" gives lemma donnée, NOUN, feminine and plural. An empty line gives a reading with
// no lemma and no class, which readings drops.
WordReading parse_word_reading(std::string_view analysis) {
    WordReading reading;
    for (const std::string& field : split_ws(analysis)) {
        const std::string_view view = field;
        if (view.size() < 3 || view[2] != ':') continue;
        const std::string_view name = view.substr(0, 2);
        const std::string_view value = view.substr(3);
        // The first non-empty stem stands; a later st: field does not replace it.
        if (name == "st" && reading.lemma.empty()) {
            reading.lemma = std::string(value);
        } else if (name == "po") {
            read_part_of_speech(reading, value);
        } else if (name == "is") {
            read_inflection(reading, value);
        }
    }
    // Done after the loop so that the order of the fields does not matter: infi, ppas and the
    // finite tenses set a verb form without a class, and a line with po:infi alone still becomes a
    // VERB.
    if (reading.verb_form != VerbForm::none) reading.classes |= word_class::VERB;
    return reading;
}

std::vector<DictionaryFiles> dictionary_search_paths(DictionaryLanguage language) {
    const bool french = language == DictionaryLanguage::french;
    const char* setting = std::getenv(french ? "OSTRANE_FRENCH_DICTIONARY" : "OSTRANE_ENGLISH_DICTIONARY");
    // A setting gives a single place and the system folders are then left out, so a mistyped path
    // ends in no dictionary rather than in another one. An empty variable counts as unset.
    if (setting != nullptr && *setting != '\0') return {files_named(setting)};
    if (french) {
        // find_dictionary takes the first usable pair, so the order is the preference: fr_FR goes
        // before fr, and hunspell before myspell.
        return {files_named("/usr/share/hunspell/fr_FR"), files_named("/usr/share/hunspell/fr"),
                files_named("/usr/share/myspell/dicts/fr_FR"), files_named("/usr/share/myspell/dicts/fr")};
    }
    return {files_named("/usr/share/hunspell/en_US"), files_named("/usr/share/hunspell/en_GB"),
            files_named("/usr/share/myspell/dicts/en_US")};
}

std::optional<DictionaryFiles> find_dictionary(DictionaryLanguage language) {
    for (DictionaryFiles& files : dictionary_search_paths(language)) {
        if (readable_file(files.aff) && readable_file(files.dic)) return std::move(files);
    }
    return std::nullopt;
}

WordClasses::WordClasses(DictionaryFiles files) : files_(std::move(files)) {
    for (const std::filesystem::path* path : {&files_.aff, &files_.dic}) {
        if (!readable_file(*path)) {
            throw std::runtime_error("dictionnaire illisible: " + path->string());
        }
    }
    hunspell_ = std::make_unique<Hunspell>(files_.aff.c_str(), files_.dic.c_str());
    // Forms go to Hunspell and lemmas come back as raw bytes with no conversion in between, so a
    // dictionary in another encoding would miss or garble accented words. Throwing here still
    // frees the instance through hunspell_.
    if (hunspell_->get_dict_encoding() != "UTF-8") {
        throw std::runtime_error("dictionnaire non UTF-8: " + files_.aff.string());
    }
}

WordClasses::~WordClasses() = default;

std::shared_ptr<const WordClasses> WordClasses::open(const DictionaryFiles& files) {
    return std::shared_ptr<const WordClasses>(new WordClasses(files));
}

std::shared_ptr<const WordClasses> WordClasses::system(DictionaryLanguage language) {
    const std::optional<DictionaryFiles> files = find_dictionary(language);
    // Returned before the cache is touched, so a missing dictionary is not remembered and one
    // installed later is found by a later call.
    if (!files) return nullptr;
    // Keyed by place: a changed setting reads the new dictionary; a dictionary that failed to load stays failed.
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const WordClasses>> loaded;
    // Held through the load as well: a second thread asking during the first load waits and
    // receives the same instance instead of reading the files again.
    const std::lock_guard lock(mutex);
    const auto found = loaded.find(files->dic);
    if (found != loaded.end()) return found->second;
    std::shared_ptr<const WordClasses> classes;
    try {
        classes = open(*files);
    } catch (const std::runtime_error&) {
        classes = nullptr;
    }
    loaded.emplace(files->dic, classes);
    return classes;
}

std::vector<WordReading> WordClasses::readings(std::string_view form) const {
    if (form.empty()) return {};
    std::string key(form);
    // One lock covers both the cache and Hunspell. The result is returned by copy, so a caller's
    // vector stays valid after the cache is cleared.
    const std::lock_guard lock(mutex_);
    if (const auto found = readings_cache_.find(key); found != readings_cache_.end()) return found->second;
    std::vector<WordReading> out;
    const std::vector<std::string> analyses = hunspell_->analyze(key);
    // "aimè", when read as 1isg alone, gets an empty list, and that empty answer is cached like
    // the others.
    if (!may_be_inversion_form(key) || !inversion_only(analyses)) {
        for (const std::string& line : analyses) {
            WordReading reading = parse_word_reading(line);
            if (reading.lemma.empty() && reading.classes == 0) continue;
            out.push_back(std::move(reading));
        }
        keep_invariable_compounds_invariable(key, out);
    }
    // Cleared before the insertion, so the cache holds at most CACHE_LIMIT forms; a form dropped
    // here is analysed again when next asked for.
    if (readings_cache_.size() >= CACHE_LIMIT) readings_cache_.clear();
    readings_cache_.emplace(std::move(key), out);
    return out;
}

bool WordClasses::knows(std::string_view form) const {
    if (form.empty()) return false;
    std::string key(form);
    const std::lock_guard lock(mutex_);
    if (const auto found = knows_cache_.find(key); found != knows_cache_.end()) return found->second;
    // Short-circuits twice: a form that fails the spelling test is not analysed, and neither is
    // one that may_be_inversion_form turns down, so the analysis is left to words such as "aimè".
    // That one spells correctly and is refused when all its analyses carry po:1isg.
    const bool known =
        hunspell_->spell(key) && (!may_be_inversion_form(key) || !inversion_only(hunspell_->analyze(key)));
    if (knows_cache_.size() >= CACHE_LIMIT) knows_cache_.clear();
    knows_cache_.emplace(std::move(key), known);
    return known;
}

}  // namespace morlisse
