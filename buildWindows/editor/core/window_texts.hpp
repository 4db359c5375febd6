// The fixed texts of the editor window: the shortcut summary under the status line and the help overlay's markup.
#pragma once

#include <string_view>

namespace ostrane {

// Holds the window's French wording as compile-time constants, which CamborinWindow copies into
// strings through _shortcuts_text and _help_text. The shortcut line is plain text, while the help
// carries bold tags. Neither is derived from the key handling, so changing a key, such as F1 in
// decide_window_key_press, means editing the wording here by hand.
inline constexpr std::string_view SHORTCUTS_TEXT =
    "Raccourcis: Tab accepter · molette/↑↓ naviguer sugg · Esc fermer · Espace valider (Ostrane corrige) · "
    "Ctrl+Z annuler · Ctrl+Y rétablir · F1 aide";

// Adjacent literals are joined with nothing between them, so a line ends only where \n is written,
// and a sentence split across two literals needs its space kept before the closing quote, as in
// "lancer la " followed by "requête". Because the text is markup, each bold tag needs its closing
// tag, and a literal ampersand or left angle bracket must be written as an entity; one malformed
// spot makes the markup parser reject the whole string. The double braces around the dots are
// ordinary characters, shown as typed.
inline constexpr std::string_view HELP_TEXT =
    "<b>Tab</b>: accepter la suggestion affichée.\n"
    "<b>Molette</b>: parcourir les suggestions (menu visible).\n"
    "<b>↑/↓</b>: parcourir les suggestions (après <b>Tab</b> ou une courte pause).\n"
    "<b>Esc</b>: fermer le menu suggestion.\n"
    "<b>Espace</b>: valider le mot, Ostrane corrige si besoin.\n"
    "<b>Ctrl+Z</b> / <b>Ctrl+Y</b>: annuler / rétablir.\n"
    "<b>Ctrl+←/→</b>: naviguer par mot (édition).\n"
    "\n"
    "<b>Alt+clic</b> sur Insérer dans Chromium ou Firefox: insérer dans zone de saisie reliée puis lancer la "
    "requête si son bouton est identifié sans ambiguïté.\n"
    "<b>Alt+Enter</b> dans fenetre d'écriture Ostrane: même effet que [alt+clic] sur [insérer dans zone liée] dans "
    "navigateur chromium ou firefox.\n"
    "\n"
    "<b>Former Ostrane</b>: quand le logo pulse, il vient d'apprendre votre geste.\n"
    "Pour aller vite: pensez une phrase simple, tapez-la detendu, puis corrigez ensuite vos fautes de frappe. Une "
    "derniere fois.\n"
    "Si la bonne correction est deja affichee en premier dans la bulle, faites <b>Tab</b>: Ostrane l'enregistre.\n"
    "Corriger des fautes differentes aide Ostrane a reconnaitre vos habitudes. Refaire plusieurs corrections utiles "
    "l'aide a devenir plus automatique.\n"
    "Taper du texte seul ne suffit pas: il apprend surtout quand vous confirmez ou corrigez proprement.\n"
    "\n"
    "<b>Jargons</b>: tout ce qui est entre <b>{{...}}</b> est appris comme entité (ex: noms, jargon).\n"
    "<b>Ponctuation</b> collée <b>(.,;:!?)</b>: marque des fins utiles de séquence pour stabiliser l’édition.\n"
    "\n"
    "<b>Phases moteur</b>:\n"
    "<b>1</b> apprentissage: Ostrane decouvre votre frappe.\n"
    "<b>2</b> guidé: il commence a proposer juste plus souvent.\n"
    "<b>3</b> fluide: beaucoup de fautes de frappe deviennent faciles a rattraper.\n"
    "<b>4</b> personnel: le moteur devient vraiment le votre, et la grammaire s'active aussi.\n"
    "Il faut atteindre assez de corrections et de validations pour que cela devienne de plus en plus automatique.\n"
    "<b>5</b> auto-application: le moteur gère votre frappe, la grammaire est active et il auto-applique en cours "
    "de frappe 99,1% de ses suggestions. mais continue d'apprendre selon vos post éditions.\n"
    "\n"
    "Badge moteur: s’il devient <b>orange-rouge clignotant </b>, survolez-le pour voir les paires toxiques puis "
    "cliquez pour nettoyer.\n"
    "L’audit complet peut être lancé dans <b>Maintenance de l’apprentissage</b>. La fermeture ne vérifie que les "
    "changements de la session.";

}  // namespace ostrane
