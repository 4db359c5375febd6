/*
 * Turns learning figures into the texts and animation steps that the runtime row displays. The
 * text functions are stateless: they take stage data, statistics or pill inputs and return
 * finished strings or small view structures. The two animated classes hold a little state and
 * drive themselves through one-shot timers, each callback arming the next until its end condition
 * is met. They reach the screen only through the callbacks given to them, and cancel their timers
 * on destruction because the pending callbacks point back at the object.
 */
#include "buildWindows/editor/core/learning_dashboard.hpp"

#include <algorithm>
#include <cmath>

#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/engine/progressive_learning.hpp"

namespace ostrane {

namespace {

std::string count_text(std::int64_t value) { return std::to_string(value); }

// Observation targets are floating-point constants, cut to whole numbers here for display; the
// pair targets need no conversion.
std::int64_t target(double value) { return static_cast<std::int64_t>(value); }

// "{label} · {n}/{obs} obs · {p}/{pairs} paires" for the first three stages.
std::string early_stage_text(const std::string& label, std::int64_t n, std::int64_t p, std::int64_t obs_target,
                             std::int64_t pair_target) {
    // Both figures are capped at their targets, so one that is ahead reads as complete: 70
    // observations against a target of 50 shows "50/50" while the pairs may still be short.
    return label + " · " + count_text(std::min(n, obs_target)) + "/" + count_text(obs_target) + " obs · " +
           count_text(std::min(p, pair_target)) + "/" + count_text(pair_target) + " paires";
}

// Tolerates loosely typed statistics: 3.9 becomes 3, true becomes 1, and a missing key, text or
// null becomes 0.
std::int64_t stat_integer(const morlisse::Json& stats, std::string_view key) {
    const morlisse::Json* value = morlisse::json_find(stats, key);
    if (value == nullptr) return 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number()) return static_cast<std::int64_t>(value->get<double>());
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return 0;
}

// Unlike stat_integer, a boolean is not accepted here and gives 0.0.
double stat_real(const morlisse::Json& stats, std::string_view key) {
    const morlisse::Json* value = morlisse::json_find(stats, key);
    if (value == nullptr || !value->is_number()) return 0.0;
    return value->get<double>();
}

// Accepts numbers too, any non-zero value meaning true.
bool stat_flag(const morlisse::Json& stats, std::string_view key) {
    const morlisse::Json* value = morlisse::json_find(stats, key);
    if (value == nullptr) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    return false;
}

}  // namespace

std::int64_t rounded_count(double value) {
    // Converting NaN or infinity to an integer is undefined, so both become 0.
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int64_t>(morlisse::round_half_even(value));
}

