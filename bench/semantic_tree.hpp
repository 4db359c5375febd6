// The folder tree that the semantic search benchmarks index: 2000 French text files of about 10 kB each (about
// 20 MB) spread over 20 first-level folders of 7 subfolders, a third of them Markdown, and 20 PDF documents of 10
// pages in a folder of their own. The text comes from a fixed generator, so every machine builds the same tree.
//
//   const SemanticTree& files = semantic_tree();       // built once per program, removed at exit
//   LocalSemanticConfig config = files.config();        // the tree as the only root
//   files.evict();                                      // its content dropped from the page cache
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/semantic_local_core/config.hpp"
#include "support/pdf_writer.hpp"

namespace bench_semantic {

namespace fs = std::filesystem;

inline constexpr int TEXT_FILES = 2000;
inline constexpr std::size_t TEXT_FILE_BYTES = 10000;
inline constexpr int PDF_FILES = 20;

inline const std::vector<std::string>& tree_words() {
    static const std::vector<std::string> words = {
        "le",     "la",      "les",        "des",       "une",      "été",       "hiver",   "à",        "où",
        "maison", "jardin",  "fenêtre",    "lumière",   "écrire",   "lettre",    "rivière", "forêt",    "chemin",
        "projet", "réunion", "compte",     "rendu",     "données",  "fichier",   "dossier", "recherche", "élève",
        "école",  "garçon",  "naïf",       "cœur",      "œuvre",    "déjà",      "très",    "après",    "première",
        "français", "société", "développement", "qualité", "sécurité", "réponse", "question", "ça", "voilà"};
    return words;
}

// A sentence of 6 to 16 words of the list, capitalised, ended by a full stop.
inline std::string sentence(std::mt19937& random) {
    const std::vector<std::string>& words = tree_words();
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> length(6, 16);
    std::string text;
    const int count = length(random);
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += words[pick(random)];
    }
    text[0] = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 32 : text[0]);
    return text + ".";
}

// A fresh temporary folder, removed with its content by the destructor.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "ostrane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class SemanticTree {
public:
    SemanticTree() {
        std::mt19937 random(7);
        for (int i = 0; i < TEXT_FILES; ++i) {
            std::string text;
            while (text.size() < TEXT_FILE_BYTES) text += sentence(random) + (random() % 4 == 0 ? "\n\n" : "\n");
            const fs::path path = root() / ("penseur" + std::to_string(i % 20)) / ("sujet" + std::to_string(i % 7)) /
                                  ("note" + std::to_string(i) + (i % 3 == 0 ? ".md" : ".txt"));
            write(path, text);
        }
        for (int i = 0; i < PDF_FILES; ++i) {
            std::vector<std::vector<std::string>> pages(10);
            for (auto& page : pages) {
                for (int line = 0; line < 40; ++line) page.push_back(sentence(random));
            }
            write(root() / "rapports" / ("rapport" + std::to_string(i) + ".pdf"),
                  morlisse::test_support::make_text_pdf(pages));
        }
        // Written back to the storage, so that evict() can drop the files from the page cache.
        const int fd = ::open(root().c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }

    const fs::path& root() const { return folder_.path(); }
    std::int64_t bytes() const { return bytes_; }
    static constexpr int files() { return TEXT_FILES + PDF_FILES; }

    // Drops the content of every file from the page cache (clean pages only, hence the write-back above).
    void evict() const {
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            if (!entry.is_regular_file()) continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY);
            if (fd < 0) continue;
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }

    // The tree as the only root; the settings and the index state in `state_folder`, outside the tree.
    morlisse::LocalSemanticConfig config(const fs::path& state_folder,
                                         morlisse::LocalSemanticConfigOptions options = {}) const {
        options.roots = std::vector<std::string>{root().string()};
        options.settings_path = (state_folder / "settings.json").string();
        options.state_path = (state_folder / "index_state.json").string();
        return morlisse::LocalSemanticConfig::make(options);
    }

private:
    void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        morlisse::write_file_atomic(path, content);
        bytes_ += static_cast<std::int64_t>(content.size());
    }

    TemporaryFolder folder_;
    std::int64_t bytes_ = 0;
};

inline const SemanticTree& semantic_tree() {
    static const SemanticTree instance;
    return instance;
}

}  // namespace bench_semantic
