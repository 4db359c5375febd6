// The plain text of each page of a PDF document, through MuPDF. PDFs are untrusted input: every MuPDF call runs
// under MuPDF's own error handling, one document may take at most a fixed amount of memory, and a damaged,
// password-protected or oversized document gives a PdfError for that document only.
//
//   PdfTextExtractor extractor(config);
//   for (const PdfPageText& page : extractor.extract_pages("/docs/rapport.pdf")) use(page.page_number, page.text);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "morlisse/semantic_local_core/config.hpp"

namespace morlisse {

// One page with text: its position in the document (from 1) and its cleaned text.
struct PdfPageText {
    std::int64_t page_number = 0;
    std::string text;

    bool operator==(const PdfPageText&) const = default;
};

// A document MuPDF cannot read: damaged, protected by a password, or needing more memory than the cap.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one document may take in memory while its text is extracted.
inline constexpr std::size_t DEFAULT_PDF_MEMORY_CAP_BYTES = std::size_t{256} << 20;

class PdfTextExtractor {
public:
    explicit PdfTextExtractor(std::shared_ptr<LocalSemanticConfig> config,
                              std::size_t memory_cap_bytes = DEFAULT_PDF_MEMORY_CAP_BYTES);

    // The pages that have text, in document order; each page's text is MuPDF's plain text cleaned by
    // normalize_embedding_text without a cut. With max_pages_with_text above 0, extraction stops once that many
    // pages with text were found (the result is the first ones of the full list). Throws PdfError.
    std::vector<PdfPageText> extract_pages(const std::filesystem::path& path,
                                           std::int64_t max_pages_with_text = 0) const;

private:
    std::shared_ptr<LocalSemanticConfig> config_;
    std::size_t memory_cap_bytes_;
};

}  // namespace morlisse
