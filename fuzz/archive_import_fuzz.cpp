// Imports arbitrary bytes as a learning export archive into a data folder of its own. The import refuses what it
// cannot use with its documented errors and changes nothing then; what it takes in, every store loads without
// finding damage.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learning_archive.hpp"
#include "morlisse/records/paths.hpp"

namespace {

namespace fs = std::filesystem;

// A folder of this process for the archive and the data folder, made once.
const fs::path& work_folder() {
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("ostrane-archive-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(work_folder(), ignored);
        });
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path data_dir = work_folder() / "data";
    fs::remove_all(data_dir);
    fs::create_directories(data_dir);
    ::setenv("CAMBORIN_DATA_DIR", data_dir.c_str(), 1);
    const fs::path archive = work_folder() / "import.zip";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        morlisse::import_learning_archive(archive.string());
    } catch (const morlisse::LearningArchiveError&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;
    }
    morlisse::LearnedCorrectionStore store(data_dir / "learned_corrections.json");
    if (store.last_load_result().damaged()) std::abort();
    return 0;
}
