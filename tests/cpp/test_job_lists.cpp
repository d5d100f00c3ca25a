#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/job_lists.h"
#include "fakes.h"

using namespace tavix;
using namespace tavix::engine;
using namespace tavix::testing;

namespace {

class JobListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TAVIX_TDS_BASE", "http://127.0.0.1:8081", 1);
        setenv("TAVIX_TTC_BASE", "http://127.0.0.1:8082", 1);
        setenv("TAVIX_VIDEO_DOMAIN", "localhost:8443", 1);
        app.attrs.set("token", "t k");
        app.attrs.set("headers", json::parse(R"({"x-requested-with":"XMLHttpRequest","cookie":"s=1"})"));
    }
    void TearDown() override {
        unsetenv("TAVIX_TDS_BASE");
        unsetenv("TAVIX_TTC_BASE");
        unsetenv("TAVIX_VIDEO_DOMAIN");
    }
    void use(int api, const std::string& mode, int server = 0) {
        app.attrs.set("api", api);
        app.attrs.set("mode", mode);
        app.attrs.set("tiktok_server", server);
    }
    Fixture f;
    AppCore app{f.services()};
};

const json tds_likes = json::parse(R"({"data":[
    {"id":"101","link":"https://www.localhost:8443/@a/video/1"},
    {"id":102,"link":"https://www.x/www.y"}]})");
const json tds_comments = json::parse(R"([
    {"id":"c1","link":"https://www.localhost:8443/@a/video/3","noidung":["hay","đẹp"]},
    {"id":"c2","link":"https://www.localhost:8443/@a/video/4","noidung":"Tuyệt"}])");
const json ttc_jobs = json::parse(R"([
    {"idpost":"5001","link":"abc","nd":"x"},
    {"idpost":5002,"link":"https://www.localhost:8443/@b/video/9","nd":["hi"]}])");

}  // namespace

TEST_F(JobListsTest, TaskLenTable) {
    struct Case {
        int api;
        const char* mode;
        json task;
        long long len;
    };
    const Case cases[] = {
        {0, "tiktok_like", tds_likes, 2},
        {0, "tiktok_follow", tds_likes, 2},
        {0, "tiktok_like", json::parse(R"({"data":[]})"), 0},
        {0, "tiktok_like", json::parse(R"({"countdown":30,"error":"Thao tác chậm lại"})"), 0},
        {0, "tiktok_like", tds_comments, 0},  // a comment list in like mode: no "data"
        {0, "tiktok_like", json::array(), 0},
        {0, "tiktok_comment", tds_comments, 2},
        {0, "tiktok_comment", json::parse(R"({"countdown":30,"error":"Thao tác chậm lại"})"), 0},
        {0, "tiktok_comment", json::array(), 0},
        {1, "tiktok_like", ttc_jobs, 2},
        {1, "tiktok_follow", json::parse(R"([1,"x",{},null])"), 4},  // whatever the elements hold
        {1, "tiktok_like", json::array(), 0},
        {1, "tiktok_like", json::object(), 0},  // the kept lists start empty
    };
    for (const auto& c : cases) {
        use(c.api, c.mode);
        EXPECT_EQ(task_len(app, c.task), c.len) << c.api << " " << c.mode << " " << c.task.dump();
    }
    use(0, "tiktok_like");  // "data" only inside a value: the count fails on the missing key
    EXPECT_THROW(task_len(app, json::parse(R"({"error":"no data"})")), KeyError);
}

