#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "base/stop.h"
#include "core/buildcfg.h"
#include "engine/services.h"
#include "fakes.h"

using namespace tavix;
using namespace tavix::engine;
using namespace tavix::testing;

namespace {

HttpResponse reply(std::string body, HeaderList headers = {}) {
    HttpResponse r;
    r.status = 200;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// An App on fake seams, with both services at fixed local addresses.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TAVIX_TDS_BASE", "http://127.0.0.1:8081", 1);
        setenv("TAVIX_TTC_BASE", "http://127.0.0.1:8082", 1);
        app.attrs.set("token", "tok&en #1");  // needs encoding
        app.attrs.set("idt", "7 8");
        app.attrs.set("ttc_token", "ttc+tok=");
        app.attrs.set("headers", ttc_login_headers("sess=1"));
    }
    void TearDown() override {
        unsetenv("TAVIX_TDS_BASE");
        unsetenv("TAVIX_TTC_BASE");
    }
    const HttpRequest& last() { return f.http->requests.back(); }

    Fixture f;
    AppCore app{f.services()};
};

const char* const tds = "http://127.0.0.1:8081";
const char* const ttc = "http://127.0.0.1:8082";
const std::string enc_token = "&access_token=tok%26en%20%231";

}  // namespace

TEST_F(ServicesTest, TdsRequestsAreEncodedGetsWithLimits) {
    struct Case {
        std::function<void(TdsApi&)> call;
        std::string url;
    };
    const Case cases[] = {
        {[](TdsApi& a) { a.profile(); }, std::string(tds) + "/api/?fields=profile" + enc_token},
        {[](TdsApi& a) { a.run_account(); }, std::string(tds) + "/api/?fields=tiktok_run&id=7%208" + enc_token},
        {[](TdsApi& a) { a.job_list("tiktok_like"); }, std::string(tds) + "/api/?fields=tiktok_like" + enc_token},
        {[](TdsApi& a) { a.report("TIKTOK_LIKE_CACHE", json(123)); },
         std::string(tds) + "/api/coin/?type=TIKTOK_LIKE_CACHE&id=123" + enc_token},
        {[](TdsApi& a) { a.report("TIKTOK_FOLLOW_CACHE", json("9_a&b")); },
         std::string(tds) + "/api/coin/?type=TIKTOK_FOLLOW_CACHE&id=9_a%26b" + enc_token},
        {[](TdsApi& a) { a.claim("TIKTOK_LIKE", json("TIKTOK_LIKE_API")); },
         std::string(tds) + "/api/coin/?type=TIKTOK_LIKE&id=TIKTOK_LIKE_API" + enc_token},
        {[](TdsApi& a) { a.claim("TIKTOK_COMMENT", json("c#1")); },
         std::string(tds) + "/api/coin/?type=TIKTOK_COMMENT&id=c%231" + enc_token},
    };
    for (const auto& c : cases) {
        f.http->replies.push_back(reply("{}"));
        TdsApi api(app);
        c.call(api);
        EXPECT_EQ(last().method, "GET");
        EXPECT_EQ(last().url, c.url);
        EXPECT_TRUE(last().headers.empty());
        EXPECT_EQ(last().connect_timeout, 15);
        EXPECT_EQ(last().idle_timeout, 60);
    }
    // An ordinary token is sent as it is.
    app.attrs.set("token", "TDSabc123-_.~");
    EXPECT_EQ(TdsApi(app).profile_url(), std::string(tds) + "/api/?fields=profile&access_token=TDSabc123-_.~");
}

TEST_F(ServicesTest, TdsRepliesParsedOrKeptAsText) {
    f.http->replies = {reply(R"({"data":{"user":"u","xu":"10"}})"), reply("Cấu hình thành công"),
                       reply("<html>502</html>")};
    TdsApi api(app);
    EXPECT_EQ(api.profile(), json::parse(R"({"data":{"user":"u","xu":"10"}})"));
    EXPECT_EQ(api.run_account(), "Cấu hình thành công");
    EXPECT_THROW(api.job_list("tiktok_follow"), JSONDecodeError);
    f.http->fail = true;
    EXPECT_THROW(api.profile(), ConnectionError);
}

