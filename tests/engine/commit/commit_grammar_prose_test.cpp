// Grammar rewrites at a word boundary on real French, with the standard list and the French dictionary installed
// with the system, at the two stages that apply them without asking. Correct sentences taken from documentation and
// program messages stay as typed; real agreement slips are fixed, with the form that agrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::EngineProbe;

EngineProbe& engine_at(const std::string& stage) { return test_support::standard_engine_at_stage(stage); }

std::string typed_through(const std::string& stage, const std::string& text) {
    return test_support::committed_after_typing(engine_at(stage), text);
}

TEST(CommitGrammarProse, TheDictionaryIsInstalled) {
    ASSERT_NE(WordClasses::system(), nullptr) << "hunspell-fr-comprehensive is one of the packages scripts/install-deps installs";
    EXPECT_NE(engine_at("expert").word_classes, nullptr);
    EXPECT_EQ(engine_at("expert").learning_stage().stage_id, "expert");
    EXPECT_EQ(engine_at("mature").learning_stage().stage_id, "mature");
}

TEST(CommitGrammarProse, CorrectFrenchStaysAsTyped) {
    const std::vector<const char*> sentences = {
        // The typed word already agrees: a feminine noun, a closed-class word, an adjective after être.
        "elle n'est pas là ",
        "à la fin du fichier ",
        "la question reste ouverte ",
        "cette section décrit les options ",
        "la fonction renvoie une valeur ",
        "la clef du dépôt ",
        "la moitié des paquets ",
        "à la main ",
        "La qualité du code ",
        "la clé est en conflit ",
        "la liste est trop longue ",
        "selon une condition simple ",
        "la réponse est un peu longue ",
        "chez sa sœur ",
        "Vous êtes libre de le faire ",
        "Vous serez victime de cette erreur ",
        "il a envie de partir ",
        "il a faim ",
        // A noun or an adjective after a preposition is no infinitive.
        "la base de données ",
        "des exigences de qualité ",
        "des séquences de touches ",
        "un système de sauvegardes ",
        "en cas de nécessité ",
        "Rien de spécifié ",
        "une variable sans portée ",
        "des mots de passes ",
        "je veux la place ",
        // Pronouns that are no subject, determiners that are pronouns.
        "pour vous aider ",
        "veuillez vous reporter à la page ",
        "sans avoir à vous soucier ",
        "pour nous aider ",
        "en la glissant ",
        "ne les installe pas ",
        "il les installe ",
        // Words that take no plural ending, nouns that are no modifier, a verb after a plural noun.
        "des quatre autres ",
        "des paquets arrête son action ",
        "des interfaces texte ",
        "et les affiche sur la sortie ",
        "il lit le fichier et la traduit en une liste ",
        "ne peut pas vous aider ",
        "il peut donc vous informer ",
        "les premier et dernier secteurs ",
        "le jour de la Saint Tib ",
        "les types de chiffrement historiques DES simple ",
        "les fichiers issue peuvent ",
        "L'origine des dates utilisée pour les journaux ",
        "ce nom (ou cette adresse) est connu ",
        "le premier argument qui n'est pas une option est considéré ",
        "Les troisième et quatrième chiffres ",
        // A noun group after a preposition is not the subject of the verb that follows.
        "le nom de la variable est défini ",
        // English quoted in French text, across punctuation too.
        "information in a range of ",
        "the type is a file type ",
        "The server maintains a cache of ",
        "Therefore, a user might have ",
        // An infinitive governed by a verb before a comma; the infinitive of an instruction.
        "vous pouvez donc, si nécessaire, vous reporter à ",
        "Pour plus de détails, vous reporter à la page ",
        // Two verbs joined as one; a present participle after an object pronoun; the polite vous.
        "vous pouvez double cliquer sur ",
        "la Boîte à outils, la remplaçant par ",
        "vous y serez familiarisé ",
        "Vous en êtes responsable ",
        // After "que" or "comme" a verb may come with its subject after it; a noun of a determiner before "les",
        // a pronoun before an infinitive or a present participle after "en"; numbers and words used as nouns.
        "tels que les affiche ls ",
        "le dîner les attend ",
        "il les trie puis les affiche ",
        "aller les voir ",
        "en les suivant de près ",
        "faire les cent pas ",
        "les pour et les contre ",
        "le programme les commande ",
        // A noun or an adjective after à; an object pronoun before a verb and its participle.
        "à côté ",
        "prêt à l'emploi ",
        "il les affiche triées ",
        "ne les affiche pas ",
    };
    for (const std::string stage : {"mature", "expert"}) {
        for (const char* sentence : sentences) {
            EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
        }
    }
}