// Picks the wording by stage rank. The first three stages share one format, the mature stage lists
// the four thresholds that lead to phase 5, and the last branch takes every other rank.
// Observations and the acceptance rate are rounded once at the top, so all the branches show the
// same figures.
StageSummary learning_stage_summary(const morlisse::LearningStage& stage, std::int64_t confirmed,
                                    std::int64_t entities) {
    StageSummary summary;
    const std::int64_t n = rounded_count(stage.observations);
    const std::int64_t p = stage.pairs;
    // The rate is a fraction and is shown as a percentage: 0.8 gives 80.
    const std::int64_t a = rounded_count(stage.accept_rate * 100.0);
    // This is a minimum rank, so an expert stage sets both mature and phase5.
    summary.mature = stage.at_least(morlisse::StageRank::mature);
    summary.phase5 = stage.is(morlisse::StageRank::expert);
    summary.tiles_visible = !summary.phase5;
    const std::string& label = stage.label;
    if (stage.is(morlisse::StageRank::cold_start)) {
        summary.text = early_stage_text(label, n, p, target(morlisse::PHASE1_OBS_TARGET), morlisse::PHASE1_PAIR_TARGET);
    } else if (stage.is(morlisse::StageRank::guided)) {
        summary.text = early_stage_text(label, n, p, target(morlisse::PHASE2_OBS_TARGET), morlisse::PHASE2_PAIR_TARGET);
    } else if (stage.is(morlisse::StageRank::personal)) {
        summary.text = early_stage_text(label, n, p, target(morlisse::PHASE3_OBS_TARGET), morlisse::PHASE3_PAIR_TARGET);
    } else if (stage.is(morlisse::StageRank::mature)) {
        const std::int64_t obs_target = target(morlisse::PHASE4_OBS_TARGET);
        const std::int64_t pair_target = morlisse::PHASE4_PAIR_TARGET;
        const std::int64_t confirmed_target = morlisse::PHASE5_CONFIRMED_TARGET_TARGET;
        // Every figure is capped at its threshold, so 93% acceptance reads "80/80%". The 80 is
        // written out here and in the tooltip below, so both must change together.
        summary.text = label + " · obs " + count_text(std::min(n, obs_target)) + "/" + count_text(obs_target) +
                       " · paires " + count_text(std::min(p, pair_target)) + "/" + count_text(pair_target) +
                       " · correctifs confirmés " + count_text(std::min(confirmed, confirmed_target)) + "/" +
                       count_text(confirmed_target) + " · accept " + count_text(std::min<std::int64_t>(a, 80)) +
                       "/80%";
        summary.tooltip =
            "La phase 5 s'active dès qu'une correction apprise fait atteindre les 4 seuils: " +
            count_text(obs_target) + " observations, " + count_text(pair_target) + " paires, " +
            count_text(confirmed_target) + " correctifs confirmés par au moins 2 fautes différentes, 80% d'acceptation.";
    } else {
        // The confirmed count is shown as target over target whatever the argument holds, while
        // pairs and acceptance appear uncapped in this stage.
        const std::int64_t confirmed_target = morlisse::PHASE5_CONFIRMED_TARGET_TARGET;
        summary.text = label + " · auto-validation exacte active · correctifs confirmés " +
                       count_text(confirmed_target) + "/" + count_text(confirmed_target) + " · " + count_text(p) +
                       " paires · " + count_text(a) + "% accepte";
        summary.tooltip =
            "Phase 5 active: Ostrane peut auto-valider une faute exacte déjà revue, ou une nouvelle variante proche si "
            "la cible a déjà été confirmée par plusieurs fautes différentes.";
    }
    // Added after every stage's text: 0 adds nothing, 1 adds "+1 entité" and 2 adds "+2 entités".
    if (entities > 0) summary.text += " · +" + count_text(entities) + (entities > 1 ? " entités" : " entité");
    return summary;
}

// 12.5 observations round to 12, so with 10 already synchronised 2 are pending. The floor of 0
// covers a total that has fallen below the synchronised mark.
std::int64_t pending_sync_observations(const morlisse::LearningStage& stage, std::int64_t synced_observations) {
    return std::max<std::int64_t>(0, rounded_count(stage.observations) - synced_observations);
}

std::string qdrant_sync_text(std::int64_t pending, std::int64_t threshold, bool sync_running) {
    // A running synchronisation is checked first, so its text appears even when nothing is
    // pending.
    if (sync_running) return " · sync qdrant… " + count_text(pending);
    if (pending == 0) return " · qdrant à jour";
    return " · qdrant " + count_text(pending) + "/" + count_text(threshold);
}

std::string learning_storage_status_text(const morlisse::Json& stats, std::int64_t last_check_ms,
                                         std::int64_t now_ms) {
    // Bytes to Kio with one decimal: 1536 gives 1.5.
    const std::string kio = morlisse::format_fixed(stat_real(stats, "snapshot_bytes") / 1024.0, 1);
    std::string audit = "pas encore terminé";
    // A check time of 0 means that no audit has finished, and the initial text stays.
    if (last_check_ms > 0) {
        // The clock may have been set back since the check; a negative age then counts as 0.
        const std::int64_t age = std::max<std::int64_t>(0, now_ms - last_check_ms);
        // Below one minute the age is shown in seconds, and never as 0: 400 ms reads "1 s", 59999
        // ms reads "59 s" and 90000 ms reads "1 min".
        if (age < 60000) {
            audit = "il y a " + count_text(std::max<std::int64_t>(1, age / 1000)) + " s";
        } else {
            audit = "il y a " + count_text(std::max<std::int64_t>(1, age / 60000)) + " min";
        }
    }
    return "Apprentissage : " + count_text(stat_integer(stats, "pair_count")) + " paire(s) · JSON " + kio +
           " Kio\nJournal : " + count_text(stat_integer(stats, "journal_entries")) + " mutation(s) · " +
           count_text(stat_integer(stats, "journal_bytes")) + " octet(s)\nJSON synchronisé : " +
           (stat_flag(stats, "json_synced") ? "oui" : "à la fermeture") + " · Dernier audit : " + audit;
}

