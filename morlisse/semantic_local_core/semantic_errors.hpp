// The failures of the semantic search's outside services, and the kind name under which a blocked file records a
// failure ("chunk_error:" followed by it).
//
//   try { ... } catch (const std::exception& error) { reason = "chunk_error:" + failure_kind(error); }
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace morlisse {

// The embedding service refused or failed to embed: the one failure that makes the resilient service switch to
// the local hashed vectors.
class LocalSemanticEmbeddingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No Qdrant base URL answers.
class LocalSemanticQdrantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A server answered with a status its caller does not accept.
class HttpStatusError : public std::runtime_error {
public:
    HttpStatusError(long status, const std::string& message) : std::runtime_error(message), status_(status) {}
    long status() const noexcept { return status_; }

private:
    long status_;
};

// No answer: time-out, refused or cut connection.
class HttpTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of the failure's kind: "LocalSemanticEmbeddingError", "HttpStatusError", "HttpTransportError",
// "JsonParseError", "PdfError", "system_error", "invalid_argument", ... else "exception".
std::string failure_kind(const std::exception& error);

}  // namespace morlisse
