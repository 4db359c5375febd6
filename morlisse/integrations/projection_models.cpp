/*
 * Drives the life of a text projection from armed field to acknowledgement, and keeps the list of
 * armed fields beside it. A checked target goes into the manager, which opens a session as armed;
 * a send moves it to waiting_ack under a new sequence number, and the matching acknowledgement
 * settles it as committed, lost, conflict or error. From error another send may follow, while the
 * terminal states need a new session. The registry works separately, reaching its entries by field
 * key or, through a second map, by session id. Manager and registry each guard their state with
 * their own mutex, and the private helpers rely on the caller holding it.
 */
#include "morlisse/integrations/projection_models.hpp"

#include <algorithm>
#include <array>
#include <random>

#include "morlisse/base/digest.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// Both directions of the text conversion read this table, so a new state needs a row here and a
// larger size. The size must equal the number of rows: a spare slot would be value-initialised to
// idle with an empty text, and an empty string would then parse as idle.
constexpr std::array<std::pair<ProjectionState, std::string_view>, 8> STATE_TEXTS{{
    {ProjectionState::idle, "idle"},
    {ProjectionState::armed, "armed"},
    {ProjectionState::waiting_ack, "waiting_ack"},
    {ProjectionState::committed, "committed"},
    {ProjectionState::cancelled, "cancelled"},
    {ProjectionState::lost, "lost"},
    {ProjectionState::conflict, "conflict"},
    {ProjectionState::error, "error"},
}};

// The same rule on rows and size holds here, with more at stake: a spare slot would pair the first
// member, applied, with an empty text, so an empty status would read as a success.
constexpr std::array<std::pair<AckStatus, std::string_view>, 8> ACK_TEXTS{{
    {AckStatus::applied, "applied"},
    {AckStatus::applied_submitted, "applied_submitted"},
    {AckStatus::applied_submit_unavailable, "applied_submit_unavailable"},
    {AckStatus::applied_submit_ambiguous, "applied_submit_ambiguous"},
    {AckStatus::target_lost, "target_lost"},
    {AckStatus::target_conflict, "target_conflict"},
    {AckStatus::unsupported_field, "unsupported_field"},
    {AckStatus::error, "error"},
}};

constexpr std::string_view NO_TARGET_ARMED = "aucune cible Ostrane armée";

// An empty text counts as blank, because the loop then finds no character that is not white space.
bool is_blank(std::string_view text) {
    for (char32_t c : utf8_decode(text)) {
        if (!is_white_space(c)) return false;
    }
    return true;
}

std::string with_state(std::string_view prefix, ProjectionState state) {
    std::string message(prefix);
    message += to_text(state);
    return message;
}

}  // namespace

bool is_supported_field_kind(std::string_view kind) noexcept {
    return std::find(std::begin(SUPPORTED_FIELD_KINDS), std::end(SUPPORTED_FIELD_KINDS), kind) !=
           std::end(SUPPORTED_FIELD_KINDS);
}

// A value outside the table gives an empty view rather than an error.
std::string_view to_text(ProjectionState state) noexcept {
    for (const auto& [member, text] : STATE_TEXTS) {
        if (member == state) return text;
    }
    return {};
}

// The match is exact and case-sensitive: "armed" gives a state, "Armed" gives nothing.
std::optional<ProjectionState> projection_state_from_text(std::string_view text) noexcept {
    for (const auto& [member, member_text] : STATE_TEXTS) {
        if (member_text == text) return member;
    }
    return std::nullopt;
}

// arm(), reset() and end_as() all decide by this test. Since error is not terminal, a failed
// session still blocks arm() and reset() until it is cancelled, marked lost or in conflict, or
// replaced through select().
bool is_terminal(ProjectionState state) noexcept {
    return state == ProjectionState::committed || state == ProjectionState::cancelled ||
           state == ProjectionState::lost || state == ProjectionState::conflict;
}