// Keeps the order of the preview rows; a pair learned three times takes one line ending in "×3".
std::vector<std::string> session_learning_lines(const morlisse::SessionLearningPreview& preview) {
    std::vector<std::string> lines;
    lines.reserve(preview.rows.size());
    for (const auto& row : preview.rows) {
        std::string line = "• " + row.typed + " -> " + row.corrected;
        if (row.count > 1) line += " ×" + count_text(row.count);
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

// Newlines go between lines only, so the caller decides what follows the last one.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\n";
        out += lines[i];
    }
    return out;
}

std::string session_block(const RuntimePillInputs& in) {
    return "Session courante: " + count_text(in.session_pairs) + " paire(s) apprise(s).\n" +
           joined_lines(in.session_lines);
}

}  // namespace

// Three states in order of priority: a running detox hides everything else, then toxic pairs, then
// the ready state. The first two return early with warn and pulse set, while the last leaves both
// at false, which is how the blinking and the warning style end.
RuntimePillView runtime_pill_view(const RuntimePillInputs& in) {
    RuntimePillView view;
    // The maturity of the stage changes only this base label, which all three states reuse.
    const std::string base = in.mature ? "moteur: Ostrane" : "moteur: prêt";
    // The toxic count may still be the one from before the cleaning, so it isn't shown while the
    // detox runs.
    if (in.detox_running) {
        view.label = "☠ " + base + " · detox…";
        view.warn = true;
        view.tooltip = "Désintoxication du moteur en cours…";
        view.pulse = true;
        return view;
    }
    if (in.toxic_pairs > 0) {
        view.label = "☠ " + base;
        view.warn = true;
        view.tooltip = count_text(in.toxic_pairs) +
                       " paire(s) toxique(s) potentielle(s) détectée(s).\nCliquez pour lancer une désintoxication "
                       "immédiate.\n";
        if (!in.toxic_examples.empty()) {
            view.tooltip += "\nExemples:\n";
            // The tooltip lists at most four examples, though the count above it covers all the
            // pairs.
            const std::size_t shown = std::min<std::size_t>(4, in.toxic_examples.size());
            for (std::size_t i = 0; i < shown; ++i) {
                const morlisse::ToxicPair& example = in.toxic_examples[i];
                if (i > 0) view.tooltip += "\n";
                view.tooltip += "• " + example.typed + " -> " + example.corrected + " (" + example.reason + ")";
            }
        }
        // The session block and the storage lines are set apart by blank lines; the session block
        // is left out when no pair was learned.
        if (in.session_pairs > 0) view.tooltip += "\n\n" + session_block(in);
        view.tooltip += "\n\n" + in.storage_text;
        view.pulse = true;
        return view;
    }
    view.label = base;
    view.tooltip = "Moteur Ostrane prêt.";
    if (in.session_pairs > 0) {
        view.tooltip += "\n\n" + session_block(in);
    } else {
        view.tooltip += " La bulle affichera les learns de session et les paires toxiques détectées si nécessaire.";
    }
    view.tooltip += "\n\n" + in.storage_text;
    return view;
}

// ---- Stage tiles ------------------------------------------------------------------------------------------------

LearningStageTiles::LearningStageTiles(OneShotTimer& step_timer, OneShotTimer& boot_timer, Hooks hooks)
    : step_timer_(step_timer), boot_timer_(boot_timer), hooks_(std::move(hooks)) {}

// The timers are references to objects owned elsewhere and may outlive this one. Their callbacks
// capture this, so they must not fire afterwards.
LearningStageTiles::~LearningStageTiles() {
    step_timer_.cancel();
    boot_timer_.cancel();
}

// Records the rank before calling the hook, so display_rank() already agrees with what is being
// shown. A rank of -1 stands for no tile reached.
void LearningStageTiles::set_tiles(int rank) {
    display_rank_ = rank;
    if (hooks_.show) hooks_.show(rank);
}