TEST_F(ServicesTest, TtcRequestsCarryLoginHeadersAndForms) {
    struct Case {
        std::function<void(TtcApi&)> call;
        std::string method, url, body;
    };
    const Case cases[] = {
        {[](TtcApi& a) { a.job_list("tiktok_follow"); }, "GET", "/tiktok/kiemtien/subcheo/getpost.php", ""},
        {[](TtcApi& a) { a.job_list("tiktok_like"); }, "GET", "/tiktok/kiemtien/getpost.php", ""},
        {[](TtcApi& a) { a.job_list("tiktok_comment"); }, "GET", "/tiktok/kiemtien/cmtcheo/getpost.php", ""},
        {[](TtcApi& a) { a.comment_claim(json(55)); }, "POST", "/tiktok/kiemtien/cmtcheo/nhantien.php", "id=55"},
        {[](TtcApi& a) { a.follow_claim("1,2 ,x&y"); }, "POST", "/tiktok/kiemtien/subcheo/nhantien.php",
         "id=1%2C2%20%2Cx%26y"},
        {[](TtcApi& a) { a.like_claim("3,4"); }, "POST", "/tiktok/kiemtien/nhantien.php", "id=3%2C4"},
    };
    const HeaderList login_headers = {{"x-requested-with", "XMLHttpRequest"}, {"cookie", "sess=1"}};
    for (const auto& c : cases) {
        f.http->replies.push_back(reply("[]"));
        TtcApi api(app);
        c.call(api);
        EXPECT_EQ(last().method, c.method);
        EXPECT_EQ(last().url, ttc + c.url);
        EXPECT_EQ(last().body, c.body);
        EXPECT_EQ(last().content_type, c.method == "POST" ? "application/x-www-form-urlencoded" : "");
        EXPECT_EQ(last().headers, login_headers);
        EXPECT_EQ(last().connect_timeout, 15);
        EXPECT_EQ(last().idle_timeout, 60);
    }
}

TEST_F(ServicesTest, TtcLoginStoresHeadersFromTheCookie) {
    app.attrs.erase("headers");
    f.http->replies.push_back(reply(R"({"status":"error","mess":"Token sai"})",
                                    {{"Content-Type", "text/html"}, {"set-cookie", "PHPSESSID=ab; path=/"}}));
    TtcLoginReply r = TtcApi(app).login();
    const HttpRequest& req = last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url, std::string(ttc) + "/logintoken.php");
    EXPECT_EQ(req.body, "access_token=ttc%2Btok%3D");
    EXPECT_EQ(req.content_type, "application/x-www-form-urlencoded");
    EXPECT_TRUE(req.headers.empty());
    EXPECT_EQ(req.connect_timeout, 15);
    EXPECT_EQ(r.cookie, "PHPSESSID=ab; path=/");  // one header: copied unchanged
    // Stored even though the token was refused, keys in this order.
    EXPECT_EQ(app.attrs.get("headers").dump(),
              R"({"x-requested-with":"XMLHttpRequest","cookie":"PHPSESSID=ab; path=/"})");
    EXPECT_EQ(r.body["mess"], "Token sai");
}

TEST_F(ServicesTest, TtcLoginCookieForms) {
    HttpResponse several = reply("{}", {{"Set-Cookie", "PHPSESSID=ab; path=/; HttpOnly"},
                                        {"X-Other", "1"},
                                        {"SET-COOKIE", " lang=vi ;Max-Age=60"}});
    EXPECT_EQ(ttc_login_cookie(several), "PHPSESSID=ab; lang=vi");
    EXPECT_THROW(ttc_login_cookie(reply("{}")), KeyError);

    // No cookie, or a body that is not JSON: the error comes before `headers` is set.
    app.attrs.erase("headers");
    f.http->replies = {reply(R"({"status":"success"})"), reply("<html>", {{"Set-Cookie", "s=1"}})};
    EXPECT_THROW(TtcApi(app).login(), KeyError);
    EXPECT_THROW(TtcApi(app).login(), JSONDecodeError);
    EXPECT_FALSE(app.attrs.has("headers"));
}

TEST_F(ServicesTest, TokenNeverInAnErrorText) {
    // A refused connection on the real client: its error shows only the origin.
    app.services.http = std::make_shared<CurlHttpClient>(buildcfg::client_name());
    setenv("TAVIX_TDS_BASE", "http://127.0.0.1:1", 1);
    app.attrs.set("token", "SECRET-TOKEN-42");
    try {
        TdsApi(app).profile();
        FAIL() << "no error";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("access_token"), std::string::npos) << e.what();
    }
    // A body that echoes the token is not quoted by the parse error.
    try {
        parse_json(R"({"token": "SECRET-TOKEN-42" oops})");
        FAIL() << "no error";
    } catch (const JSONDecodeError& e) {
        EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
    }
}

TEST(ServiceReplies, ParseIsACheckPointAndNamesThePosition) {
    try {
        parse_json("<html>");
        FAIL() << "no error";
    } catch (const JSONDecodeError& e) {
        EXPECT_STREQ(e.what(), "Expecting value: line 1 column 1 (char 0)");
        EXPECT_EQ(error_kind(e), "JSONDecodeError");
    }
    EXPECT_THROW(parse_json(""), JSONDecodeError);
    EXPECT_THROW(parse_json("{} extra"), JSONDecodeError);

    auto token = std::make_shared<StopToken>();
    StopScope scope(token);
    EXPECT_EQ(parse_json(" [1] "), json::array({1}));
    token->request();
    EXPECT_THROW(parse_json("[1]"), StopSignal);
}

