/*
 * Reads a PDF page by page through MuPDF and returns the cleaned text of the pages that have some.
 * Each extraction builds its own memory budget, MuPDF context and document, and gives them back in
 * reverse order. The allocator callbacks charge the budget for the blocks MuPDF requests; small
 * step functions turn MuPDF errors into a false result, and extract_pages turns that into a
 * PdfError, worded by whether the budget was hit. Nothing is kept between calls, so one document's
 * memory use does not count against the next.
 */
#include "morlisse/semantic_local_core/pdf_extractor.hpp"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "morlisse/semantic_local_core/vector_builders.hpp"

namespace morlisse {

namespace {

// ---- Memory cap ----------------------------------------------------------------------------------------------------

// Every block MuPDF asks for carries its size in a header, so that frees and reallocations can be accounted; a
// request that would pass the cap fails, which MuPDF turns into an error of its own (after trying to empty its
// cache of decoded resources).
constexpr std::size_t HEADER = alignof(std::max_align_t);

struct MemoryBudget {
    std::size_t cap = 0;
    std::size_t used = 0;
    bool exceeded = false;

    // Written as a subtraction so that the sum cannot wrap: with a cap of 100 and 70 used, 30 more
    // is allowed and 31 is refused. A refusal sets the flag for the rest of the extraction, which
    // later picks the error text.
    bool allows(std::size_t more) {
        if (more > cap || used > cap - more) {
            exceeded = true;
            return false;
        }
        return true;
    }
};

std::size_t block_size(void* block) {
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return size;
}

void* budget_malloc(void* opaque, std::size_t size) {
    auto* budget = static_cast<MemoryBudget*>(opaque);
    // The second test keeps size + HEADER from wrapping round to a tiny block.
    if (!budget->allows(size) || size > SIZE_MAX - HEADER) return nullptr;
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    // The header is as long as the strictest basic alignment, so the address handed out is aligned
    // like malloc's own. The budget counts the requested size without the header.
    return static_cast<char*>(block) + HEADER;
}

void budget_free(void* opaque, void* pointer) {
    if (pointer == nullptr) return;
    auto* budget = static_cast<MemoryBudget*>(opaque);
    void* block = static_cast<char*>(pointer) - HEADER;
    budget->used -= block_size(block);
    std::free(block);
}

void* budget_realloc(void* opaque, void* pointer, std::size_t size) {
    if (pointer == nullptr) return budget_malloc(opaque, size);
    if (size == 0) {
        budget_free(opaque, pointer);
        return nullptr;
    }
    auto* budget = static_cast<MemoryBudget*>(opaque);
    void* block = static_cast<char*>(pointer) - HEADER;
    const std::size_t old_size = block_size(block);
    // Only growth is checked against the cap, and only by the difference: going from 40 to 100
    // bytes asks for 60. On failure the old block and its accounting stay as they were, as
    // realloc's contract demands.
    if (size > old_size && (!budget->allows(size - old_size) || size > SIZE_MAX - HEADER)) return nullptr;
    void* moved = std::realloc(block, size + HEADER);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, &size, sizeof size);
    budget->used = budget->used - old_size + size;
    return static_cast<char*>(moved) + HEADER;
}

void ignore_message(void*, const char*) {}

// ---- MuPDF steps ---------------------------------------------------------------------------------------------------

// Each step runs one MuPDF call under fz_try. MuPDF reports errors with longjmp, which must not cross a frame
// holding an object with a destructor: these functions hold only plain pointers, and a failure leaves its message
// in the context (fz_caught_message) for the caller.

bool open_pdf(fz_context* ctx, const char* path, pdf_document** out) noexcept {
    pdf_document* document = nullptr;
    // fz_var keeps the variable's value defined after the longjmp; without it a change made to a
    // local inside fz_try may be lost.
    fz_var(document);
    fz_try(ctx) { document = pdf_open_document(ctx, path); }
    fz_catch(ctx) { return false; }
    *out = document;
    return true;
}

bool needs_password(fz_context* ctx, pdf_document* document, bool* out) noexcept {
    int needs = 0;
    fz_var(needs);
    fz_try(ctx) { needs = pdf_needs_password(ctx, document); }
    fz_catch(ctx) { return false; }
    *out = needs != 0;
    return true;
}

bool count_pages(fz_context* ctx, fz_document* document, int* out) noexcept {
    int count = 0;
    fz_var(count);
    fz_try(ctx) { count = fz_count_pages(ctx, document); }
    fz_catch(ctx) { return false; }
    *out = count;
    return true;
}

// The page's plain text as MuPDF lays it out: one line per text line, a blank line after each block.
bool page_text(fz_context* ctx, fz_document* document, int index, fz_buffer** out) noexcept {
    fz_page* page = nullptr;
    fz_buffer* text = nullptr;
    fz_var(page);
    fz_var(text);
    fz_stext_options options{};
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
    fz_try(ctx) {
        page = fz_load_page(ctx, document, index);
        text = fz_new_buffer_from_page(ctx, page, &options);
    }
    // Runs on success and on failure alike; the page is null when loading it failed, which the
    // drop accepts.
    fz_always(ctx) { fz_drop_page(ctx, page); }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, text);
        return false;
    }
    *out = text;
    return true;
}

