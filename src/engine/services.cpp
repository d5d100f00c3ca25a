#include "engine/services.h"

#include <regex>

#include "base/errors.h"
#include "base/stop.h"
#include "base/text.h"
#include "core/buildcfg.h"

namespace tavix::engine {

std::string py_type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "NoneType";
        case json::value_t::boolean: return "bool";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "int";
        case json::value_t::number_float: return "float";
        case json::value_t::string: return "str";
        case json::value_t::array: return "list";
        case json::value_t::object: return "dict";
        default: return "object";
    }
}

namespace {

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "line L column C (char N)" of a byte offset, as the runtime's decoder words it.
std::string position_text(std::string_view body, size_t offset) {
    offset = std::min(offset, body.size());
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < offset; ++i)
        if (body[i] == '\n') ++line, line_start = i + 1;
    return "line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1) +
           " (char " + std::to_string(offset) + ")";
}

bool starts_value(char c) {
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
           c == 'f' || c == 'n';
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// Every service request: its limits, and the seam.
HttpResponse send_limited(AppCore& app, HttpRequest request) {
    request.connect_timeout = service_connect_timeout;
    request.idle_timeout = service_idle_timeout;
    return app.services.http->send(request);
}

}  // namespace

// ---- Generic reading ------------------------------------------------------

json parse_json(std::string_view body) {
    checkpoint();
    try {
        return json::parse(body.begin(), body.end());
    } catch (const json::parse_error& e) {
        size_t first = 0;
        while (first < body.size() && is_json_blank(body[first])) ++first;
        if (first == body.size() || !starts_value(body[first]))
            throw JSONDecodeError("Expecting value: " + position_text(body, first));
        size_t at = e.byte > 0 ? e.byte - 1 : 0;
        throw JSONDecodeError("Invalid JSON: " + position_text(body, at));
    }
}

std::string text_form(const json& reply) { return py_str(reply); }

bool text_form_has(const json& reply, std::string_view word) {
    return text_form(reply).find(word) != std::string::npos;
}

const json& at_key(const json& value, const std::string& key) {
    if (value.is_object()) {
        auto it = value.find(key);
        if (it == value.end()) throw KeyError(key);
        return *it;
    }
    if (value.is_array()) throw TypeError("list indices must be integers or slices, not str");
    if (value.is_string()) throw TypeError("string indices must be integers");
    throw TypeError("'" + py_type_name(value) + "' object is not subscriptable");
}

const json& at_index(const json& value, long long index) {
    if (value.is_array()) {
        long long n = static_cast<long long>(value.size());
        long long i = index < 0 ? index + n : index;
        if (i < 0 || i >= n) throw IndexError("list index out of range");
        return value[static_cast<size_t>(i)];
    }
    if (value.is_object()) throw KeyError(std::to_string(index));  // keys of a reply are texts
    if (value.is_string()) throw TypeError("string indices must be integers");
    throw TypeError("'" + py_type_name(value) + "' object is not subscriptable");
}

long long py_len(const json& value) {
    if (value.is_array() || value.is_object()) return static_cast<long long>(value.size());
    if (value.is_string()) return static_cast<long long>(utf8_to_u32(value.get_ref<const std::string&>()).size());
    throw TypeError("object of type '" + py_type_name(value) + "' has no len()");
}

bool equals_zero(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean: return !value.get<bool>();
        case json::value_t::number_integer: return value.get<long long>() == 0;
        case json::value_t::number_unsigned: return value.get<unsigned long long>() == 0;
        case json::value_t::number_float: return value.get<double>() == 0.0;
        default: return false;
    }
}

std::string request_text(const json& value) { return py_str(value); }

// ---- TDS replies ----------------------------------------------------------

json tds_profile_user(const json& reply) { return at_key(at_key(reply, "data"), "user"); }

long long tds_profile_xu(const json& reply) { return py_int(at_key(at_key(reply, "data"), "xu")); }

bool tds_is_countdown(const json& reply) { return text_form_has(reply, "countdown"); }
json tds_countdown_seconds(const json& reply) { return at_key(reply, "countdown"); }
json tds_countdown_error(const json& reply) { return at_key(reply, "error"); }

json tds_report_cache(const json& reply) {
    if (!text_form_has(reply, "cache")) return 0;
    return at_key(reply, "cache");
}

bool tds_claim_readable(const json& reply) { return py_len(reply) >= 2; }

bool tds_claim_paid(const json& reply) {
    const json& success = at_key(reply, "success");
    switch (success.type()) {
        case json::value_t::number_integer: return success.get<long long>() == 200;
        case json::value_t::number_unsigned: return success.get<unsigned long long>() == 200;
        case json::value_t::number_float: return success.get<double>() == 200.0;
        default: return false;
    }
}

long long tds_claim_xu(const json& reply) { return py_int(at_key(at_key(reply, "data"), "xu")); }

long long tds_claim_coins(const json& reply) {
    const json& msg = at_key(at_key(reply, "data"), "msg");
    if (!msg.is_string()) throw Error("'" + py_type_name(msg) + "' object has no attribute 'replace'", "AttributeError");
    std::string text = replace_all(msg.get<std::string>(), "+", "");
    text = replace_all(text, " Xu", "");
    return py_int(json(text));
}

// ---- TTC replies ----------------------------------------------------------