// Shows the starting rank at once, then lets step() climb one tile per timer tick. With the intro
// pending and a rank of 2, the tiles go -1, 0, 1, 2, the last one 960 ms after the call. With the
// intro done, a change from 4 to 1 is shown immediately and arms no timer.
void LearningStageTiles::animate_to(int rank) {
    // Ranks outside the tiles are pulled to the nearest end, so with five tiles 7 becomes 4.
    const int wanted = std::clamp(rank, 0, LEARNING_STAGE_TILE_COUNT - 1);
    // A repeated request for the same rank must leave the climb alone, otherwise frequent
    // refreshes would keep restarting its delay. A different rank stops it and starts over from
    // the current position.
    if (step_timer_.pending()) {
        if (target_rank_ == wanted) return;
        step_timer_.cancel();
    }
    target_rank_ = wanted;
    // Until the first climb has finished, each new target starts from empty tiles. Later climbs
    // continue from the rank on display.
    int start = intro_pending_ ? -1 : display_rank_;
    // A drop is shown at once.
    if (start > wanted) start = wanted;
    set_tiles(start);
    if (start == wanted) {
        intro_pending_ = false;
        return;
    }
    step_timer_.start(LEARNING_STAGE_STEP_MS, [this] { step(); });
}

// Advances one tile and re-arms until the target is reached. Only then is the intro marked as
// done, so an interrupted first climb begins again from empty.
void LearningStageTiles::step() {
    const int next = display_rank_ + 1;
    set_tiles(next);
    if (next >= target_rank_) {
        intro_pending_ = false;
        return;
    }
    step_timer_.start(LEARNING_STAGE_STEP_MS, [this] { step(); });
}

void LearningStageTiles::start_boot() {
    // A second call while the animation runs would reset it to empty tiles, so it is ignored.
    if (boot_timer_.pending()) return;
    if (hooks_.boot_started) hooks_.boot_started();
    boot_rank_ = -1;
    set_tiles(-1);
    boot_timer_.start(LEARNING_STAGE_BOOT_STEP_MS, [this] { boot_step(); });
}

void LearningStageTiles::boot_step() {
    // Leaves without re-arming and without changing the tiles; the last boot frame stays until
    // another call replaces it.
    if (hooks_.engine_ready && hooks_.engine_ready()) return;
    ++boot_rank_;
    // After the last tile the row goes empty for one tick and the cycle restarts. With five tiles
    // a lap is six ticks, or 1560 ms.
    if (boot_rank_ >= LEARNING_STAGE_TILE_COUNT) {
        boot_rank_ = -1;
        set_tiles(-1);
    } else {
        set_tiles(boot_rank_);
    }
    boot_timer_.start(LEARNING_STAGE_BOOT_STEP_MS, [this] { boot_step(); });
}

// Sets the intro flag again so that the next animate_to climbs from empty rather than from the
// last boot frame. It therefore has to be called before animate_to. The tiles on screen aren't
// redrawn here.
void LearningStageTiles::stop_boot() {
    boot_timer_.cancel();
    boot_rank_ = -1;
    intro_pending_ = true;
}

// ---- Toxic pulse ------------------------------------------------------------------------------------------------

ToxicPulse::ToxicPulse(OneShotTimer& timer, std::function<std::int64_t()> toxic_pairs,
                       std::function<void(bool on)> show)
    : timer_(timer), toxic_pairs_(std::move(toxic_pairs)), show_(std::move(show)) {}

// The timer callback captures this, so it must not outlive the object.
ToxicPulse::~ToxicPulse() { timer_.cancel(); }

void ToxicPulse::start() {
    // Calling this again while blinking keeps the current phase and delay. The first flip comes
    // one interval after the start, not at once.
    if (timer_.pending()) return;
    timer_.start(TOXIC_BADGE_PULSE_MS, [this] { tick(); });
}

void ToxicPulse::tick() {
    // The count is asked for again at each tick, so the blinking ends by itself once the pairs are
    // gone, without an explicit stop().
    if (toxic_pairs_() <= 0) {
        stop();
        return;
    }
    on_ = !on_;
    show_(on_);
    timer_.start(TOXIC_BADGE_PULSE_MS, [this] { tick(); });
}

// Always sends the off phase, even when nothing was running, so the pill can't be left in its
// highlighted state.
void ToxicPulse::stop() {
    timer_.cancel();
    on_ = false;
    show_(false);
}

}  // namespace ostrane
