#include "morlisse/http/http_client.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <curl/curl.h>

namespace morlisse {

namespace {

constexpr std::size_t DESCRIBED_BODY_BYTES = 200;

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandleDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The calling thread's handle, made on its first request and kept until the thread ends: its connection cache keeps
// the connections to the servers alive between requests.
CURL* thread_handle() {
    thread_local EasyHandle handle;
    if (!handle) {
        ensure_curl_initialised();
        handle.reset(curl_easy_init());
    }
    return handle.get();
}

// The one place where a time-out becomes libcurl's unit: whole milliseconds, at least 1 (0 would mean none).
long curl_milliseconds(std::chrono::milliseconds timeout) {
    const auto count = timeout.count();
    if (count < 1) return 1;
    if (count > std::numeric_limits<long>::max()) return std::numeric_limits<long>::max();
    return static_cast<long>(count);
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    try {
        body->append(data, size * count);
    } catch (...) {
        return 0;  // libcurl ends the transfer with a write error
    }
    return size * count;
}

int watch_cancel(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

HttpFailure classify(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpFailure::timed_out;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::unreachable;
        case CURLE_ABORTED_BY_CALLBACK: return HttpFailure::cancelled;
        default: return HttpFailure::failed;
    }
}

HttpResponse failure(HttpFailure kind, std::string error) {
    HttpResponse response;
    response.failure = kind;
    response.error = std::move(error);
    return response;
}

HttpResponse perform(const HttpRequest& request) {
    if (request.cancel != nullptr && request.cancel->load()) return failure(HttpFailure::cancelled, "cancelled");
    CURL* curl = thread_handle();
    if (curl == nullptr) return failure(HttpFailure::failed, "libcurl could not start");
    // Options of the previous request go; the connection cache and the resolved names stay.
    curl_easy_reset(curl);

    HttpResponse response;
    char error_buffer[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    const auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        static_cast<void>(headers.release());
        headers.reset(grown);
    };
    // Without this, libcurl holds back a body over 1 KiB for a second waiting for "100 Continue", which the servers
    // here never send: every search body would wait out its time-out.
    add_header("Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: safe in any thread
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, curl_milliseconds(request.timeout));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     curl_milliseconds(request.connect_timeout.value_or(request.timeout)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    // The servers are local or named by the user: no proxy from the environment stands between.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (request.cancel != nullptr) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_cancel);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        add_header("Content-Type: " + request.content_type);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        // POSTFIELDS turns the request into a POST; the custom method above still names what is sent.
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(curl);
    // The handle outlives this call: nothing of it may point at this frame's buffers any more.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

    if (code != CURLE_OK) {
        response.failure = classify(code);
        response.error = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
        return response;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace

std::string_view to_string(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::none: return "answered";
        case HttpFailure::timed_out: return "timed out";
        case HttpFailure::unreachable: return "unreachable";
        case HttpFailure::cancelled: return "cancelled";
        case HttpFailure::failed: return "failed";
    }
    return "failed";
}

std::string HttpResponse::describe() const {
    if (!answered()) return std::string(to_string(failure)) + ": " + error;
    std::string text = "HTTP " + std::to_string(status);
    if (!body.empty()) {
        text += ": ";
        text.append(body, 0, DESCRIBED_BODY_BYTES);
        if (body.size() > DESCRIBED_BODY_BYTES) text += "...";
    }
    return text;
}

std::chrono::milliseconds timeout_from_seconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0) {
        throw std::invalid_argument("a time-out must be a positive number of seconds");
    }
    // 0.08 s is 80.00000000000001 ms in binary: keep 80, round anything really above up.
    const double millis = std::ceil(seconds * 1000.0 - 1e-6);
    const double bounded = std::min(millis, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return std::chrono::milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(bounded)));
}

std::string http_path_segment(std::string_view segment) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (const char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0xF]);
        }
    }
    return out;
}

HttpResponse HttpClient::send(const HttpRequest& request) const noexcept {
    try {
        return perform(request);
    } catch (const std::exception& error) {
        return failure(HttpFailure::failed, error.what());
    } catch (...) {
        return failure(HttpFailure::failed, "unknown error");
    }
}

}  // namespace morlisse
