// Median time per command of our WebDriver client and of plain libcurl
// requests (one kept-alive handle) against the same ChromeDriver session.
// Usage: tavix_bench_webdriver DRIVER_URL CHROME_BINARY [ROUNDS]
// Prints one JSON object: {"ours": {...}, "curl": {...}} in microseconds.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "browser/webdriver.h"

using namespace tavix;
using namespace tavix::browser;

namespace {

size_t keep(char* d, size_t s, size_t n, void* u) {
    static_cast<std::string*>(u)->append(d, s * n);
    return s * n;
}

class RawCurl {
public:
    RawCurl() {
        c_ = curl_easy_init();
        h_ = curl_slist_append(h_, "Content-Type: application/json;charset=utf-8");
        h_ = curl_slist_append(h_, "Expect:");
        curl_easy_setopt(c_, CURLOPT_HTTPHEADER, h_);
        curl_easy_setopt(c_, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(c_, CURLOPT_PROXY, "");
        curl_easy_setopt(c_, CURLOPT_NOSIGNAL, 1L);
    }
    ~RawCurl() {
        curl_slist_free_all(h_);
        curl_easy_cleanup(c_);
    }
    std::string get(const std::string& url) {
        std::string out;
        curl_easy_setopt(c_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c_, CURLOPT_WRITEDATA, &out);
        curl_easy_perform(c_);
        return out;
    }
    std::string post(const std::string& url, const std::string& body) {
        std::string out;
        curl_easy_setopt(c_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(c_, CURLOPT_WRITEDATA, &out);
        curl_easy_perform(c_);
        return out;
    }

private:
    CURL* c_ = nullptr;
    curl_slist* h_ = nullptr;
};

double micros(const std::function<void()>& f) {
    auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tavix_bench_webdriver DRIVER_URL CHROME_BINARY [ROUNDS]\n";
        return 2;
    }
    std::string base = argv[1];
    int rounds = argc > 3 ? std::stoi(argv[3]) : 300;
    json caps{{"browserName", "chrome"},
              {"goog:chromeOptions",
               {{"binary", argv[2]},
                {"args", {"--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                          "--disable-background-networking", "--disable-component-update"}}}}};
    auto session = WebDriverSession::open(base, caps);
    session->navigate("data:text/html,<div id='t'>hello bench</div><p>a</p><p>b</p>");
    Element el = session->find_xpath("//div[@id='t']").at(0);
    const std::string s = base + "/session/" + session->session_id();
    const std::string find_body = json{{"using", "xpath"}, {"value", "//div[@id='t']"}}.dump();
    const std::string script_body = json{{"script", "return 1 + 1;"}, {"args", json::array()}}.dump();
    RawCurl raw;

    struct Row {
        const char* name;
        std::function<void()> ours, curl;
    } rows[] = {
        {"find_elements", [&] { session->find_xpath("//div[@id='t']"); },
         [&] { json::parse(raw.post(s + "/elements", find_body)); }},
        {"get_text", [&] { session->text(el); }, [&] { json::parse(raw.get(s + "/element/" + el.id + "/text")); }},
        {"execute_script", [&] { session->execute_script("return 1 + 1;"); },
         [&] { json::parse(raw.post(s + "/execute/sync", script_body)); }},
    };
    json out{{"ours", json::object()}, {"curl", json::object()}};
    for (auto& r : rows) {
        for (int i = 0; i < 20; ++i) r.ours(), r.curl();  // warm up
        std::vector<double> a, b;
        for (int i = 0; i < rounds; ++i) {  // interleaved, so both see the same conditions
            a.push_back(micros(r.ours));
            b.push_back(micros(r.curl));
        }
        out["ours"][r.name] = median(a);
        out["curl"][r.name] = median(b);
    }
    session->quit();
    std::cout << out.dump() << std::endl;
    return 0;
}