TEST(CommitGrammarProse, AgreementSlipsAreFixedWithTheAgreeingForm) {
    struct Row {
        const char* typed;
        const char* expert;
        const char* mature;  // null: the same as at expert
    };
    const std::vector<Row> rows = {
        {"des fichier ", "des fichiers ", nullptr},
        {"les ancien et nouveau ", "les anciens et nouveau ", nullptr},
        {"des chemin ", "des chemins ", nullptr},
        {"après avoir réaliser ", "après avoir réalisé ", nullptr},
        {"la locale est désactivé ", "la locale est désactivée ", nullptr},
        {"il a manger ", "il a mangé ", nullptr},
        {"je vais mangé ", "je vais manger ", nullptr},
        {"la petit ", "la petite ", nullptr},
        {"elle est content ", "elle est contente ", nullptr},
        {"des chat ", "des chats ", nullptr},
        {"Elle est aller ", "Elle est allée ", nullptr},
        {"Elles sont arrivé ", "Elles sont arrivées ", nullptr},
        {"il a donne ", "il a donné ", nullptr},
        // "à" before an infinitive after penser is applied at expert only.
        {"je pense a manger ", "je pense à manger ", "je pense a manger "},
        // A plural determiner before a singular noun, whatever follows the noun and whatever stands before the
        // determiner: the noun alone takes the plural.
        {"désactiver tous les masque de sélection. ", "désactiver tous les masques de sélection. ", nullptr},
        {"vous pouvez régler les paramètre fixant comment le ", "vous pouvez régler les paramètres fixant comment le ",
         nullptr},
        {"pour tous les programme qui utilisent ", "pour tous les programmes qui utilisent ", nullptr},
        {"pour élaborer les commande batch. ", "pour élaborer les commandes batch. ", nullptr},
        {"Nous créons des point et des segments ", "Nous créons des points et des segments ", nullptr},
        {"en plusieurs point, on le distingue ", "en plusieurs points, on le distingue ", nullptr},
        {"permettant d'émuler les brosse dynamiques. ", "permettant d'émuler les brosses dynamiques. ", nullptr},
        {"les photographies et les image générées par ordinateur ",
         "les photographies et les images générées par ordinateur ", nullptr},
        {"et les palette indexées transformées en ", "et les palettes indexées transformées en ", nullptr},
        {"les brosse dynamiques ", "les brosses dynamiques ", nullptr},
        // Real sentences of manual pages: a noun of three letters, a word with another use that takes no plural (a
        // unit, an adjective, a preposition, a pronoun), a plural the word list lacks, a determiner of kind.
        {"Les nom de machine peuvent contenir ", "Les noms de machine peuvent contenir ", nullptr},
        {"Le programme chmod modifie les bit de comportement ", "Le programme chmod modifie les bits de comportement ",
         nullptr},
        {"activé quand des limite d'E/S (option ", "activé quand des limites d'E/S (option ", nullptr},
        {"Les champs sont les suivant : ", "Les champs sont les suivants : ", nullptr},
        {"Je suis très reconnaissant à ces personne pour leur ", "Je suis très reconnaissant à ces personnes pour leur ",
         nullptr},
        {"séparés par des espaces ou des tabulation. ", "séparés par des espaces ou des tabulations. ", nullptr},
        {"chacune utilisera plusieurs mégaoctet de mémoire ", "chacune utilisera plusieurs mégaoctets de mémoire ",
         nullptr},
        {"Certains module permettent à ", "Certains modules permettent à ", nullptr},
        // A program's name among French words is no English stretch.
        {"Par défaut, bash lit ces fichier lorsqu'il est ", "Par défaut, bash lit ces fichiers lorsqu'il est ", nullptr},
        // A noun that is also a verb: "les" is its determiner after a conjunction that opens a clause, an
        // infinitive, a subject and its verb, or before a plural verb.
        {"Puisque les taille de blocs ", "Puisque les tailles de blocs ", nullptr},
        {"pour lire les ligne de commande, ", "pour lire les lignes de commande, ", nullptr},
        {"soit il affiche les couple NOM=valeur pour ", "soit il affiche les couples NOM=valeur pour ", nullptr},
        {"alors les commande sont lues ", "alors les commandes sont lues ", nullptr},
        // The infinitive after à.
        {"elle commence à mangé ", "elle commence à manger ", nullptr},
        // What agrees with an ordinal is the noun after it.
        {"la dernier taquet ", "la dernier taquet ", nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(typed_through("expert", row.typed), row.expert);
        EXPECT_EQ(typed_through("mature", row.typed), row.mature != nullptr ? row.mature : row.expert);
    }
}

// Everyday sentences, typed by someone who drops apostrophes or writes an infinitive with the participle's ending.
const std::vector<std::string>& every_stage() {
    static const std::vector<std::string> stages = {"cold_start", "guided", "personal", "mature", "expert"};
    return stages;
}

// Correct lines stay as typed at every stage; slips are fixed at the two stages that apply the grammar and stay as
// typed at the first.
void expect_kept_and_fixed(const std::vector<const char*>& kept,
                           const std::vector<std::pair<const char*, const char*>>& fixed) {
    for (const std::string& stage : every_stage()) {
        for (const char* sentence : kept) EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
    }
    for (const std::string stage : {"mature", "expert"}) {
        for (const auto& [typed, right] : fixed) EXPECT_EQ(typed_through(stage, typed), right) << stage;
    }
    for (const auto& [typed, right] : fixed) EXPECT_EQ(typed_through("cold_start", typed), typed);
}

TEST(CommitGrammarProse, AvoirTypedWithoutItsApostropheLeavesTheParticipleAlone) {
    // "ma", "ta", "sa" after a subject and before a participle is m'a, t'a, s'a: no feminine agrees with it, and where
    // the grammar rewrites, "ma" and "ta" get their apostrophe back (m'as after "tu"). "la" after another object
    // pronoun (me l'a) and "sa" stay as typed, and "à" elided onto by "qu'" stays a preposition.
    const std::vector<const char*> kept = {
        "comme votre conseiller me la demandé ",
        "il ne reste plus qu'à passer l'aspirateur ",
        "Il sa fait mal ",
    };
    const std::vector<std::pair<const char*, const char*>> fixed = {
        {"Lucas ta répondu pour le covoiturage ", "Lucas t'a répondu pour le covoiturage "},
        {"Le garagiste ma dit que c'était réparé ", "Le garagiste m'a dit que c'était réparé "},
        {"Ma sœur ma prêté sa voiture ", "Ma sœur m'a prêté sa voiture "},
        {"Il ma dit que tu venais ", "Il m'a dit que tu venais "},
        {"Elle ma donné un livre ", "Elle m'a donné un livre "},
        {"Il ta dit quoi ? ", "Il t'a dit quoi ? "},
        {"On ma dit que c'était fermé ", "On m'a dit que c'était fermé "},
        {"il ma appelé hier ", "il m'a appelé hier "},
        {"Tu ma manqué ", "Tu m'as manqué "},
        {"ça ma fait plaisir ", "ça m'a fait plaisir "},
        {"cela ma permis de partir ", "cela m'a permis de partir "},
        {"c'est lui qui ma aidé ", "c'est lui qui m'a aidé "},
        {"ce qu'il ma dit ", "ce qu'il m'a dit "},
        {"elle ma écrit une lettre ", "elle m'a écrit une lettre "},
        {"Il ma pris mon stylo ", "Il m'a pris mon stylo "},
    };
    expect_kept_and_fixed(kept, fixed);
}

TEST(CommitGrammarProse, APossessiveAfterASubjectPronounIsNoDeterminer) {
    // "tes", "mes", "ses" after a subject pronoun is t'es, m'es, s'est typed without its apostrophe: nothing after it
    // takes the plural on its account.
    const std::vector<const char*> kept = {"Tu tes trompé. ", "Il ses trompé de porte. ", "Je mes trompé ",
                                           "On ses bien amusé "};
    for (const std::string& stage : every_stage()) {
        for (const char* sentence : kept) EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
    }
    // After a preposition "elle" is no subject, and a possessive after a verb is one.
    for (const auto& [typed, fixed] : std::vector<std::pair<const char*, const char*>>{
             {"Pour elle ses enfant comptent ", "Pour elle ses enfants comptent "},
             {"Ils aiment ses chanson ", "Ils aiment ses chansons "}}) {
        EXPECT_EQ(typed_through("expert", typed), fixed);
        EXPECT_EQ(typed_through("cold_start", typed), typed);
    }
}

TEST(CommitGrammarProse, AnInfinitiveAfterAnObjectNousOrVousStays) {
    // A verb joined by a hyphen to its subject (a question) or to its object (an imperative) makes the "nous" or
    // "vous" after it an object, as after any verb.
    const std::vector<const char*> kept = {
        "Puis-je vous aider ? ",           "Peux-tu nous aider ? ",          "Va-t-il nous aider ? ",
        "Pourra-t-elle nous accompagner ", "Voulez-vous nous accompagner ", "Laissez-moi vous expliquer. ",
        "Que puis-je vous proposer ? ",    "Pourriez-vous nous envoyer la facture ? ",
        "Le rendez-vous nous convient. ",
    };
    for (const std::string& stage : every_stage()) {
        for (const char* sentence : kept) EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
    }
    // "vous" that begins the sentence is its subject: the infinitive is still conjugated.
    EXPECT_EQ(typed_through("expert", "Vous parler trop vite. "), "Vous parlez trop vite. ");
    EXPECT_EQ(typed_through("mature", "Vous parler trop vite. "), "Vous parlez trop vite. ");
}

TEST(CommitGrammarProse, AfterEtreTheAgreementReadsTheWordAfterThePredicate) {
    // A reflexive participle before its direct object, a colour before its shade, bon marché and a noun used as an
    // adjective never agree.
    const std::vector<const char*> kept = {
        "Ils se sont lavé les mains. ",
        "Ils se sont serré la main. ",
        "Ils se sont acheté une maison. ",
        "Elles se sont posé la même question. ",
        "Ils se sont donné rendez-vous. ",
        "Ils se sont rendu visite. ",
        "Nous nous sommes rendu compte du problème. ",
        "Elles se sont offert un beau voyage. ",
        "Les murs sont bleu clair. ",
        "Elle est vert foncé. ",
        "Les rideaux sont bleu marine ",
        "Ses joues sont rose pâle. ",
        "Ces chaussures sont bon marché. ",
        "Les frites sont maison. ",
    };
    // Anywhere else the predicate still agrees: at the end of the sentence, before a comma, before a word that is
    // none of those, and without a reflexive pronoun before a noun group.
    const std::vector<std::pair<const char*, const char*>> fixed = {
        {"Ils se sont lavé. ", "Ils se sont lavés. "},
        {"Ils se sont lavé et habillé ", "Ils se sont lavés et habillé "},
        {"Les murs sont bleu. ", "Les murs sont bleus. "},
        {"Les murs sont bleu et blanc ", "Les murs sont bleus et blanc "},
        {"Elle est vert. ", "Elle est verte. "},
        {"Ils sont bon en maths ", "Ils sont bons en maths "},
        {"Elles sont arrivé les premières. ", "Elles sont arrivées les premières. "},
        {"Elles sont arrivé. ", "Elles sont arrivées. "},
        {"Les gens sont fatigué ce soir ", "Les gens sont fatigués ce soir "},
        {"Les enfants sont parti, puis ", "Les enfants sont partis, puis "},
    };
    expect_kept_and_fixed(kept, fixed);
}

TEST(CommitGrammarProse, AReflexiveParticipleAgreesWithItsSubjectWhereItsPronounIsItsDirectObject) {
    // A verb whose reflexive pronoun is its indirect object never agrees, a preposition after it or not; before a
    // word of quantity, or "du", "des" and "de la" that may open the direct object, the participle stays as typed.
    const std::vector<const char*> kept = {
        "Ils se sont écrit. ",
        "Ils se sont parlé dans le couloir. ",
        "Elles se sont téléphoné hier soir. ",
        "Ils se sont souri. ",
        "Elles se sont dit au revoir. ",
        "Ils se sont succédé à la tête du club. ",
        "Elles se sont ressemblé ",
        "Ils se sont répondu. ",
        "Elles se sont demandé pourquoi. ",
        "Elles se sont posé beaucoup de questions. ",
        "Ils se sont fait trop de soucis. ",
        "Ils se sont donné peu de temps. ",
        "Ils se sont offert plusieurs jours de repos. ",
        "Ils se sont servi du vin. ",
        "Ils se sont plaint du bruit. ",
        "Elles se sont servi des pâtes. ",
        "Ils se sont servi de la sauce. ",
        "Ils se sont fait de bons amis. ",
    };
    // Elsewhere it agrees with the subject before the reflexive pronoun, a pronoun or a noun group: before a
    // preposition, an adverb, the end of the sentence, and a "de" that opens a complement (a noun without its
    // determiner, a pronoun, an infinitive).
    const std::vector<std::pair<const char*, const char*>> fixed = {
        {"Elles se sont levé tôt. ", "Elles se sont levées tôt. "},
        {"Les filles se sont amusé. ", "Les filles se sont amusées. "},
        {"Mes sœurs se sont marié en mai. ", "Mes sœurs se sont mariées en mai. "},
        {"Ils se sont couché tard ", "Ils se sont couchés tard "},
        {"Elles se sont réveillé dans le train ", "Elles se sont réveillées dans le train "},
        {"Ils se sont dirigé vers la sortie. ", "Ils se sont dirigés vers la sortie. "},
        {"Ils se sont trompé de chemin. ", "Ils se sont trompés de chemin. "},
        {"Elles se sont occupé de tout. ", "Elles se sont occupées de tout. "},
        {"Ils se sont moqué de moi ", "Ils se sont moqués de moi "},
        {"Ils se sont dépêché de partir ", "Ils se sont dépêchés de partir "},
    };
    expect_kept_and_fixed(kept, fixed);
}

TEST(CommitGrammarProse, AColourBeforeANounOrAnAdjectiveThatShadesItStays) {
    const std::vector<const char*> kept = {
        "Les nappes sont blanc cassé. ",    "Les robes sont rose bonbon. ",    "Les murs sont rouge brique ",
        "Les fleurs sont jaune paille. ",   "Ses cheveux sont blond vénitien. ", "Les rideaux sont rouge sang. ",
        "Ses lèvres sont rouge cerise ",    "Les serviettes sont rose saumon. ", "Ses cheveux sont blond platine. ",
        "Les murs sont blancs et bleus. ", "Les murs sont blancs depuis hier. ",
    };
    // A conjunction, a preposition, an adverb, a determiner or the end of the sentence: the colour agrees.
    const std::vector<std::pair<const char*, const char*>> fixed = {
        {"Les murs sont blanc et bleus. ", "Les murs sont blancs et bleus. "},
        {"Les murs sont blanc depuis hier. ", "Les murs sont blancs depuis hier. "},
        {"Les murs sont blanc aussi ", "Les murs sont blancs aussi "},
        {"Les murs sont blanc cette année ", "Les murs sont blancs cette année "},
        {"Les nappes sont blanc. ", "Les nappes sont blanches. "},
    };
    expect_kept_and_fixed(kept, fixed);
}

TEST(CommitGrammarProse, APronounAfterAPrepositionIsNoSubjectOfTheInfinitiveAfterIt) {
    const std::vector<const char*> kept = {
        "Je suis allé chez elle chercher mes affaires. ",
        "Il va chez elle jouer aux cartes. ",
        "Je suis passé pour elle chercher un cadeau ",
        "Il part avec elles chercher du bois ",
        "Il est allé vers elle demander conseil. ",
        "Il va chez elle se reposer. ",
    };
    // The pronoun that begins its clause is the subject of the verb after it.
    expect_kept_and_fixed(kept, {{"Elle parler trop. ", "Elle parle trop. "},
                                 {"Et elles chercher partout ", "Et elles cherchent partout "}});
}

TEST(CommitGrammarProse, APossessiveBeforeItsNounStillTakesTheAgreeingForm) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"j'ai vu ma petit sœur ", "j'ai vu ma petite sœur "},
        {"dans ma nouveau maison ", "dans ma nouvelle maison "},
        {"c'est ma préféré ", "c'est ma préférée "},
        {"il a pris sa petit voiture ", "il a pris sa petite voiture "},
        {"avec ta beau robe ", "avec ta belle robe "},
        {"pour ma cher maman ", "pour ma chère maman "},
    };
    for (const auto& [typed, fixed] : rows) {
        EXPECT_EQ(typed_through("expert", typed), fixed);
        EXPECT_EQ(typed_through("mature", typed), fixed);
        EXPECT_EQ(typed_through("cold_start", typed), typed);
    }
}

