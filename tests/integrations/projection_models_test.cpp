/*
 * Checks how text is projected into a chosen browser field: target validation, the wire message,
 * the session state machine and the registry of known targets. A manager is armed with a target,
 * numbers each send and waits for the acknowledgement carrying the same session and number. The
 * tests separate two kinds of negative answer: a forbidden operation throws ProjectionError with
 * an exact message, while a late or pointless one returns false, and both leave the session
 * untouched. A table covers every state with every event, and the tests after it look at
 * numbering, error texts and size limits.
 */
#include "morlisse/integrations/projection_models.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <variant>

namespace morlisse {
namespace {

// Gives fields that pass every check, so a test varies only what it needs. Two calls with
// different session ids and the default field id describe the same browser field armed in two
// sessions.
TargetFields field(std::string session_id, std::string field_id = "prompt", std::int64_t tab = 7) {
    return TargetFields{.session_id = std::move(session_id), .field_id = std::move(field_id), .tab_id = tab,
                        .frame_id = 0, .field_kind = "textarea"};
}

// Only ProjectionError counts as a refusal; another exception escapes and fails the test. The
// fallback text matches no expected message, so an operation wrongly accepted is reported as such.
std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const ProjectionError& error) {
        return error.what();
    }
    return "(no refusal)";
}

// ---- Targets ------------------------------------------------------------------------------------------------------

