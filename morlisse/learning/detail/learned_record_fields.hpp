// The members of a learned-correction record in the learning files, in the order the store writes them: the four
// texts of a snapshot record, the five of a quarantined record, and the nine counters of every record. The readers
// (the scanner and the JSON reading), the writers (the snapshot text, its tree form, the journal item) and the
// quarantine section are all made from these tables, so a member's name is written once.
//
//   for_each_counter(item, [&](std::size_t, const CounterField& field, const auto& value) {
//       json_append_member(payload, std::string(field.name), value);
//   });
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace morlisse::learned_detail {

// The texts of a pair record, by their place in RECORD_TEXT_NAMES.
enum class RecordText : std::size_t { typed_seq, corrected_seq, typed_key, corrected_key };
inline constexpr std::array<std::string_view, 4> RECORD_TEXT_NAMES{"typed_seq", "corrected_seq", "typed_key",
                                                                   "corrected_key"};

struct CounterField {
    std::string_view name;
    // A snapshot record needs a number here (null is refused); everywhere else null counts 0.
    bool required_in_snapshot;
};

inline constexpr std::array<CounterField, 9> RECORD_COUNTERS{{
    {"count", true},
    {"accept_count", true},
    {"score", true},
    {"last_seen_ms", true},
    {"decision_count", false},
    {"decision_accept_count", false},
    {"manual_accept_count", false},
    {"auto_accept_count", false},
    {"auto_reject_count", false},
}};

// The counters of a record (any LearnedPairCounters: a pair, a span rewrite, a quarantined pair), in the order of
// RECORD_COUNTERS.
template <class Record>
auto record_counters(Record& record) {
    return std::tie(record.count, record.accept_count, record.score, record.last_seen_ms, record.decision_count,
                    record.decision_accept_count, record.manual_accept_count, record.auto_accept_count,
                    record.auto_reject_count);
}

// Calls visit(index, field, member) for each counter of `record`, in the table's order.
template <class Record, class Visit>
void for_each_counter(Record& record, Visit&& visit) {
    auto members = record_counters(record);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (visit(I, RECORD_COUNTERS[I], std::get<I>(members)), ...);
    }(std::make_index_sequence<RECORD_COUNTERS.size()>{});
}

// Calls visit(name, member) for the members a quarantined record holds beyond a pair record's texts, in the order
// the snapshot writes them (between the texts and the counters).
template <class Record, class Visit>
void for_each_quarantine_member(Record& record, Visit&& visit) {
    visit(std::string_view("reason"), record.reason);
    visit(std::string_view("span_source"), record.span_source);
    visit(std::string_view("span_target"), record.span_target);
    visit(std::string_view("kind"), record.kind);
    visit(std::string_view("migrated_at_ms"), record.migrated_at_ms);
}

}  // namespace morlisse::learned_detail
