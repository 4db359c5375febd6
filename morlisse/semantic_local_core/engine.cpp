/*
 * Answers search queries and passes planning and indexing on to the fountain, after building or
 * accepting the parts both need. A query goes from trimmed text to the clarifier's hints and the
 * query vector, then through four vector searches and the pool follow-ups into one candidate set,
 * which is ranked into hits. The state store is shared: search and queue preview bring it up to
 * date before they read it. An answer without hits costs a full plan, which decides its status.
 */
#include "morlisse/semantic_local_core/engine.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "morlisse/base/ordered_map.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/semantic_local_core/detail/search_ranking.hpp"

namespace morlisse {

namespace {

using search_detail::SearchCandidates;

// The clarifier's extra conditions: one on the extension, and one on the penseur, when exactly one was detected.
std::vector<Json> build_qdrant_filters(const ClarifierHints& hints) {
    // With two extensions detected, a condition on one of them would drop the files of the other,
    // so none is set. The hints still reach rank_hits, so they are not lost when no condition
    // comes out of them.
    std::vector<Json> conditions;
    if (hints.extensions.size() == 1) conditions.push_back(match_condition("extension", hints.extensions.front()));
    if (hints.penseurs.size() == 1) conditions.push_back(match_condition("penseur", hints.penseurs.front()));
    return conditions;
}

// The chunks of the best pools of one kind (the first three answers), searched again on their context vectors.
void requery_pools(SearchCandidates& candidates, LocalSemanticQdrantStore& store, const std::vector<Json>& pools,
                   std::string_view field, std::string_view route, double multiplier, const Vector& query_vector,
                   std::int64_t limit) {
    // Fewer than three pools are all taken; with no pool the loop does nothing and the route adds
    // no candidate.
    const std::size_t best = std::min<std::size_t>(3, pools.size());
    for (std::size_t i = 0; i < best; ++i) {
        const Json* payload = json_find(pools[i], "payload");
        // A missing payload and a blank value end alike: there is nothing to build the match
        // condition from, so the pool is passed over.
        const std::string value = trim_ws(payload != nullptr ? search_detail::payload_text(*payload, field) : "");
        if (value.empty()) continue;
        const bool penseur = field == "penseur";
        for (const Json& answer :
             store.search("content", "vector_context", query_vector, limit, {match_condition(field, value)})) {
            // The last two arguments carry the pool that led to the chunk, as a penseur or as a
            // hashtag; the other one stays empty.
            candidates.merge(answer, route, multiplier, penseur ? value : "", penseur ? "" : value);
        }
    }
}

// Runs the four first searches, then the two rounds of follow-ups, into one candidate set. The
// extra filter narrows only the text and context searches; the pool searches and their follow-ups
// do not get it. A store error leaves through here to the caller, and the candidates gathered so
// far are lost with it.
SearchCandidates search_routes(LocalSemanticQdrantStore& store, const Vector& query_vector, std::int64_t route_limit,
                               const std::vector<Json>& extra_filter) {
    // Pools are held between 6 and 24, follow-ups take half the route limit but at least 6. A
    // route limit of 20 gives 20 pools and 10 chunks per follow-up; a route limit of 100 gives 24
    // pools and 50 chunks.
    const std::int64_t pool_limit = std::max<std::int64_t>(6, std::min<std::int64_t>(route_limit, 24));
    const std::int64_t requery_limit = std::max<std::int64_t>(6, route_limit / 2);
    const std::vector<Json> texts = store.search("content", "vector_text", query_vector, route_limit, extra_filter);
    const std::vector<Json> contexts =
        store.search("content", "vector_context", query_vector, route_limit, extra_filter);
    const std::vector<Json> penseur_pools = store.search("penseur_pool", "vector_pool", query_vector, pool_limit);
    const std::vector<Json> hashtag_pools =
        store.search("hashtag_pool", "vector_transversal", query_vector, pool_limit);

    // A chunk may come back on several routes. The direct routes merge with multiplier 1.0, the
    // pool routes with their own multipliers.
    SearchCandidates candidates;
    for (const Json& answer : texts) candidates.merge(answer, search_detail::TEXT_ROUTE, 1.0);
    for (const Json& answer : contexts) candidates.merge(answer, search_detail::CONTEXT_ROUTE, 1.0);
    requery_pools(candidates, store, penseur_pools, "penseur", search_detail::POOL_ROUTE,
                  search_detail::POOL_ROUTE_MULTIPLIER, query_vector, requery_limit);
    requery_pools(candidates, store, hashtag_pools, "hashtag", search_detail::TRANSVERSAL_ROUTE,
                  search_detail::TRANSVERSAL_ROUTE_MULTIPLIER, query_vector, requery_limit);
    return candidates;
}

// [key, count] pairs of the eight largest counts, by count from the largest, then key in code-point order.
Json top_counts(const OrderedMap<std::string, std::int64_t>& counts) {
    // Copied because the sort needs movable pairs. Keys are distinct, so the tie rule leaves one
    // possible order: .txt 5, .pdf 3, .md 3 comes out as .txt, .md, .pdf. Comparing UTF-8 strings
    // byte by byte gives code-point order.
    std::vector<std::pair<std::string, std::int64_t>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (sorted.size() > 8) sorted.resize(8);
    Json pairs = Json::array();
    for (const auto& [key, count] : sorted) pairs.push_back(Json::array({key, count}));
    return pairs;
}

// The folder part of a path relative to its root, which added to the excluded folders leaves the file out; empty
// for a file directly in its root.
std::string exclude_pattern(const std::string& rel_path) {
    // "cours/notes/a.txt" gives "cours/notes", the form of relative path that the scan compares
    // with the excluded folders; "a.txt" gives an empty string.
    return std::filesystem::path(rel_path).parent_path().make_preferred().string();
}

}  // namespace

// The settings are normalized before any part is built from them, and the parts built here share
// that one record, so a later change through config() is seen by all of them. The fountain comes
// last because it takes the other parts by reference; it is also the last member declared, so it
// is destroyed before them.
LocalSemanticEngine::LocalSemanticEngine(std::shared_ptr<LocalSemanticConfig> config, LocalSemanticEngineParts parts)
    : config_(config ? std::move(config) : std::make_shared<LocalSemanticConfig>(LocalSemanticConfig::load())) {
    config_->normalize();
    adapter_ = parts.adapter ? std::move(parts.adapter) : std::make_shared<FilesystemSourceAdapter>(config_);
    state_store_ = parts.state_store ? std::move(parts.state_store) : std::make_shared<IndexedStateStore>(config_);
    embedding_service_ = parts.embedding_service ? std::move(parts.embedding_service)
                                                 : std::shared_ptr<EmbeddingService>(build_embedding_service(config_));
    qdrant_store_ =
        parts.qdrant_store ? std::move(parts.qdrant_store) : std::make_shared<LocalSemanticQdrantStore>(config_);
    clarifier_ = parts.clarifier ? std::move(parts.clarifier) : std::make_shared<QueryClarifier>();
    fountain_ = std::make_unique<FilesystemSemanticFountain>(config_, *adapter_, *state_store_, *embedding_service_,
                                                             *qdrant_store_);
}

// The record is taken by value: later changes to the caller's own object do not reach this engine.
LocalSemanticEngine::LocalSemanticEngine(LocalSemanticConfig config, LocalSemanticEngineParts parts)
    : LocalSemanticEngine(std::make_shared<LocalSemanticConfig>(std::move(config)), std::move(parts)) {}

std::filesystem::path LocalSemanticEngine::save_config() { return config_->save(); }

Json LocalSemanticEngine::plan_indexing() {
    const FountainPlan plan = fountain_->plan();
    Json result = Json::object();
    json_append_member(result, "discovered_files", plan.discovered_files);
    json_append_member(result, "discovered_bytes", plan.discovered_bytes);
    json_append_member(result, "indexed_bytes", plan.indexed_bytes);
    json_append_member(result, "blocked_bytes", plan.blocked_bytes);
    json_append_member(result, "pending_bytes", plan.pending_bytes());
    json_append_member(result, "indexed_ratio", plan.indexed_ratio());
    json_append_member(result, "pending_upserts", static_cast<std::int64_t>(plan.pending_upserts.size()));
    json_append_member(result, "pending_deletes", static_cast<std::int64_t>(plan.pending_deletes.size()));
    json_append_member(result, "pending_total", plan.pending_total());
    json_append_member(result, "scan_skipped", scan_skipped_json(plan.skipped));
    return result;
}

Json LocalSemanticEngine::preview_indexing_queue(std::int64_t limit) {
    // Must come before the plan: the plan and the new-or-modified test below both have to read the
    // same, current records.
    state_store_->load();
    const FountainPlan plan = fountain_->plan();
    OrderedMap<std::string, std::int64_t> extensions;
    OrderedMap<std::string, std::int64_t> folders;
    Json items = Json::array();
    // Generic because deletes are index records and upserts are scanned files, which share these
    // field names. Both counters go up before the limit is tested, so with a limit of 120 and 500
    // pending files there are 120 items but counts over all 500.
    const auto add = [&](std::string_view reason, const auto& file) {
        ++extensions[file.extension];
        ++folders[!file.penseur.empty() ? file.penseur : file.folder];
        if (static_cast<std::int64_t>(items.size()) >= limit) return;
        Json item = Json::object();
        json_append_member(item, "reason", std::string(reason));
        json_append_member(item, "path", file.path);
        json_append_member(item, "rel_path", file.rel_path);
        json_append_member(item, "filename", file.filename);
        json_append_member(item, "extension", file.extension);
        json_append_member(item, "size", file.size);
        json_append_member(item, "folder", file.folder);
        json_append_member(item, "penseur", file.penseur);
        json_append_member(item, "exclude_pattern", exclude_pattern(file.rel_path));
        items.push_back(std::move(item));
    };
    // Deletes go first and use up the limit first; upserts get the places that are left.
    for (const IndexedFileRecord& record : plan.pending_deletes) add("suppression", record);
    for (const FileSource& source : plan.pending_upserts) {
        // A path without a record has not been indexed yet; one with a record is pending because
        // its file differs from it.
        add(state_store_->get(source.path) == nullptr ? "nouveau" : "modifie", source);
    }
    Json result = Json::object();
    json_append_member(result, "pending_total", plan.pending_total());
    json_append_member(result, "pending_upserts", static_cast<std::int64_t>(plan.pending_upserts.size()));
    json_append_member(result, "pending_deletes", static_cast<std::int64_t>(plan.pending_deletes.size()));
    json_append_member(result, "pending_bytes", plan.pending_bytes());
    json_append_member(result, "items", std::move(items));
    json_append_member(result, "top_extensions", top_counts(extensions));
    json_append_member(result, "top_folders", top_counts(folders));
    json_append_member(result, "scan_skipped", scan_skipped_json(plan.skipped));
    return result;
}

Json LocalSemanticEngine::run_index_batch(std::int64_t batch_size) { return fountain_->run_batch(batch_size); }

Json LocalSemanticEngine::run_full_index(std::int64_t max_turns, std::int64_t batch_size) {
    return fountain_->run_full(max_turns, batch_size);
}

SearchResponse LocalSemanticEngine::search(std::string_view query_text, std::int64_t limit) {
    SearchResponse response;
    response.query = trim_ws(query_text);
    if (response.query.empty()) {
        response.status = "empty_query";
        return response;
    }
    // The state's known folders and extensions guide the clarifier. The plan, which scans and hashes every root,
    // only serves the status of an answer without hits: it is made then, and only then. The state file is read
    // again only when it changed (a save by another engine), not at every query.
    state_store_->reload_if_changed();
    const ClarifierHints hints =
        clarifier_->analyze(response.query, state_store_->known_penseurs(), state_store_->known_hashtags());
    // Outside the try block below, so an embedding failure reaches the caller as an exception and
    // not as a status.
    const Vector query_vector = embedding_service_->embed_query(response.query);
    // Each direct route fetches at least 20 chunks even for the default limit of 8, so that
    // ranking has more to choose from than it returns.
    const std::int64_t route_limit = std::max<std::int64_t>(20, limit);
    const std::vector<Json> extra_filter = build_qdrant_filters(hints);

    std::optional<SearchCandidates> candidates;
    try {
        candidates = search_routes(*qdrant_store_, query_vector, route_limit, extra_filter);
    } catch (const LocalSemanticQdrantError& error) {
        // Only the store's own error type becomes a status; other exceptions pass through. The
        // answer keeps the hints but has no hits.
        response.status = "backend_unavailable";
        response.clarifier = hints;
        response.clarification_note = std::string("Qdrant indisponible: ") + error.what();
        return response;
    }
    // Holds the hints as detected, including a list of two or more values that set no condition.
    response.filters_applied = {{"extensions", hints.extensions}, {"penseurs", hints.penseurs}};
    // A hint read wrongly should not empty the answer, so the search is repeated without
    // conditions. Without a filter the repeat would only ask the same thing again.
    if (candidates->empty() && !extra_filter.empty()) {
        candidates = search_routes(*qdrant_store_, query_vector, route_limit, {});
        response.filters_applied.push_back({"fallback_unfiltered", {"true"}});
    }
    response.hits = search_detail::rank_hits(candidates->all(), response.query, hints, limit);
    response.status = "ready";
    response.clarification_note = clarifier_->clarification_note(hints, response.hits);
    if (response.hits.empty()) {
        const FountainPlan plan = fountain_->plan();
        // Pending work is tested first, and it counts deletes: an emptied folder whose old records
        // still wait for removal reads "indexing", not "empty_corpus". With files present and
        // nothing pending, the status stays "ready" with the clarifier's note.
        if (plan.pending_total() > 0) {
            response.status = "indexing";
            response.clarification_note = "Indexation en cours: " + std::to_string(plan.pending_total()) +
                                          " lot(s) restant(s) sur " + std::to_string(plan.discovered_files) +
                                          " fichier(s) detecte(s).";
        } else if (plan.discovered_files == 0) {
            response.status = "empty_corpus";
            response.clarification_note = "Aucun fichier indexable detecte dans les dossiers configures.";
        }
    }
    response.total_hits = static_cast<std::int64_t>(response.hits.size());
    if (!response.hits.empty()) response.primary_hit = response.hits.front();
    response.clarifier = hints;
    return response;
}

}  // namespace morlisse