TEST_F(JobListsTest, TaskFilterTable) {
    struct Case {
        int api;
        const char* mode;
        int server;
        const json& task;
        long long index;
        json entry;
    };
    const Case cases[] = {
        {0, "tiktok_like", 0, tds_likes, 0, {"101", "https://www.localhost:8443/@a/video/1", nullptr}},
        {0, "tiktok_like", 1, tds_likes, 0, {"101", "https://us.localhost:8443/@a/video/1", nullptr}},
        {0, "tiktok_follow", 1, tds_likes, 1, {102, "https://us.x/us.y", nullptr}},  // every "www."
        {0, "tiktok_comment", 1, tds_comments, 0,
         {"c1", "https://www.localhost:8443/@a/video/3", json::array({"hay", "đẹp"})}},
        {0, "tiktok_comment", 0, tds_comments, 1, {"c2", "https://www.localhost:8443/@a/video/4", "Tuyệt"}},
        {1, "tiktok_follow", 0, ttc_jobs, 0, {"5001", "https://www.localhost:8443/@abc", nullptr}},
        {1, "tiktok_follow", 1, ttc_jobs, 0, {"5001", "https://us.localhost:8443/@abc", nullptr}},
        {1, "tiktok_like", 0, ttc_jobs, 1, {5002, "https://www.localhost:8443/@b/video/9", nullptr}},
        {1, "tiktok_like", 1, ttc_jobs, 1, {5002, "https://us.localhost:8443/@b/video/9", nullptr}},
        {1, "tiktok_comment", 1, ttc_jobs, 1, {5002, "https://www.localhost:8443/@b/video/9", {"hi"}}},
    };
    for (const auto& c : cases) {
        use(c.api, c.mode, c.server);
        EXPECT_EQ(task_filter(app, c.task, c.index), c.entry)
            << c.api << " " << c.mode << " server " << c.server << " #" << c.index;
    }
}

TEST_F(JobListsTest, TaskFilterFailures) {
    use(0, "tiktok_like");
    EXPECT_THROW(task_filter(app, tds_likes, 2), IndexError);
    EXPECT_THROW(task_filter(app, json::parse(R"({"countdown":5,"error":"e"})"), 0), KeyError);
    EXPECT_THROW(task_filter(app, json::parse(R"({"data":[{"link":"x"}]})"), 0), KeyError);
    use(0, "tiktok_comment");
    EXPECT_THROW(task_filter(app, tds_comments, 5), IndexError);
    EXPECT_THROW(task_filter(app, json::parse(R"([{"id":1,"link":"x"}])"), 0), KeyError);  // no "noidung"
    use(1, "tiktok_follow");
    EXPECT_THROW(task_filter(app, json::array(), 0), IndexError);
    EXPECT_THROW(task_filter(app, json::parse(R"([{"link":"abc"}])"), 0), KeyError);
}

TEST_F(JobListsTest, GetTaskAsksTheChosenServiceForTheKind) {
    struct Case {
        int api;
        const char* mode;
        std::string url;
        bool login_headers;
    };
    const Case cases[] = {
        {0, "tiktok_like", "http://127.0.0.1:8081/api/?fields=tiktok_like&access_token=t%20k", false},
        {0, "tiktok_comment", "http://127.0.0.1:8081/api/?fields=tiktok_comment&access_token=t%20k", false},
        {1, "tiktok_follow", "http://127.0.0.1:8082/tiktok/kiemtien/subcheo/getpost.php", true},
        {1, "tiktok_like", "http://127.0.0.1:8082/tiktok/kiemtien/getpost.php", true},
        {1, "tiktok_comment", "http://127.0.0.1:8082/tiktok/kiemtien/cmtcheo/getpost.php", true},
    };
    for (const auto& c : cases) {
        use(c.api, c.mode);
        f.http->replies.push_back(HttpResponse{200, R"({"data":[{"id":1}]})", {}});
        EXPECT_EQ(get_task(app), json::parse(R"({"data":[{"id":1}]})"));
        const HttpRequest& r = f.http->requests.back();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.headers.size(), c.login_headers ? 2u : 0u) << c.url;
    }
    use(0, "tiktok_like");
    f.http->replies.push_back(HttpResponse{502, "<html>Bad gateway</html>", {}});
    EXPECT_THROW(get_task(app), JSONDecodeError);
}