std::string ttc_login_cookie(const HttpResponse& reply) {
    std::vector<std::string> all = reply.headers_named("Set-cookie");
    if (all.empty()) throw KeyError("Set-cookie");
    if (all.size() == 1) return all.front();
    std::string joined;
    for (const auto& value : all) {
        std::string pair = py_strip(value.substr(0, value.find(';')));
        if (pair.empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += pair;
    }
    return joined;
}

json ttc_login_headers(const std::string& cookie) {
    json headers = json::object();
    headers["x-requested-with"] = "XMLHttpRequest";
    headers["cookie"] = cookie;
    return headers;
}

TtcLogin read_ttc_login(const json& body) {
    TtcLogin out;
    out.success = at_key(body, "status") == json("success");
    if (out.success) {
        const json& data = at_key(body, "data");
        out.user = at_key(data, "user");
        out.sodu = at_key(data, "sodu");
    } else {
        out.mess = at_key(body, "mess");
    }
    return out;
}

bool ttc_claim_succeeded(std::string_view body) { return body.find(ttc_success_text) != std::string_view::npos; }

long long ttc_follow_claim_coins(const json& reply) { return py_int(at_key(reply, "sodu")); }

json ttc_like_claim_coins(const json& reply) { return at_key(reply, "sodu"); }

long long ttc_comment_claim_coins(const json& reply, const std::string& pattern) {
    std::string mess = py_str(at_key(reply, "mess"));
    std::regex re;
    try {
        re = std::regex(pattern);
    } catch (const std::regex_error& e) {
        throw ValueError(std::string("bad pattern: ") + e.what());
    }
    std::smatch m;
    if (!std::regex_search(mess, m, re)) throw IndexError("list index out of range");
    return py_int(json(m.size() > 1 ? m[1].str() : m[0].str()));
}

// ---- TDS requests ---------------------------------------------------------

std::string TdsApi::token_param() const { return "&access_token=" + url_encode(app_.attrs.text("token")); }

std::string TdsApi::profile_url() const { return buildcfg::tds_base() + "/api/?fields=profile" + token_param(); }

std::string TdsApi::run_account_url() const {
    return buildcfg::tds_base() + "/api/?fields=tiktok_run&id=" + url_encode(app_.attrs.text("idt")) + token_param();
}

std::string TdsApi::job_list_url(const std::string& mode) const {
    return buildcfg::tds_base() + "/api/?fields=" + url_encode(mode) + token_param();
}

std::string TdsApi::report_url(const std::string& cache_para, const json& job_id) const {
    return buildcfg::tds_base() + "/api/coin/?type=" + url_encode(cache_para) + "&id=" +
           url_encode(request_text(job_id)) + token_param();
}

std::string TdsApi::claim_url(const std::string& submit_para, const json& claim_id) const {
    return buildcfg::tds_base() + "/api/coin/?type=" + url_encode(submit_para) + "&id=" +
           url_encode(request_text(claim_id)) + token_param();
}

std::string TdsApi::get(const std::string& url) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    return send_limited(app_, std::move(request)).body;
}

json TdsApi::profile() { return parse_json(get(profile_url())); }
std::string TdsApi::run_account() { return get(run_account_url()); }
json TdsApi::job_list(const std::string& mode) { return parse_json(get(job_list_url(mode))); }
json TdsApi::report(const std::string& cache_para, const json& job_id) {
    return parse_json(get(report_url(cache_para, job_id)));
}
json TdsApi::claim(const std::string& submit_para, const json& claim_id) {
    return parse_json(get(claim_url(submit_para, claim_id)));
}

// ---- TTC requests ---------------------------------------------------------

HttpResponse TtcApi::send(HttpRequest request, bool with_headers) {
    if (with_headers) {
        json headers = app_.attrs.get("headers");
        if (!headers.is_object()) throw TypeError("login headers must be a mapping");
        for (const auto& [name, value] : headers.items()) request.headers.emplace_back(name, py_str(value));
    }
    return send_limited(app_, std::move(request));
}

std::string TtcApi::post_id(const std::string& path, const std::string& id) {
    HttpRequest request;
    request.method = "POST";
    request.url = buildcfg::ttc_base() + path;
    request.body = form_encode({{"id", id}});
    request.content_type = "application/x-www-form-urlencoded";
    return send(std::move(request), true).body;
}

TtcLoginReply TtcApi::login() {
    HttpRequest request;
    request.method = "POST";
    request.url = buildcfg::ttc_base() + "/logintoken.php";
    request.body = form_encode({{"access_token", app_.attrs.text("ttc_token")}});
    request.content_type = "application/x-www-form-urlencoded";
    HttpResponse reply = send(std::move(request), false);
    TtcLoginReply out;
    out.cookie = ttc_login_cookie(reply);
    out.body = parse_json(reply.body);
    app_.attrs.set("headers", ttc_login_headers(out.cookie));
    return out;
}

json TtcApi::job_list(const std::string& mode) {
    std::string path;
    if (mode == "tiktok_follow") path = "/tiktok/kiemtien/subcheo/getpost.php";
    else if (mode == "tiktok_like") path = "/tiktok/kiemtien/getpost.php";
    else if (mode == "tiktok_comment") path = "/tiktok/kiemtien/cmtcheo/getpost.php";
    else throw ValueError("no job list for the job kind '" + mode + "'");
    HttpRequest request;
    request.method = "GET";
    request.url = buildcfg::ttc_base() + path;
    return parse_json(send(std::move(request), true).body);
}

std::string TtcApi::comment_claim(const json& job_id) {
    return post_id("/tiktok/kiemtien/cmtcheo/nhantien.php", request_text(job_id));
}
std::string TtcApi::follow_claim(const std::string& ids) { return post_id("/tiktok/kiemtien/subcheo/nhantien.php", ids); }
std::string TtcApi::like_claim(const std::string& ids) { return post_id("/tiktok/kiemtien/nhantien.php", ids); }

}  // namespace tavix::engine