TEST(CommitGrammarProse, GrandBeforeTheNounOfItsCompoundStays) {
    // grand-mère, grand-tante, grand-messe, grand-chose typed without their hyphen: "grand" never agrees there.
    const std::vector<const char*> kept = {
        "Ma grand mère arrive demain. ", "Sa grand tante est malade. ", "ma grand maman ",
        "la grand messe ",               "pas grand chose ",            "la grand rue est fermée ",
    };
    // Anywhere else "grand" agrees with the feminine determiner, the noun after it kept as typed.
    const std::vector<std::pair<const char*, const char*>> fixed = {
        {"une grand maison ", "une grande maison "},
        {"une grand et belle maison ", "une grande et belle maison "},
        {"Une grand.", "Une grande."},
        {"elle est grand ", "elle est grande "},
    };
    for (const std::string stage : {"mature", "expert"}) {
        for (const char* sentence : kept) EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
        for (const auto& [typed, right] : fixed) EXPECT_EQ(typed_through(stage, typed), right) << stage;
    }
    for (const char* sentence : kept) EXPECT_EQ(typed_through("cold_start", sentence), sentence);
    // The grammar menu still offers the feminine of the word alone.
    const std::vector<std::string> menu =
        engine_at("expert").contextual_grammar_candidates("grand", {.previous_token = "une"});
    EXPECT_NE(std::find(menu.begin(), menu.end(), "grande"), menu.end());
}