std::string_view to_text(AckStatus status) noexcept {
    for (const auto& [member, text] : ACK_TEXTS) {
        if (member == status) return text;
    }
    return {};
}

std::optional<AckStatus> ack_status_from_text(std::string_view text) noexcept {
    for (const auto& [member, member_text] : ACK_TEXTS) {
        if (member_text == text) return member;
    }
    return std::nullopt;
}

bool is_applied(AckStatus status) noexcept {
    return status == AckStatus::applied || status == AckStatus::applied_submitted ||
           status == AckStatus::applied_submit_unavailable || status == AckStatus::applied_submit_ambiguous;
}

// ---- Targets ------------------------------------------------------------------------------------------------------

std::size_t TargetKeyHash::operator()(const TargetKey& key) const noexcept {
    // Folds the four parts of the key into one seed. Each mix step also shifts the running seed,
    // so the result depends on position: tab 3 with frame 0 is not simply interchangeable with tab
    // 0 with frame 3.
    std::size_t seed = std::hash<std::string>{}(std::get<0>(key));
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::int64_t>{}(std::get<1>(key)));
    mix(std::hash<std::int64_t>{}(std::get<2>(key)));
    mix(std::hash<std::string>{}(std::get<3>(key)));
    return seed;
}

TargetDescriptor::TargetDescriptor(TargetFields fields) : fields_(std::move(fields)) {
    // The checks run in this order and the first failure decides the message.
    if (is_blank(fields_.session_id)) throw ProjectionError("session_id manquant");
    if (is_blank(fields_.field_id)) throw ProjectionError("field_id manquant");
    if (is_blank(fields_.browser_id)) throw ProjectionError("browser_id manquant");
    // Zero is valid for both numbers; only negative values are refused.
    if (fields_.tab_id < 0 || fields_.frame_id < 0) {
        throw ProjectionError("identifiant d'onglet ou de frame invalide");
    }
    if (!is_supported_field_kind(fields_.field_kind)) {
        throw ProjectionError("champ non supporté: " + fields_.field_kind);
    }
    if (!fields_.explicit_gesture) throw ProjectionError("l'armement V1 exige un geste explicite sur le Dock");
}

TargetDescriptor TargetDescriptor::new_target(NewTargetFields fields) {
    // The result still passes through the checking constructor, so a blank field id or an
    // unsupported kind throws here too.
    return TargetDescriptor(TargetFields{
        .session_id = random_uuid4(),
        .field_id = std::move(fields.field_id),
        .tab_id = fields.tab_id,
        .frame_id = fields.frame_id,
        .field_kind = std::move(fields.field_kind),
        .target_label = std::move(fields.target_label),
        .explicit_gesture = true,
        .browser_id = "chromium",
        .request_ostrane_present = true,
    });
}

TargetKey TargetDescriptor::target_key() const {
    return TargetKey{fields_.browser_id, fields_.tab_id, fields_.frame_id, fields_.field_id};
}

// Compares all nine fields, unlike target_key(). Two armings of one page field under different
// session ids have equal keys yet are unequal targets.
bool operator==(const TargetDescriptor& a, const TargetDescriptor& b) {
    const TargetFields& x = a.fields_;
    const TargetFields& y = b.fields_;
    return x.session_id == y.session_id && x.field_id == y.field_id && x.tab_id == y.tab_id &&
           x.frame_id == y.frame_id && x.field_kind == y.field_kind && x.target_label == y.target_label &&
           x.explicit_gesture == y.explicit_gesture && x.browser_id == y.browser_id &&
           x.request_ostrane_present == y.request_ostrane_present;
}

std::string random_uuid4() {
    // One device per thread, so concurrent callers share no generator state.
    static thread_local std::random_device device;
    UuidBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Each 32-bit word fills four bytes, lowest byte first.
        std::uint32_t word = device();
        for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    // The masks keep the random low bits and force the high ones: 0xAB in byte 6 becomes 0x4B, and
    // 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return format_uuid(bytes);
}

