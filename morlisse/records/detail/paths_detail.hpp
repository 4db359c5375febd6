// A step of the data-folder rule that the tests pin on its own; not part of the public interface.
//
//   _existing_data_score(user_data_dir());   // 0 when the folder is missing, more the more learning it holds
#pragma once

#include <cstdint>
#include <filesystem>

namespace morlisse {

// How much learning data a folder holds (0 when it does not exist).
std::int64_t _existing_data_score(const std::filesystem::path& folder);

}  // namespace morlisse