TEST(CommitGrammarProse, AnInfinitiveTypedAsAParticipleAfterAPrepositionIsFixed) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        // After a verb and "de".
        {"J'ai oublié de fermé la porte ", "J'ai oublié de fermer la porte "},
        {"j'ai décidé de changé de travail ", "j'ai décidé de changer de travail "},
        {"il a essayé de réparé la voiture ", "il a essayé de réparer la voiture "},
        {"je viens de terminé mon travail ", "je viens de terminer mon travail "},
        {"arrête de parlé ", "arrête de parler "},
        {"il tente de réparé ", "il tente de réparer "},
        {"n'oublie pas de fermé la porte ", "n'oublie pas de fermer la porte "},
        // A verb, "merci" or an impersonal adjective whose "de" takes nothing but a verb: a participle that is also a
        // noun is the infinitive there too.
        {"je viens de raté mon bus ", "je viens de rater mon bus "},
        {"j'avais oublié de coupé l'eau ", "j'avais oublié de couper l'eau "},
        {"Merci de confirmé votre présence ", "Merci de confirmer votre présence "},
        {"Serait-il possible de décalé notre rendez-vous ", "Serait-il possible de décaler notre rendez-vous "},
        {"il est obligatoire de déclaré tout changement ", "il est obligatoire de déclarer tout changement "},
        // After a bare noun that avoir takes, and after the locutions that only an infinitive follows.
        {"j'ai besoin de parlé avec toi ", "j'ai besoin de parler avec toi "},
        {"on a envie de dansé ", "on a envie de danser "},
        {"avant de commencé la réunion ", "avant de commencer la réunion "},
        {"afin de protégé les enfants ", "afin de protéger les enfants "},
        {"il est en train de mangé ", "il est en train de manger "},
        {"au lieu de travaillé ", "au lieu de travailler "},
        // Right after pour, sans, après.
        {"on sort pour mangé ", "on sort pour manger "},
        {"je suis venu pour aidé ", "je suis venu pour aider "},
        {"il est parti sans mangé ", "il est parti sans manger "},
        {"elle est sortie sans fermé la porte ", "elle est sortie sans fermer la porte "},
        {"après mangé on sort ", "après manger on sort "},
    };
    for (const auto& [typed, fixed] : rows) {
        EXPECT_EQ(typed_through("expert", typed), fixed);
        EXPECT_EQ(typed_through("mature", typed), fixed);
        EXPECT_EQ(typed_through("cold_start", typed), typed);
    }
}