// ---- Sends --------------------------------------------------------------------------------------------------------

Json SendText::as_dict() const {
    Json object = Json::object();
    json_append_member(object, "version", version);
    json_append_member(object, "type", type);
    json_append_member(object, "session_id", session_id);
    json_append_member(object, "seq", seq);
    json_append_member(object, "text", text);
    json_append_member(object, "submit_after", submit_after);
    return object;
}

// ---- Manager ------------------------------------------------------------------------------------------------------

ProjectionManager::ProjectionManager(ProjectionManagerOptions options) : max_text_bytes_(options.max_text_bytes) {
    // begin_send() casts the limit to an unsigned size. A negative limit such as -1 would turn
    // into a huge number there and switch the check off.
    if (max_text_bytes_ <= 0) throw std::invalid_argument("max_text_bytes doit être positif");
}

std::shared_ptr<ProjectionSession> ProjectionManager::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

ProjectionState ProjectionManager::state() const {
    std::lock_guard lock(mutex_);
    return session_ ? session_->state : ProjectionState::idle;
}

// Call with the mutex held, and keep the reference no longer than the lock: arm(), select() and
// reset() replace or drop the session behind it.
ProjectionSession& ProjectionManager::require_session() const {
    if (!session_) throw ProjectionError(std::string(NO_TARGET_ARMED));
    return *session_;
}

// Refuses to displace a session that is not terminal, whereas select() replaces one in any state
// but waiting_ack. The previous record is not altered; a caller still holding its pointer sees its
// last state.
std::shared_ptr<ProjectionSession> ProjectionManager::arm(const TargetDescriptor& target) {
    std::lock_guard lock(mutex_);
    if (session_ && !session_->terminal()) throw ProjectionError("une cible Ostrane est déjà armée");
    session_ = std::make_shared<ProjectionSession>(target);
    return session_;
}

std::shared_ptr<ProjectionSession> ProjectionManager::select(const TargetDescriptor& target) {
    std::lock_guard lock(mutex_);
    if (session_ && session_->state == ProjectionState::waiting_ack) {
        throw ProjectionError("changement de cible interdit pendant un envoi");
    }
    // Even the very same target starts over: its next send is number 1 of a new session.
    session_ = std::make_shared<ProjectionSession>(target);
    return session_;
}

// Allowed from armed and from error, the latter being the retry path. If send 1 ends in error, the
// next call issues number 2, and a late answer to 1 no longer matches the pending number.
SendText ProjectionManager::begin_send(std::string_view text, bool submit_after) {
    std::lock_guard lock(mutex_);
    ProjectionSession& session = require_session();
    if (session.state != ProjectionState::armed && session.state != ProjectionState::error) {
        throw ProjectionError(with_state("envoi interdit depuis l'état ", session.state));
    }
    // Bytes that are not UTF-8 are not text: they could not be written on the wire as the page would read them.
    if (!utf8_is_valid(text)) throw ProjectionError("le texte projeté doit être une chaîne");
    // The limit counts bytes, not characters, and is inclusive: with the default 65536, exactly
    // 32768 letters "é" of two bytes each pass and one more is refused. An empty text passes.
    if (text.size() > static_cast<std::size_t>(max_text_bytes_)) {
        throw ProjectionError("texte projeté trop volumineux");
    }
    // All refusals lie above this point, so a rejected text uses up no sequence number and leaves
    // the state alone.
    session.last_seq += 1;
    session.pending_seq = session.last_seq;
    session.last_error.clear();
    session.state = ProjectionState::waiting_ack;
    return SendText{
        .session_id = session.session_id(),
        .seq = session.last_seq,
        .text = std::string(text),
        .submit_after = submit_after,
    };
}

