// The two coin services: their requests (TdsApi, TtcApi) and small readers of
// their replies. The readers raise the host runtime's errors (KeyError for a
// missing key, JSONDecodeError for a body that is not JSON, ...), all ordinary
// errors that the job loop recovers from. Nothing here prints, and no error
// text holds the access token.
#pragma once

#include <string>
#include <string_view>

#include "base/http.h"
#include "core/app_core.h"
#include "core/attrs.h"

namespace tavix::engine {

// Limits of every service request, in seconds.
inline constexpr long service_connect_timeout = 15;
inline constexpr long service_idle_timeout = 60;

// ---- Generic reading ------------------------------------------------------

// Parses a reply body. A check point. Fails with a JSONDecodeError whose text
// gives only the position (never the body).
json parse_json(std::string_view body);

// The text form of a parsed reply: the value written out as the host runtime's
// str() does. A word "occurs in a reply" when it occurs in this text.
std::string text_form(const json& reply);
bool text_form_has(const json& reply, std::string_view word);

// value[key]: a KeyError when a mapping lacks it, a TypeError when the value
// is no mapping.
const json& at_key(const json& value, const std::string& key);
// value[index] with the runtime's rules: lists count from 0 (negative from
// the end) and fail with an IndexError past the end; a mapping looks the
// number up as a key (KeyError); anything else is a TypeError.
const json& at_index(const json& value, long long index);
// len(value): elements of a list, keys of a mapping, characters of a text;
// a TypeError for numbers, booleans and none.
long long py_len(const json& value);
// The host runtime's type name of a value ("dict", "list", "str", ...).
std::string py_type_name(const json& value);
// value == 0 in the host runtime (0, 0.0 and False).
bool equals_zero(const json& value);

// ---- TDS replies ----------------------------------------------------------

// TdsProfileReply: "data"."user" as sent and "data"."xu" as an integer.
json tds_profile_user(const json& reply);
long long tds_profile_xu(const json& reply);

// TdsCountdownReply: recognised by the word "countdown" in the text form.
bool tds_is_countdown(const json& reply);
json tds_countdown_seconds(const json& reply);  // "countdown", as sent
json tds_countdown_error(const json& reply);    // "error", as sent

// TdsCoinReply, report form: "cache" as sent when the word "cache" occurs
// in the text form, otherwise 0.
json tds_report_cache(const json& reply);

// TdsCoinReply, claim form, step by step (the worker acts between the steps):
// a reply with fewer than two entries is a failure not read further;
bool tds_claim_readable(const json& reply);
// "success" equal to the number 200 means paid;
bool tds_claim_paid(const json& reply);
// "data"."xu" as an integer (the new balance);
long long tds_claim_xu(const json& reply);
// "data"."msg" with every "+" and every " Xu" removed, as an integer.
long long tds_claim_coins(const json& reply);

// ---- TTC replies ----------------------------------------------------------

// The login cookie of a TtcLoginReply: the "Set-cookie" header (any case).
// Several such headers are joined by their name=value parts with "; "; a
// single one is copied unchanged. None is a KeyError.
std::string ttc_login_cookie(const HttpResponse& reply);
// The login headers, in this order: "x-requested-with", "cookie".
json ttc_login_headers(const std::string& cookie);

struct TtcLoginReply {
    std::string cookie;
    json body;
};
// The body of a login reply: "status" "success" gives "data"."user" and
// "data"."sodu" (as sent); any other status gives "mess".
struct TtcLogin {
    bool success = false;
    json user;
    json sodu;
    json mess;
};
TtcLogin read_ttc_login(const json& body);

// TtcClaimReply: tests on the body text.
inline constexpr const char* ttc_success_text = "Thành công";
inline constexpr const char* ttc_follow_none_text = "Bạn chưa theo dõi nick nào";
inline constexpr const char* ttc_like_none_text = "Bạn chưa like video nào";
inline constexpr const char* ttc_coin_pattern = "bạn được cộng (.*?) xu";
bool ttc_claim_succeeded(std::string_view body);
// The coins of a successful claim: follow batch, "sodu" as an integer; like
// batch, "sodu" as sent; comment, group 1 of the first match of the pattern
// in the text of "mess", as an integer (no match is an IndexError).
long long ttc_follow_claim_coins(const json& reply);
json ttc_like_claim_coins(const json& reply);
long long ttc_comment_claim_coins(const json& reply, const std::string& pattern = ttc_coin_pattern);

// ---- Requests -------------------------------------------------------------

// Requests of the TDS API. Every request is a GET on buildcfg::tds_base();
// the query values (token, ids, kinds) are percent-encoded. The token is
// read from `token` at every request.
class TdsApi {
public:
    explicit TdsApi(AppCore& app) : app_(app) {}

    json profile();                                  // TdsProfileReply
    std::string run_account();                       // body text, for the console
    json job_list(const std::string& mode);          // TdsJobListReply or TdsCountdownReply
    json report(const std::string& cache_para, const json& job_id);       // report form
    json claim(const std::string& submit_para, const json& claim_id);     // claim form

    // The address of each request (for the tests and nothing else).
    std::string profile_url() const;
    std::string run_account_url() const;
    std::string job_list_url(const std::string& mode) const;
    std::string report_url(const std::string& cache_para, const json& job_id) const;
    std::string claim_url(const std::string& submit_para, const json& claim_id) const;

private:
    std::string get(const std::string& url);
    std::string token_param() const;
    AppCore& app_;
};

// Requests of the TTC service, on buildcfg::ttc_base(). Every request but the
// login carries the login headers held in `headers`.
class TtcApi {
public:
    explicit TtcApi(AppCore& app) : app_(app) {}

    // POST "/logintoken.php" with `ttc_token`. Reads the cookie (KeyError when
    // the reply has none), parses the body, then stores the login headers in
    // `headers`, in that order.
    TtcLoginReply login();
    // The job list of a kind ("tiktok_follow", "tiktok_like", "tiktok_comment").
    json job_list(const std::string& mode);
    // The claims; each gives the reply body text.
    std::string comment_claim(const json& job_id);
    std::string follow_claim(const std::string& ids);  // ids joined by ","
    std::string like_claim(const std::string& ids);

private:
    HttpResponse send(HttpRequest request, bool with_headers);
    std::string post_id(const std::string& path, const std::string& id);
    AppCore& app_;
};

// The plain text of a job id or value inserted into a request.
std::string request_text(const json& value);

}  // namespace tavix::engine