TEST(CommitGrammarProse, ANounOrAnAdjectiveAfterAPrepositionStaysAtEveryStage) {
    const std::vector<const char*> sentences = {
        // After a noun or a pronoun, "de" opens its complement: an adjective, a participle or a noun.
        "il y a quelque chose de cassé ",
        "il n'y a rien de fait ",
        "il n'y a rien de prévu ",
        "quoi de prévu ce soir ",
        "il y a quelqu'un de blessé ",
        "une tasse de thé glacé ",
        "l'état de santé dégradé ",
        "un pot de fleurs séchées ",
        "une tranche de pain grillé ",
        "un verre de rosé ",
        "la date de livraison prévue ",
        "le fait de partir ",
        "j'ai besoin de repos ",
        "mettre de côté ",
        "tout de suite ",
        "de nouveau ",
        // A form of avoir or être, or a verb that takes an attribute or a bare noun, before "de" or "pour"; a noun
        // that is also a verb, with nothing before it that makes it the verb.
        "il y en a de cassés ",
        "il est de retour ",
        "il a été qualifié de dépassé ",
        "il m'a traité de menteur ",
        "il a changé de coupé ",
        "je viens de Paris ",
        "merci de votre aide ",
        "la charge utile de données ",
        "il a demandé de l'aide ",
        "Type de dégradé : linéaire ",
        "Nombre de touchés : deux ",
        "le type de donnée attendu ",
        "je le tiens pour acquis ",
        "il passe pour cultivé ",
        "il se fait passer pour mort ",
        // A noun after sans or pour; an infinitive already; a past infinitive.
        "un homme sans passé ",
        "sans arrêt ",
        "sans préjugé ",
        "une chambre pour invités ",
        "un cadeau pour invité ",
        "j'ai envie de salé ",
        "pour rappel ",
        "pour l'été ",
        "pour fêter ça ",
        "avant de partir ",
        "après avoir mangé ",
        "sans le savoir ",
        // Possessives after a verb or a preposition.
        "j'ai vu ma sœur ",
        "dans ma chambre ",
        "elle a perdu sa clé ",
        "j'aime ta robe ",
    };
    for (const std::string& stage : every_stage()) {
        for (const char* sentence : sentences) {
            EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
        }
    }
}