// Shared end of both acknowledge() overloads, which hold the mutex around it. The status comes as
// a callback so that it is converted only after the session id, the state and the sequence number
// have all matched.
bool ProjectionManager::settle(std::string_view session_id, std::int64_t seq,
                               const std::function<AckStatus()>& read_status, std::string_view error) {
    if (!session_ || session_->session_id() != session_id || session_->state != ProjectionState::waiting_ack ||
        session_->pending_seq != seq) {
        return false;  // unrelated or stale: not an error
    }
    // The status is read only now, so that a stale acknowledgement never raises.
    const AckStatus status = read_status();
    // Nothing has changed before this line. If reading the status threw, the send is still pending
    // and a later valid acknowledgement can settle it.
    ProjectionSession& session = *session_;
    session.pending_seq.reset();
    if (is_applied(status)) {
        session.state = ProjectionState::committed;
    } else if (status == AckStatus::target_lost) {
        session.state = ProjectionState::lost;
    } else if (status == AckStatus::target_conflict) {
        session.state = ProjectionState::conflict;
    } else {
        // Reached by unsupported_field and error. Without an error text the status name is stored,
        // for example "unsupported_field", so last_error is not left empty.
        session.state = ProjectionState::error;
        session.last_error = error.empty() ? std::string(to_text(status)) : std::string(error);
    }
    return true;
}

bool ProjectionManager::acknowledge(std::string_view session_id, std::int64_t seq, AckStatus status,
                                    std::string_view error) {
    std::lock_guard lock(mutex_);
    return settle(session_id, seq, [status] { return status; }, error);
}

bool ProjectionManager::acknowledge(std::string_view session_id, std::int64_t seq, std::string_view status,
                                    std::string_view error) {
    std::lock_guard lock(mutex_);
    // The callback runs before settle() returns, so capturing the view of the caller's text is
    // enough.
    return settle(
        session_id, seq,
        [status] {
            std::optional<AckStatus> member = ack_status_from_text(status);
            if (!member) throw ProjectionError("statut ACK inconnu: " + std::string(status));
            return *member;
        },
        error);
}

// Returns true when it cancels and false when the session was already cancelled, so repeating it
// is harmless. While a send is pending, or after committed, lost or conflict, it throws.
bool ProjectionManager::cancel() {
    std::lock_guard lock(mutex_);
    ProjectionSession& session = require_session();
    switch (session.state) {
        case ProjectionState::armed:
        case ProjectionState::error:
            session.pending_seq.reset();
            session.state = ProjectionState::cancelled;
            return true;
        case ProjectionState::cancelled:
            return false;
        default:
            throw ProjectionError(with_state("annulation interdite depuis l'état ", session.state));
    }
}

// Unlike cancel(), this works during a pending send. Clearing the pending number and leaving
// waiting_ack means an acknowledgement arriving afterwards is reported as stale. A session already
// terminal keeps its first outcome and the result is false.
bool ProjectionManager::end_as(ProjectionState state) {
    std::lock_guard lock(mutex_);
    ProjectionSession& session = require_session();
    if (session.terminal()) return false;
    session.pending_seq.reset();
    session.state = state;
    return true;
}

bool ProjectionManager::target_lost() { return end_as(ProjectionState::lost); }

bool ProjectionManager::target_conflict() { return end_as(ProjectionState::conflict); }

// Does nothing when there is no session.
void ProjectionManager::reset() {
    std::lock_guard lock(mutex_);
    if (session_ && !session_->terminal()) throw ProjectionError("reset interdit pendant une session active");
    session_.reset();
}

// ---- Registry -----------------------------------------------------------------------------------------------------

std::vector<ProjectionTargetRegistry::Entry>::iterator ProjectionTargetRegistry::find_key(const TargetKey& key) {
    return std::find_if(targets_.begin(), targets_.end(), [&key](const Entry& entry) { return entry.key == key; });
}

std::vector<TargetDescriptor> ProjectionTargetRegistry::targets() const {
    std::lock_guard lock(mutex_);
    std::vector<TargetDescriptor> result;
    result.reserve(targets_.size());
    for (const Entry& entry : targets_) result.push_back(entry.target);
    return result;
}