TEST(TargetDescriptor, ChecksRunInOrderAndTheFirstFailureSpeaks) {
    struct Case {
        const char* name;
        // Applied to an otherwise valid target, so a row shows the effect of its own change alone.
        // The row with a blank session and a bad kind breaks two rules at once to pin which is
        // checked first.
        std::function<void(TargetFields&)> change;
        std::string expected;  // empty: accepted
    };
    // A session id made of a space, a tab and a no-break space counts as blank, so the blank test
    // goes beyond ASCII. An empty label, in contrast, is accepted.
    const Case cases[] = {
        {"valid", [](TargetFields&) {}, ""},
        {"empty label is valid", [](TargetFields& f) { f.target_label = ""; }, ""},
        {"every supported kind", [](TargetFields& f) { f.field_kind = "contenteditable"; }, ""},
        {"blank session and bad kind", [](TargetFields& f) { f.session_id = " \t\u00a0"; f.field_kind = "select"; },
         "session_id manquant"},
        {"empty field id", [](TargetFields& f) { f.field_id = ""; }, "field_id manquant"},
        {"blank browser", [](TargetFields& f) { f.browser_id = "  "; }, "browser_id manquant"},
        {"negative tab", [](TargetFields& f) { f.tab_id = -1; }, "identifiant d'onglet ou de frame invalide"},
        {"negative frame", [](TargetFields& f) { f.frame_id = -3; }, "identifiant d'onglet ou de frame invalide"},
        {"kind in capitals", [](TargetFields& f) { f.field_kind = "INPUT_TEXT"; }, "champ non supporté: INPUT_TEXT"},
        {"no gesture", [](TargetFields& f) { f.explicit_gesture = false; },
         "l'armement V1 exige un geste explicite sur le Dock"},
    };
    for (const Case& c : cases) {
        TargetFields fields = field("s1");
        c.change(fields);
        // The braces matter: TargetDescriptor(fields); as a statement would declare a variable
        // named fields instead of building a descriptor from the captured one.
        std::string got = c.expected.empty() ? "" : refusal([&] { TargetDescriptor{fields}; });
        if (c.expected.empty()) {
            EXPECT_NO_THROW(TargetDescriptor{fields}) << c.name;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

TEST(TargetDescriptor, IdentifiersAreStoredUntrimmedAndComparedByValue) {
    // The blanks around the ids must survive, because blankness is tested without altering the
    // stored value.
    TargetDescriptor a(field(" s1 ", " f "));
    EXPECT_EQ(a.session_id(), " s1 ");
    // The key is made of browser, tab, frame and field id. The session id is left out, which is
    // why a and c below are unequal yet share a key.
    EXPECT_EQ(a.target_key(), (TargetKey{"chromium", 7, 0, " f "}));
    TargetDescriptor b(field(" s1 ", " f "));
    TargetDescriptor c(field("s2", " f "));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a.target_key(), c.target_key());
    // a and b collapse into one element, so the hash has to agree with equality: 3 insertions, 2
    // elements.
    std::unordered_set<TargetDescriptor> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(TargetDescriptor, NewTargetHasAFreshVersion4Uuid) {
    // No session_id is given here; new_target supplies one.
    TargetDescriptor a = TargetDescriptor::new_target(
        {.field_id = "dark-lab-textarea", .field_kind = "textarea", .target_label = "Chromium simulé"});
    TargetDescriptor b = TargetDescriptor::new_target({.field_id = "x", .field_kind = "input_text"});
    const std::string& id = a.session_id();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The hyphens split 36 characters into groups of 8, 4, 4, 4 and 12. Everything else must
        // be a lowercase hexadecimal digit.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-');
        } else {
            EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
        }
    }
    // Position 14 opens the third group and holds the UUID version.
    EXPECT_EQ(id[14], '4');
    // Position 19 opens the fourth group. Its two highest bits are fixed to 10 by the variant,
    // which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_NE(a.session_id(), b.session_id());
    EXPECT_TRUE(a.explicit_gesture());
    EXPECT_TRUE(a.request_ostrane_present());
    EXPECT_EQ(a.browser_id(), "chromium");
    EXPECT_EQ(a.target_label(), "Chromium simulé");
    // With no label given, the default is "Chromium".
    EXPECT_EQ(b.target_label(), "Chromium");
    // A generated session id does not bypass validation: the kind is still checked.
    EXPECT_THROW(TargetDescriptor::new_target({.field_id = "x", .field_kind = "select"}), ProjectionError);
}

TEST(ProjectionEnumerations, MembersAreTheirTexts) {
    for (const char* text : {"idle", "armed", "waiting_ack", "committed", "cancelled", "lost", "conflict", "error"}) {
        auto state = projection_state_from_text(text);
        // An unknown text gives no value, so the assertion must come before the dereference below.
        ASSERT_TRUE(state) << text;
        EXPECT_TRUE(*state == text);
    }
    for (const char* text : {"applied", "applied_submitted", "applied_submit_unavailable", "applied_submit_ambiguous",
                             "target_lost", "target_conflict", "unsupported_field", "error"}) {
        auto status = ack_status_from_text(text);
        ASSERT_TRUE(status) << text;
        EXPECT_EQ(to_text(*status), text);
    }
    // Matching is exact: capitals are not folded, and an empty text is no state.
    EXPECT_FALSE(ack_status_from_text("APPLIED"));
    EXPECT_FALSE(projection_state_from_text(""));
}

TEST(SendText, WireObjectKeepsItsKeyOrder) {
    SendText send{.session_id = "s", .seq = 3, .text = "é", .submit_after = true};
    // Comparing the whole string pins the order of the keys as well as their values, and that "é"
    // goes out as UTF-8 rather than as an escape. The version and type are filled in without being
    // set by the caller.
    EXPECT_EQ(send.as_dict().dump(),
              R"({"version":1,"type":"send_text","session_id":"s","seq":3,"text":"é","submit_after":true})");
}

// ---- The whole state machine --------------------------------------------------------------------------------------

enum class Event { arm, select, begin_send, acknowledge, cancel, target_lost, target_conflict, reset };

// There is no default case, so a compiler can warn when an event is added without a name. The
// final return only serves values outside the enumeration.
const char* event_name(Event e) {
    switch (e) {
        case Event::arm: return "arm";
        case Event::select: return "select";
        case Event::begin_send: return "begin_send";
        case Event::acknowledge: return "acknowledge";
        case Event::cancel: return "cancel";
        case Event::target_lost: return "target_lost";
        case Event::target_conflict: return "target_conflict";
        case Event::reset: return "reset";
    }
    return "?";
}

// Brings a fresh manager on target A into the given state.
void reach(ProjectionManager& m, ProjectionState state) {
    // The same session id "A" is used by the acknowledgements here and in run(), which would
    // otherwise be answered as belonging to another session.
    const TargetDescriptor a(field("A"));
    switch (state) {
        case ProjectionState::idle: return;
        case ProjectionState::armed: m.arm(a); return;
        case ProjectionState::waiting_ack: m.arm(a); m.begin_send("x"); return;
        // The number 1 is written out because the first send of a fresh session takes it. On a
        // manager already used, the acknowledgement could be stale and the wanted state would not
        // be reached.
        case ProjectionState::error: m.arm(a); m.begin_send("x"); m.acknowledge("A", 1, AckStatus::error); return;
        case ProjectionState::committed: m.arm(a); m.begin_send("x"); m.acknowledge("A", 1, AckStatus::applied); return;
        case ProjectionState::cancelled: m.arm(a); m.cancel(); return;
        case ProjectionState::lost: m.arm(a); m.target_lost(); return;
        case ProjectionState::conflict: m.arm(a); m.target_conflict(); return;
    }
}

// Runs the event (on target B for arm and select; the acknowledgement answers A's last send) and gives its returned
// flag when it has one.
std::optional<bool> run(ProjectionManager& m, Event event) {
    // Both the session id and the field id differ from A's, so a switch to B is visible in the
    // record.
    const TargetDescriptor b(field("B", "other"));
    switch (event) {
        // An empty optional means that the operation has no flag to check, which is different from
        // returning false.
        case Event::arm: m.arm(b); return std::nullopt;
        case Event::select: m.select(b); return std::nullopt;
        case Event::begin_send: m.begin_send("y"); return std::nullopt;
        case Event::acknowledge: {
            auto session = m.session();
            // Uses the pending number while waiting, else the last one used, so that outside
            // waiting_ack the answer is refused because nothing is pending and not because of a
            // wild number. An armed session gives 0; with no session, 1 is sent.
            std::int64_t seq = session ? session->pending_seq.value_or(session->last_seq) : 1;
            return m.acknowledge("A", seq, AckStatus::applied);
        }
        case Event::cancel: return m.cancel();
        case Event::target_lost: return m.target_lost();
        case Event::target_conflict: return m.target_conflict();
        case Event::reset: m.reset(); return std::nullopt;
    }
    return std::nullopt;
}

// The alternative held by the variant selects the branch of the table loop: a string means that a
// throw is expected, a pair means a normal return.
struct Outcome {
    // A refusal message, or the state reached with the flag returned (when the operation returns one).
    std::variant<std::string, std::pair<ProjectionState, std::optional<bool>>> expected;
};

Outcome refused(const char* message) { return {std::string(message)}; }
// Leaving out the flag says that the event returns none. goes(S::idle) for a reset and
// goes(S::idle, false) for an acknowledgement are thus different expectations.
Outcome goes(ProjectionState state, std::optional<bool> flag = std::nullopt) {
    return {std::make_pair(state, flag)};
}

TEST(ProjectionManager, StateTable) {
    using S = ProjectionState;
    const char* none = "aucune cible Ostrane armée";
    const char* already = "une cible Ostrane est déjà armée";
    const char* busy = "reset interdit pendant une session active";
    struct Row {
        S state;
        Event event;
        Outcome outcome;
    };
    // Grouped by state, with the events in the order of the enumeration. The error state is still
    // active: like armed, it refuses arm and reset and can send again. Committed, cancelled, lost
    // and conflict are closed: they accept a new target or a reset, and late loss or conflict
    // reports return false. Among the closed states, cancel is tolerated only by cancelled, where
    // repeating it returns false.
    const Row rows[] = {
        {S::idle, Event::arm, goes(S::armed)},
        {S::idle, Event::select, goes(S::armed)},
        {S::idle, Event::begin_send, refused(none)},
        {S::idle, Event::acknowledge, goes(S::idle, false)},
        {S::idle, Event::cancel, refused(none)},
        {S::idle, Event::target_lost, refused(none)},
        {S::idle, Event::target_conflict, refused(none)},
        {S::idle, Event::reset, goes(S::idle)},

        {S::armed, Event::arm, refused(already)},
        {S::armed, Event::select, goes(S::armed)},
        {S::armed, Event::begin_send, goes(S::waiting_ack)},
        {S::armed, Event::acknowledge, goes(S::armed, false)},
        {S::armed, Event::cancel, goes(S::cancelled, true)},
        {S::armed, Event::target_lost, goes(S::lost, true)},
        {S::armed, Event::target_conflict, goes(S::conflict, true)},
        {S::armed, Event::reset, refused(busy)},

        {S::waiting_ack, Event::arm, refused(already)},
        {S::waiting_ack, Event::select, refused("changement de cible interdit pendant un envoi")},
        {S::waiting_ack, Event::begin_send, refused("envoi interdit depuis l'état waiting_ack")},
        {S::waiting_ack, Event::acknowledge, goes(S::committed, true)},
        {S::waiting_ack, Event::cancel, refused("annulation interdite depuis l'état waiting_ack")},
        {S::waiting_ack, Event::target_lost, goes(S::lost, true)},
        {S::waiting_ack, Event::target_conflict, goes(S::conflict, true)},
        {S::waiting_ack, Event::reset, refused(busy)},

        {S::error, Event::arm, refused(already)},
        {S::error, Event::select, goes(S::armed)},
        {S::error, Event::begin_send, goes(S::waiting_ack)},
        {S::error, Event::acknowledge, goes(S::error, false)},
        {S::error, Event::cancel, goes(S::cancelled, true)},
        {S::error, Event::target_lost, goes(S::lost, true)},
        {S::error, Event::target_conflict, goes(S::conflict, true)},
        {S::error, Event::reset, refused(busy)},

        {S::committed, Event::arm, goes(S::armed)},
        {S::committed, Event::select, goes(S::armed)},
        {S::committed, Event::begin_send, refused("envoi interdit depuis l'état committed")},
        {S::committed, Event::acknowledge, goes(S::committed, false)},
        {S::committed, Event::cancel, refused("annulation interdite depuis l'état committed")},
        {S::committed, Event::target_lost, goes(S::committed, false)},
        {S::committed, Event::target_conflict, goes(S::committed, false)},
        {S::committed, Event::reset, goes(S::idle)},

        {S::cancelled, Event::arm, goes(S::armed)},
        {S::cancelled, Event::select, goes(S::armed)},
        {S::cancelled, Event::begin_send, refused("envoi interdit depuis l'état cancelled")},
        {S::cancelled, Event::acknowledge, goes(S::cancelled, false)},
        {S::cancelled, Event::cancel, goes(S::cancelled, false)},
        {S::cancelled, Event::target_lost, goes(S::cancelled, false)},
        {S::cancelled, Event::target_conflict, goes(S::cancelled, false)},
        {S::cancelled, Event::reset, goes(S::idle)},

        {S::lost, Event::arm, goes(S::armed)},
        {S::lost, Event::select, goes(S::armed)},
        {S::lost, Event::begin_send, refused("envoi interdit depuis l'état lost")},
        {S::lost, Event::acknowledge, goes(S::lost, false)},
        {S::lost, Event::cancel, refused("annulation interdite depuis l'état lost")},
        {S::lost, Event::target_lost, goes(S::lost, false)},
        {S::lost, Event::target_conflict, goes(S::lost, false)},
        {S::lost, Event::reset, goes(S::idle)},

        {S::conflict, Event::arm, goes(S::armed)},
        {S::conflict, Event::select, goes(S::armed)},
        {S::conflict, Event::begin_send, refused("envoi interdit depuis l'état conflict")},
        {S::conflict, Event::acknowledge, goes(S::conflict, false)},
        {S::conflict, Event::cancel, refused("annulation interdite depuis l'état conflict")},
        {S::conflict, Event::target_lost, goes(S::conflict, false)},
        {S::conflict, Event::target_conflict, goes(S::conflict, false)},
        {S::conflict, Event::reset, goes(S::idle)},
    };
    // 8 states times 8 events. A new state or event needs its own rows and a new total here.
    ASSERT_EQ(std::size(rows), 64u);  // every state with every event

    for (const Row& row : rows) {
        // Adds the state and event to each failure message, since all rows share the same
        // assertions.
        SCOPED_TRACE(std::string(to_text(row.state)) + " x " + event_name(row.event));
        ProjectionManager m;
        reach(m, row.state);
        // Confirms that reach() did its work before the event is judged; otherwise a wrong start
        // would look like a wrong transition.
        ASSERT_EQ(m.state(), row.state);
        // This handle refers to the live record, so an event may change what it shows. The copy on
        // the next line keeps the earlier field values, and without it a change in place would be
        // compared with itself.
        auto before = m.session();
        const std::optional<ProjectionSession> copy = before ? std::optional(*before) : std::nullopt;

        if (auto* message = std::get_if<std::string>(&row.outcome.expected)) {
            EXPECT_EQ(refusal([&] { run(m, row.event); }), *message);
            // A refusal changes nothing: same record, same fields.
            EXPECT_EQ(m.session(), before);
            // In the idle rows there is no record to compare, only the absence of one checked
            // above.
            if (copy) {
                EXPECT_EQ(before->state, copy->state);
                EXPECT_EQ(before->last_seq, copy->last_seq);
                EXPECT_EQ(before->pending_seq, copy->pending_seq);
                EXPECT_EQ(before->last_error, copy->last_error);
            }
            continue;
        }
        const auto& [state, flag] = std::get<std::pair<ProjectionState, std::optional<bool>>>(row.outcome.expected);
        std::optional<bool> returned = run(m, row.event);
        EXPECT_EQ(m.state(), state);
        EXPECT_EQ(returned, flag);
        if (row.event == Event::arm || row.event == Event::select) {
            // A new session on B, numbered from the start.
            ASSERT_TRUE(m.session());
            // The handles are compared, not the contents: a new target must get a new record
            // instead of reusing the old one.
            EXPECT_NE(m.session(), before);
            EXPECT_EQ(m.session()->session_id(), "B");
            EXPECT_EQ(m.session()->last_seq, 0);
            EXPECT_FALSE(m.session()->pending_seq);
            EXPECT_EQ(m.session()->last_error, "");
        }
        // True only when the flag holds false. An empty optional is not equal to false, so events
        // without a flag skip these checks.
        if (flag == false) {
            EXPECT_EQ(m.session(), before);
            if (copy) {
                EXPECT_EQ(before->last_seq, copy->last_seq);
                EXPECT_EQ(before->pending_seq, copy->pending_seq);
            }
        }
        // Idle is left out because there may be no record to dereference, and waiting_ack because
        // a number is pending there by definition. In every other state a leftover number could
        // let a late answer through.
        if (state != ProjectionState::idle && state != ProjectionState::waiting_ack) {
            EXPECT_FALSE(m.session()->pending_seq);
        }
    }
}

TEST(ProjectionManager, AcknowledgementStatusesDecideTheOutcome) {
    struct Case {
        const char* status;
        const char* error;
        ProjectionState state;
        const char* last_error;
    };
    // All four "applied" texts commit, whatever became of the submission. For the error outcomes,
    // last_error takes the given message, or the status text when that message is empty; loss and
    // conflict leave it empty.
    const Case cases[] = {
        {"applied", "", ProjectionState::committed, ""},
        {"applied_submitted", "", ProjectionState::committed, ""},
        {"applied_submit_unavailable", "", ProjectionState::committed, ""},
        {"applied_submit_ambiguous", "", ProjectionState::committed, ""},
        {"target_lost", "", ProjectionState::lost, ""},
        {"target_conflict", "", ProjectionState::conflict, ""},
        {"unsupported_field", "", ProjectionState::error, "unsupported_field"},
        {"error", "", ProjectionState::error, "error"},
        {"error", "zone en lecture seule", ProjectionState::error, "zone en lecture seule"},
    };
    for (const Case& c : cases) {
        ProjectionManager m;
        m.arm(TargetDescriptor(field("A")));
        m.begin_send("x");
        // The explicit string_view selects the form that takes the status as text, as it would
        // arrive from outside, rather than the enumeration.
        EXPECT_TRUE(m.acknowledge("A", 1, std::string_view(c.status), c.error)) << c.status;
        EXPECT_EQ(m.state(), c.state) << c.status;
        EXPECT_EQ(m.session()->last_error, c.last_error) << c.status;
        // Each outcome, failure included, closes the send.
        EXPECT_FALSE(m.session()->pending_seq);
    }
}

TEST(ProjectionManager, UnknownStatusRaisesOnlyForThePendingSend) {
    ProjectionManager m;
    m.arm(TargetDescriptor(field("A")));
    m.begin_send("x");
    // The throw must not consume the send: the session goes on waiting for number 1, as the next
    // two checks show.
    EXPECT_EQ(refusal([&] { m.acknowledge("A", 1, std::string_view("done")); }), "statut ACK inconnu: done");
    EXPECT_EQ(m.state(), ProjectionState::waiting_ack);
    EXPECT_EQ(m.session()->pending_seq, 1);
    // A stale number, another session: false without raising.
    EXPECT_FALSE(m.acknowledge("A", 2, std::string_view("done")));
    // The session and the number are compared before the status is read, so an unknown text in an
    // answer meant for something else does not throw.
    EXPECT_FALSE(m.acknowledge("B", 1, std::string_view("done")));
    // The send can still be completed normally after the bad answer.
    EXPECT_TRUE(m.acknowledge("A", 1, std::string_view("applied")));
}

TEST(ProjectionManager, RetryAfterErrorTakesTheNextNumberAndTheLateAnswerIsStale) {
    ProjectionManager m;
    m.arm(TargetDescriptor(field("A")));
    EXPECT_EQ(m.begin_send("x").seq, 1);
    ASSERT_TRUE(m.acknowledge("A", 1, AckStatus::error));
    EXPECT_EQ(m.session()->last_error, "error");
    // A retry does not reuse number 1. This is what makes a late answer to the first attempt
    // distinguishable from the answer to the second.
    SendText retry = m.begin_send("x", /*submit_after=*/true);
    EXPECT_EQ(retry, (SendText{.session_id = "A", .seq = 2, .text = "x", .submit_after = true}));
    // Starting the retry clears the earlier error text.
    EXPECT_EQ(m.session()->last_error, "");
    // The late success for number 1 must not commit the session while number 2 is still
    // unanswered.
    EXPECT_FALSE(m.acknowledge("A", 1, AckStatus::applied));
    EXPECT_EQ(m.state(), ProjectionState::waiting_ack);
    EXPECT_TRUE(m.acknowledge("A", 2, AckStatus::applied_submitted));
}

TEST(ProjectionManager, SelectOfTheSameTargetStartsOverAtOne) {
    ProjectionManager m;
    TargetDescriptor a(field("A"));
    // The handle is kept so that the old record can still be examined once the manager has moved
    // on.
    auto first = m.arm(a);
    m.begin_send("x");
    m.acknowledge("A", 1, AckStatus::applied);
    auto second = m.select(a);
    // Even for an identical target, select makes a separate record, and numbering restarts with
    // it.
    EXPECT_NE(first, second);
    EXPECT_EQ(m.begin_send("y").seq, 1);
    EXPECT_EQ(first->state, ProjectionState::committed);  // the old record is left as it was
}

TEST(ProjectionManager, TextLimitCountsUtf8Bytes) {
    std::string two_byte_letters;
    // Each "é" takes 2 bytes in UTF-8, so 32768 of them make 65536 bytes, which the default limit
    // still accepts. One more "a" gives 65537 and is refused, although there are only 32769
    // characters.
    for (int i = 0; i < 32768; ++i) two_byte_letters += "é";
    struct Case {
        std::string text;
        std::string expected;  // empty: accepted
    };
    // The last row ends with the first byte of a two-byte sequence and lacks the second, so it is
    // invalid UTF-8 and gets its own message. An empty text is a valid send.
    const Case cases[] = {
        {two_byte_letters, ""},
        {two_byte_letters + "a", "texte projeté trop volumineux"},
        {"", ""},
        {"caf\xC3", "le texte projeté doit être une chaîne"},
    };
    for (const Case& c : cases) {
        ProjectionManager m;
        m.arm(TargetDescriptor(field("A")));
        if (c.expected.empty()) {
            EXPECT_EQ(m.begin_send(c.text).text, c.text);
        } else {
            EXPECT_EQ(refusal([&] { m.begin_send(c.text); }), c.expected);
            // A refused text leaves the session armed and uses up no number, so the next accepted
            // send would be number 1.
            EXPECT_EQ(m.state(), ProjectionState::armed);
            EXPECT_EQ(m.session()->last_seq, 0);
        }
    }
    // With a limit of 3, "abcd" is over by one and "abc" fits exactly. The same manager serves for
    // both, which also shows that it stays usable after a refusal.
    ProjectionManager small({.max_text_bytes = 3});
    small.arm(TargetDescriptor(field("A")));
    EXPECT_EQ(refusal([&] { small.begin_send("abcd"); }), "texte projeté trop volumineux");
    EXPECT_NO_THROW(small.begin_send("abc"));
}

TEST(ProjectionManager, NonPositiveLimitIsAPlainInvalidArgument) {
    // Zero is refused along with negative limits.
    for (std::int64_t limit : {0, -1}) {
        try {
            ProjectionManager m({.max_text_bytes = limit});
            FAIL() << "accepted " << limit;
        } catch (const ProjectionError&) {
            FAIL() << "not a ProjectionError";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "max_text_bytes doit être positif");
        }
    }
}