TEST(ServiceReplies, KeyAndIndexLookupsRaiseTheRuntimesErrors) {
    json obj = {{"a", 1}};
    json list = json::array({1, 2});
    EXPECT_EQ(at_key(obj, "a"), 1);
    EXPECT_THROW(at_key(obj, "b"), KeyError);
    EXPECT_THROW(at_key(list, "a"), TypeError);
    EXPECT_THROW(at_key(json(5), "a"), TypeError);
    EXPECT_EQ(at_index(list, 1), 2);
    EXPECT_EQ(at_index(list, -1), 2);
    EXPECT_THROW(at_index(list, 2), IndexError);
    EXPECT_THROW(at_index(obj, 0), KeyError);
    EXPECT_EQ(py_len(json("Thành")), 5);
    EXPECT_EQ(py_len(obj), 1);
    EXPECT_THROW(py_len(json(nullptr)), TypeError);
}

TEST(ServiceReplies, TdsProfileAndCountdown) {
    const json profile = json::parse(R"({"success":200,"data":{"user":"acc","xu":"1500"}})");
    EXPECT_EQ(tds_profile_user(profile), "acc");
    EXPECT_EQ(tds_profile_xu(profile), 1500);
    EXPECT_EQ(tds_profile_xu(json::parse(R"({"data":{"user":"a","xu":12.0}})")), 12);
    EXPECT_THROW(tds_profile_user(json::parse(R"({"error":"Token sai"})")), KeyError);
    EXPECT_THROW(tds_profile_xu(json::parse(R"({"data":{"xu":"1.5k"}})")), ValueError);

    json cd = json::parse(R"({"countdown":30,"error":"Thao tác quá nhanh"})");
    EXPECT_TRUE(tds_is_countdown(cd));
    EXPECT_EQ(tds_countdown_seconds(cd), 30);
    EXPECT_EQ(tds_countdown_error(cd), "Thao tác quá nhanh");
    EXPECT_FALSE(tds_is_countdown(json::parse(R"({"data":[]})")));
    // The word counts anywhere in the text form, a value included.
    EXPECT_TRUE(tds_is_countdown(json::parse(R"({"error":"countdown"})")));
    EXPECT_THROW(tds_countdown_seconds(json::parse(R"({"error":"countdown"})")), KeyError);
}

TEST(ServiceReplies, TdsReportCache) {
    EXPECT_EQ(tds_report_cache(json::parse(R"({"success":200,"cache":5})")), 5);
    EXPECT_EQ(tds_report_cache(json::parse(R"({"success":200,"cache":"7"})")), "7");  // as sent
    EXPECT_EQ(tds_report_cache(json::parse(R"({"error":"Job không tồn tại"})")), 0);
    EXPECT_EQ(tds_report_cache(json::array()), 0);
    // The word only as a value: the reading fails as the key is missing.
    EXPECT_THROW(tds_report_cache(json::parse(R"({"msg":"cache full"})")), KeyError);
}

TEST(ServiceReplies, TtcLoginBody) {
    TtcLogin ok = read_ttc_login(json::parse(R"({"status":"success","data":{"user":"u1","sodu":"12.5"}})"));
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.user, "u1");
    EXPECT_EQ(ok.sodu, "12.5");  // as sent
    TtcLogin refused = read_ttc_login(json::parse(R"({"status":"error","mess":"Token không tồn tại"})"));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.mess, "Token không tồn tại");
    EXPECT_THROW(read_ttc_login(json::parse(R"({"mess":"x"})")), KeyError);
    EXPECT_THROW(read_ttc_login(json::parse(R"({"status":"success"})")), KeyError);
}

TEST(ServiceReplies, TtcClaimTexts) {
    EXPECT_TRUE(ttc_claim_succeeded(R"({"mess":"Thành công"})"));
    EXPECT_FALSE(ttc_claim_succeeded(R"({"mess":"Th\u00e0nh c\u00f4ng"})"));  // a raw text test

    for (const char* sodu : {"15", "15.9", "\"15\""})
        EXPECT_EQ(ttc_follow_claim_coins(json::parse(std::string(R"({"sodu":)") + sodu + "}")), 15) << sodu;
    EXPECT_THROW(ttc_follow_claim_coins(json::parse(R"({"sodu":"15.5"})")), ValueError);
    EXPECT_EQ(ttc_like_claim_coins(json::parse(R"({"sodu":15.5})")), 15.5);
    EXPECT_THROW(ttc_like_claim_coins(json::parse(R"({"mess":"Thành công"})")), KeyError);

    struct Case {
        const char* mess;
        std::optional<long long> coins;  // none: the reading fails
    };
    const Case cases[] = {
        {"Thành công, bạn được cộng 20 xu", 20},
        {"bạn được cộng 20 xu, bạn được cộng 30 xu", 20},
        {"Thành công, Bạn được cộng 20 xu", std::nullopt},  // case-sensitive
        {"Thành công, bạn được cộng hai xu", std::nullopt},
    };
    for (const auto& c : cases) {
        json r = {{"mess", c.mess}};
        if (c.coins) EXPECT_EQ(ttc_comment_claim_coins(r), *c.coins) << c.mess;
        else EXPECT_ANY_THROW(ttc_comment_claim_coins(r)) << c.mess;
    }
    EXPECT_THROW(ttc_comment_claim_coins(json{{"mess", "bạn được cộng"}}), IndexError);
}