struct ContextDeleter {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// Drops the document before its context.
class OpenDocument {
public:
    OpenDocument(fz_context* ctx, pdf_document* document) : ctx_(ctx), document_(document) {}
    ~OpenDocument() { fz_drop_document(ctx_, &document_->super); }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    pdf_document* pdf() const { return document_; }
    fz_document* generic() const { return &document_->super; }

private:
    fz_context* ctx_;
    pdf_document* document_;
};

class BufferGuard {
public:
    BufferGuard(fz_context* ctx, fz_buffer* buffer) : ctx_(ctx), buffer_(buffer) {}
    ~BufferGuard() { fz_drop_buffer(ctx_, buffer_); }
    BufferGuard(const BufferGuard&) = delete;
    BufferGuard& operator=(const BufferGuard&) = delete;

    // The view points into the buffer without a copy and is valid only while this guard lives.
    std::string_view text() const {
        unsigned char* data = nullptr;
        const std::size_t length = fz_buffer_storage(ctx_, buffer_, &data);
        return {reinterpret_cast<const char*>(data), length};
    }

private:
    fz_context* ctx_;
    fz_buffer* buffer_;
};

std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

PdfTextExtractor::PdfTextExtractor(std::shared_ptr<LocalSemanticConfig> config, std::size_t memory_cap_bytes)
    : config_(std::move(config)), memory_cap_bytes_(memory_cap_bytes) {}

std::vector<PdfPageText> PdfTextExtractor::extract_pages(const std::filesystem::path& path,
                                                         std::int64_t max_pages_with_text) const {
    // Declared before the context because dropping the context still frees blocks through this
    // budget.
    MemoryBudget budget{.cap = memory_cap_bytes_};
    const fz_alloc_context allocator{&budget, budget_malloc, budget_realloc, budget_free};
    // A quarter of the cap is the limit for MuPDF's store of decoded resources: 64 MiB of the
    // default 256.
    ContextPtr context(fz_new_context(&allocator, nullptr, memory_cap_bytes_ / 4));
    if (!context) {
        throw PdfError(budget.exceeded ? "PDF reader needs more than " + mib(memory_cap_bytes_) + " of memory"
                                       : "cannot start the PDF reader for " + path.string());
    }
    fz_context* ctx = context.get();
    fz_set_warning_callback(ctx, ignore_message, nullptr);
    fz_set_error_callback(ctx, ignore_message, nullptr);

    // Has to be called straight after the failed step, while the context still holds that step's
    // message; the PdfError copies it, so the text outlives the context.
    const auto failure = [&](std::string_view what) {
        if (budget.exceeded) {
            return PdfError("PDF document " + path.string() + " needs more than " + mib(memory_cap_bytes_) +
                            " of memory");
        }
        return PdfError(std::string(what) + " " + path.string() + ": " + fz_caught_message(ctx));
    };

    pdf_document* opened = nullptr;
    if (!open_pdf(ctx, path.c_str(), &opened)) throw failure("cannot open PDF document");
    const OpenDocument document(ctx, opened);
    bool locked = false;
    // A document that needs a password can open without an error, so the lock has to be asked for
    // before pages are read.
    if (!needs_password(ctx, document.pdf(), &locked)) throw failure("cannot read PDF document");
    if (locked) throw PdfError("PDF document " + path.string() + " is protected by a password");
    int page_count = 0;
    if (!count_pages(ctx, document.generic(), &page_count)) throw failure("cannot count the pages of PDF document");

    std::vector<PdfPageText> pages;
    for (int index = 0; index < page_count; ++index) {
        fz_buffer* raw = nullptr;
        if (!page_text(ctx, document.generic(), index, &raw)) {
            throw failure("cannot read page " + std::to_string(index + 1) + " of PDF document");
        }
        // Takes over the buffer at once, so it is dropped on continue, on break and when the
        // cleaning throws.
        const BufferGuard buffer(ctx, raw);
        std::string text = normalize_embedding_text(buffer.text(), NO_TEXT_LIMIT);
        // Pages without text are left out, but the others keep their position: text on pages 1 and
        // 3 gives the numbers 1 and 3, and a limit of 2 stops after page 3.
        if (text.empty()) continue;
        pages.push_back({index + 1, std::move(text)});
        if (max_pages_with_text > 0 && static_cast<std::int64_t>(pages.size()) >= max_pages_with_text) break;
    }
    return pages;
}

}  // namespace morlisse