std::optional<TargetDescriptor> ProjectionTargetRegistry::active_target() const {
    std::lock_guard lock(mutex_);
    if (!active_key_) return std::nullopt;
    for (const Entry& entry : targets_) {
        if (entry.key == *active_key_) return entry.target;
    }
    return std::nullopt;
}

// Stores a field once per key. Arming the same field as "s1" and then "s2" leaves one entry, in
// its first position, reachable only through "s2".
TargetDescriptor ProjectionTargetRegistry::discover(const TargetDescriptor& target, bool activate) {
    std::lock_guard lock(mutex_);
    TargetKey key = target.target_key();
    auto it = find_key(key);
    if (it != targets_.end()) {
        // The older arming of this field can no longer be activated or removed by its session id.
        session_keys_.erase(it->target.session_id());
        it->target = target;  // a known field keeps its place in the discovery order
    } else {
        targets_.push_back(Entry{key, target});
    }
    // Must follow the erase above: when the same session id is discovered again, erasing
    // afterwards would remove the fresh mapping.
    session_keys_.insert_or_assign(target.session_id(), key);
    // The first field becomes active even when activation was not requested. Because the active
    // mark is a key and not a session id, arming the active field again keeps it active.
    if (activate || !active_key_) active_key_ = key;
    return target;
}

// Goes from session id to key to entry, and either step failing gives the same error with the
// active field unchanged.
TargetDescriptor ProjectionTargetRegistry::activate(std::string_view session_id) {
    std::lock_guard lock(mutex_);
    auto known = session_keys_.find(session_id);
    if (known == session_keys_.end()) throw ProjectionError("cible navigateur inconnue");
    auto it = find_key(known->second);
    if (it == targets_.end()) throw ProjectionError("cible navigateur inconnue");
    active_key_ = it->key;
    return it->target;
}

std::optional<TargetDescriptor> ProjectionTargetRegistry::remove_session(std::string_view session_id) {
    std::lock_guard lock(mutex_);
    auto known = session_keys_.find(session_id);
    if (known == session_keys_.end()) return std::nullopt;
    // Copied because erasing the map node on the next line destroys the key it holds.
    TargetKey key = known->second;
    session_keys_.erase(known);
    auto it = find_key(key);
    // The field may have been armed again since: that newer arming stays.
    if (it == targets_.end() || it->target.session_id() != session_id) return std::nullopt;
    TargetDescriptor removed = it->target;
    targets_.erase(it);
    // If the active field goes, the oldest remaining one takes over: with f1, f2 and f3 stored and
    // f2 active, removing f2 activates f1. Removing an inactive field leaves the choice as it was.
    if (active_key_ == key) {
        if (targets_.empty()) {
            active_key_.reset();
        } else {
            active_key_ = targets_.front().key;
        }
    }
    return removed;
}

// The three members are emptied under one lock, so no session id or active key outlives the
// entries it refers to.
void ProjectionTargetRegistry::clear() {
    std::lock_guard lock(mutex_);
    targets_.clear();
    session_keys_.clear();
    active_key_.reset();
}

}  // namespace morlisse

std::size_t std::hash<morlisse::TargetDescriptor>::operator()(const morlisse::TargetDescriptor& target) const noexcept {
    const morlisse::TargetFields& f = target.fields();
    // Starts from the key's hash and mixes in the remaining fields, covering the same nine that
    // equality compares. A field added to equality may be left out here, but one ignored by
    // equality must not be added, or equal targets could hash differently.
    std::size_t seed = morlisse::TargetKeyHash{}(target.target_key());
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(f.session_id));
    mix(std::hash<std::string>{}(f.field_kind));
    mix(std::hash<std::string>{}(f.target_label));
    // The two flags occupy separate bits, so their four combinations give 0 to 3; both true gives
    // 3.
    mix(static_cast<std::size_t>(f.explicit_gesture) | (static_cast<std::size_t>(f.request_ostrane_present) << 1));
    return seed;
}
