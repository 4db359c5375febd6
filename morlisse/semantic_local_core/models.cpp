/*
 * Works out a plan's totals afresh on each call from its lists and byte counters, so no cached
 * total can go stale.
 */
#include "morlisse/semantic_local_core/models.hpp"

#include <algorithm>

namespace morlisse {

std::int64_t FountainPlan::pending_total() const {
    return static_cast<std::int64_t>(pending_upserts.size() + pending_deletes.size());
}

std::int64_t FountainPlan::pending_bytes() const {
    std::int64_t total = 0;
    for (const FileSource& source : pending_upserts) total += source.size;
    return total;
}

double FountainPlan::indexed_ratio() const {
    if (discovered_bytes <= 0) return 0.0;
    const double ratio = static_cast<double>(indexed_bytes + blocked_bytes) / static_cast<double>(discovered_bytes);
    // Covered bytes above the discovered total still give 1.0.
    return std::clamp(ratio, 0.0, 1.0);
}

}  // namespace morlisse