// ---- Registry -----------------------------------------------------------------------------------------------------

TEST(ProjectionTargetRegistry, DiscoveryOrderActivationAndRearming) {
    ProjectionTargetRegistry registry;
    // a1 and a2 are the same browser field under two session ids, while b is another field.
    TargetDescriptor a1(field("a1", "A"));
    TargetDescriptor b(field("b", "B"));
    TargetDescriptor a2(field("a2", "A"));
    EXPECT_FALSE(registry.active_target());

    registry.discover(a1);
    registry.discover(b, /*activate=*/false);
    // a1 became active by default on discovery, and b was added without taking its place.
    EXPECT_EQ(registry.active_target(), a1);

    EXPECT_EQ(registry.discover(a2, false), a2);  // field A armed again: keeps its first place
    EXPECT_EQ(registry.targets(), (std::vector<TargetDescriptor>{a2, b}));
    // The active target is remembered by field key and not by session. a2 therefore becomes active
    // although it was announced with activate set to false.
    EXPECT_EQ(registry.active_target(), a2);       // A stays the active key
    // Rearming the field replaced a1, so its session id no longer leads anywhere. Activating it
    // throws, while removing it merely returns nothing.
    EXPECT_EQ(refusal([&] { registry.activate("a1"); }), "cible navigateur inconnue");
    EXPECT_FALSE(registry.remove_session("a1"));

    EXPECT_EQ(registry.activate("b"), b);
    EXPECT_EQ(registry.remove_session("b"), b);    // the active field goes: the first remaining becomes active
    EXPECT_EQ(registry.active_target(), a2);
    EXPECT_EQ(registry.remove_session("a2"), a2);
    // With no target left to fall back on, there is no active one.
    EXPECT_FALSE(registry.active_target());
    EXPECT_TRUE(registry.targets().empty());
    EXPECT_EQ(refusal([&] { registry.activate("zzz"); }), "cible navigateur inconnue");
}

TEST(ProjectionTargetRegistry, ASessionIdAnnouncedByAnotherFieldMovesThere) {
    ProjectionTargetRegistry registry;
    // The reverse of the previous case: one session id on two different fields, hence two keys and
    // two entries.
    TargetDescriptor on_a(field("s", "A"));
    TargetDescriptor on_b(field("s", "B"));
    registry.discover(on_a);
    registry.discover(on_b, false);
    // The id now leads to the field that announced it last, although on_b was discovered without
    // being activated.
    EXPECT_EQ(registry.activate("s"), on_b);
    EXPECT_EQ(registry.remove_session("s"), on_b);
    EXPECT_EQ(registry.targets(), std::vector<TargetDescriptor>{on_a});  // A's entry stays, unreachable by id
    // Removing the active B falls back to the first remaining entry, which is A even though its id
    // can no longer be looked up.
    EXPECT_EQ(registry.active_target(), on_a);
    // Clearing must also empty an entry that no session id can reach, and must forget the active
    // key with it.
    registry.clear();
    EXPECT_TRUE(registry.targets().empty());
    EXPECT_FALSE(registry.active_target());
}

}  // namespace
}  // namespace morlisse
