/*
 * Turns a caught exception into a stable name by testing its dynamic type, with no dependence on
 * the compiler's own type names.
 */
#include "morlisse/semantic_local_core/semantic_errors.hpp"

#include <filesystem>
#include <system_error>

#include "morlisse/base/json_io.hpp"
#include "morlisse/semantic_local_core/pdf_extractor.hpp"

namespace morlisse {

std::string failure_kind(const std::exception& error) {
    // The first match wins, so derived types must stand before their bases. filesystem_error is a
    // system_error, which is a runtime_error; tested in reverse, all would be reported as
    // "runtime_error". Put a new type above its base.
    if (dynamic_cast<const LocalSemanticEmbeddingError*>(&error)) return "LocalSemanticEmbeddingError";
    if (dynamic_cast<const LocalSemanticQdrantError*>(&error)) return "LocalSemanticQdrantError";
    if (dynamic_cast<const HttpStatusError*>(&error)) return "HttpStatusError";
    if (dynamic_cast<const HttpTransportError*>(&error)) return "HttpTransportError";
    if (dynamic_cast<const JsonParseError*>(&error)) return "JsonParseError";
    if (dynamic_cast<const PdfError*>(&error)) return "PdfError";
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return "filesystem_error";
    if (dynamic_cast<const std::system_error*>(&error)) return "system_error";
    if (dynamic_cast<const std::invalid_argument*>(&error)) return "invalid_argument";
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "bad_alloc";
    if (dynamic_cast<const std::runtime_error*>(&error)) return "runtime_error";
    if (dynamic_cast<const std::logic_error*>(&error)) return "logic_error";
    return "exception";
}

}  // namespace morlisse
