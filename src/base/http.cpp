/*
 * Implements the libcurl HTTP seam and its helpers. HttpClient::send wraps each do_send between
 * two stop check points. CurlHttpClient::do_send builds a fresh easy handle for every request,
 * gathers headers through on_header and the body through append_body, and frees the handle before
 * it returns or throws. HttpResponse looks headers up by name, ignoring case, in the list that
 * on_header filled. The encoding helpers build query and form bodies, and url_origin trims
 * addresses so error texts leave out paths, queries and credentials.
 */
#include "base/http.h"

#include <curl/curl.h>

#include <mutex>

#include "base/curl_util.h"
#include "base/errors.h"
#include "base/stop.h"

namespace tavix {

namespace {

// Compares byte by byte through std::tolower, and texts of unequal length differ at once. The
// unsigned char cast keeps bytes above 0x7F away from undefined behaviour in tolower.
bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// libcurl calls this once for each header line, status lines included. Returning any count other
// than size * n makes libcurl abort the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* reply = static_cast<HttpResponse*>(user);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        reply->headers.clear();  // a new status line (redirect or 100 Continue) starts over
        return size * n;
    }
    auto colon = line.find(':');
    // Lines without a colon, such as the blank line that ends the header block, are skipped.
    if (colon == std::string::npos) return size * n;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    // Only the blanks just after the colon are trimmed, and trailing blanks stay: "X-A:  v " gives
    // the value "v ".
    size_t b = value.find_first_not_of(" \t");
    value = b == std::string::npos ? "" : value.substr(b);
    reply->headers.emplace_back(std::move(name), std::move(value));
    return size * n;
}

}  // namespace

namespace curl_util {

// call_once makes curl_global_init run a single time, even when several threads send their first
// request together.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning the full size tells libcurl the whole chunk was taken. A body may arrive in several
// chunks, and each is appended in order.
size_t append_body(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

}  // namespace curl_util

// A linear search that returns the first match, so a repeated header yields the value that came
// first.
std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

// Collects every value with that name in the order received, for example each Set-Cookie line.
std::vector<std::string> HttpResponse::headers_named(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) out.push_back(v);
    return out;
}

// Checks for a stop both before and after the real send, so a stopped worker neither starts the
// request nor uses its reply. The transfer itself is not interrupted.
HttpResponse HttpClient::send(const HttpRequest& request) {
    checkpoint();
    HttpResponse reply = do_send(request);
    checkpoint();
    return reply;
}

// Every byte outside the unreserved set becomes %XX in upper-case hex, the high nibble first. For
// example "a b" gives "a%20b", and a two-byte UTF-8 character gives two escapes.
std::string url_encode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Joins the pairs as k=v with '&', percent-encoding both sides, so spaces become %20 and not '+'.
// For example {q: "a b", n: "1"} gives "q=a%20b&n=1".
std::string form_encode(const HeaderList& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += url_encode(k) + "=" + url_encode(v);
    }
    return out;
}

std::string url_origin(const std::string& url) {
    auto scheme_end = url.find("://");
    size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    auto path_start = url.find_first_of("/?#", host_start);
    std::string origin = url.substr(0, path_start);
    auto at = origin.find('@', host_start);  // never show credentials
    if (at != std::string::npos) origin = origin.substr(0, host_start) + origin.substr(at + 1);
    return origin;
}

// Each call makes and cleans up its own easy handle, so no connection carries over between
// requests. The header list and the handle are freed before the failure check, so a failed
// transfer leaves neither behind.
HttpResponse CurlHttpClient::do_send(const HttpRequest& request) {
    curl_util::global_init();
    CURL* curl = curl_easy_init();
    if (!curl) throw ConnectionError("cannot create an HTTP handle");
    HttpResponse reply;
    curl_slist* headers = nullptr;
    // The caller's headers go first, in their order, followed by Content-Type when one is set.
    for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    if (!request.content_type.empty())
        headers = curl_slist_append(headers, ("Content-Type: " + request.content_type).c_str());
    // An "Expect:" header with no value stops libcurl from adding "Expect: 100-continue" to larger
    // bodies and waiting for the server's interim reply.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters because requests
    // run on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // An empty string makes libcurl offer every encoding it supports and decode the reply, so
    // reply.body arrives already decompressed.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_util::append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // POST uses CURLOPT_POST. Any other method, such as PUT or DELETE, is sent as a custom
        // verb and shares the same body handling.
        if (request.method == "POST") curl_easy_setopt(curl, CURLOPT_POST, 1L);
        else curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // A DELETE with an empty body sends no body. Every other non-GET method sends its body,
        // even an empty one, and the explicit size keeps zero bytes in it.
        if (request.method != "DELETE" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        }
    }
    if (request.connect_timeout > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connect_timeout);
    if (request.total_timeout > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.total_timeout);
    if (request.idle_timeout > 0) {
        // With a floor of 1 byte per second, libcurl aborts once the rate stays below it for
        // idle_timeout seconds, that is, once nothing arrives for that long.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.idle_timeout);
    }

    CURLcode rc = curl_easy_perform(curl);
    // The status is read before the handle is cleaned up, since it cannot be read afterwards. On
    // failure it is discarded.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        // Only the origin of the address: paths and queries may hold tokens.
        throw ConnectionError("request to " + url_origin(request.url) + " failed: " +
                              curl_easy_strerror(rc));
    }
    // Every HTTP status, including 4xx and 5xx, comes back as a reply. Only transport failures
    // throw.
    reply.status = status;
    return reply;
}

}  // namespace tavix