TEST(CommitGrammarProse, AfterAPastParticipleIsTheVerbFormAndANounStays) {
    const LexiconStore& lexicon = *engine_at("expert").lexicon;
    const WordClasses* classes = engine_at("expert").word_classes.get();
    const auto proposal = suggest_grammar_proposal("à", "mangé", lexicon, classes);
    ASSERT_TRUE(proposal.has_value());
    EXPECT_EQ(proposal->replacement_span, "manger");
    EXPECT_EQ(proposal->family, "verb_form");
    EXPECT_EQ(proposal->rule_id, "inf_er_pp");
    for (const char* kept : {"côté", "jour", "portée"}) {
        EXPECT_FALSE(suggest_grammar_proposal("à", kept, lexicon, classes).has_value()) << kept;
    }
    EXPECT_FALSE(suggest_grammar_proposal("de", "données", lexicon, classes, {.before_previous_token = "base"}));
}

TEST(CommitGrammarProse, WithoutTheDictionaryNothingIsRewrittenAndTheDiagnosticsSaySoOnce) {
    auto engine = std::make_unique<EngineProbe>(RealTimeEngineOptions{
        .config = test_support::fixture_config(test_support::fixture_temp_folder() / "grammar-prose-none"),
        .lexicon = test_support::standard_lexicon(),
        .qdrant = test_support::hints_off(),
        .word_classes = std::shared_ptr<const WordClasses>()});
    test_support::seed_learning_stage(*engine->learned, "expert");
    EngineState state = engine->new_state();
    std::int64_t clock = 1'700'000'000'000;
    int said = 0;
    for (const EventResult& result : test_support::type_text(*engine, state, "des chat et des chien ", clock, false)) {
        if (json_find(result.diagnostics, "grammar_word_classes") != nullptr) ++said;
    }
    EXPECT_EQ(state.committed_text, "des chat et des chien ");
    EXPECT_EQ(said, 1);
}

}  // namespace
}  // namespace morlisse
