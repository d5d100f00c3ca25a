// The HTTP seam: one request, one reply. The real client is libcurl; unit
// tests put a fake in its place. send() is a check point of the worker before
// the request goes out and again when its reply is in (a reply that arrives
// after a Stop is never used).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavix {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;       // sent in this order
    std::string body;         // sent as is (form bodies come from form_encode)
    std::string content_type; // set when the body has one
    // Limits in seconds; 0 means none.
    long connect_timeout = 0;
    long total_timeout = 0;
    long idle_timeout = 0;    // abort when nothing arrives for this long
};

struct HttpResponse {
    long status = 0;
    std::string body;
    HeaderList headers;  // in the order received, names as sent by the server

    // The first header of that name, names compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
    // Every header of that name, in order.
    std::vector<std::string> headers_named(const std::string& name) const;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    HttpResponse send(const HttpRequest& request);

protected:
    virtual HttpResponse do_send(const HttpRequest& request) = 0;
};

// The real client. Every request it sends carries `user_agent` (the program's
// name and version, given by whoever puts the seams together).
class CurlHttpClient : public HttpClient {
public:
    explicit CurlHttpClient(std::string user_agent) : user_agent_(std::move(user_agent)) {}

protected:
    HttpResponse do_send(const HttpRequest& request) override;

private:
    std::string user_agent_;
};

// Percent-encoding of one query or form value (RFC 3986 unreserved kept).
std::string url_encode(const std::string& value);
// application/x-www-form-urlencoded body of the given fields, in order.
std::string form_encode(const HeaderList& fields);
// scheme://host[:port] of an address: the part that error texts may show.
std::string url_origin(const std::string& url);

}  // namespace tavix
