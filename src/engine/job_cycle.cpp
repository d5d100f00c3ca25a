// The job loop: fetch or reuse the job list of the current kind, refill the
// job table, do the jobs one by one, claim, and recover from errors with a
// new browser.
#include <cmath>

#include "actions/actions.h"
#include "base/stop.h"
#include "browser/app/chrome.h"
#include "browser/app/page_helpers.h"
#include "core/run_control.h"
#include "engine/claims.h"
#include "engine/job_lists.h"
#include "engine/services.h"
#include "engine/worker.h"

namespace tavix::engine {

namespace {

const char* const overlay_xpath = "//*[@id=\"app\"]/div[2]/div[2]/div[2]/div[1]/div[1]";

struct Kind {
    const char* mode;
    const char* kept;   // the kept job list
    const char* index;  // the position of the job last started in it
};
const Kind like_kind{"tiktok_like", "tiktok_react_job", "tiktok_react_index"};
const Kind follow_kind{"tiktok_follow", "tiktok_follow_job", "tiktok_follow_index"};
const Kind comment_kind{"tiktok_comment", "tiktok_comment_job", "tiktok_comment_index"};

const Kind* kind_of(const std::string& mode) {
    for (const Kind* k : {&like_kind, &follow_kind, &comment_kind})
        if (mode == k->mode) return k;
    return nullptr;
}

std::string mode_of(AppCore& app) {
    json mode = app.attrs.get("mode");
    return mode.is_string() ? mode.get<std::string>() : std::string();
}

// Prints the service's message and waits the seconds it asks for.
void countdown_wait(AppCore& app, const json& reply) {
    app.printcolor(py_str(at_key(reply, "error")));
    const json& seconds = at_key(reply, "countdown");
    app.printcolor("Tạm dừng trong " + py_str(seconds) + "s", color::cyan);
    app.services.clock->sleep(as_number(seconds, "countdown"));
}

// A service that answers neither jobs nor a wait is asked again after a
// second, so a broken service is not called in a tight loop.
void breather(AppCore& app) { app.services.clock->sleep(1); }

json fetch(AppCore& app, const std::string& mode) {
    if (!uses_tds(app)) return get_task(app);
    for (;;) {
        json reply = get_task(app);
        bool countdown = text_form_has(reply, "countdown");
        if (mode == "tiktok_like") {
            if (countdown) {
                countdown_wait(app, reply);
                continue;
            }
            if (text_form_has(reply, "data")) return reply;
            breather(app);
        } else if (mode == "tiktok_follow") {
            if (countdown) countdown_wait(app, reply);
            if (text_form_has(reply, "data")) return reply;
            app.blank_print();
            if (!countdown) breather(app);
        } else {
            if (!countdown) return reply;
            countdown_wait(app, reply);
            app.blank_print();
        }
    }
}

bool claimable(AppCore& app, bool should_claim, const std::string& msg) {
    if (!should_claim) return false;
    bool both_checks = app.attrs.flag("fake_followcheck") && app.attrs.flag("fake_react_check");
    return !(both_checks && msg.find("Nhả") != std::string::npos);
}

long long trunc_ll(double v) { return static_cast<long long>(std::trunc(v)); }

void show_rate(AppCore& app, RunValues& run) {
    std::string mode = mode_of(app);
    double rate = 0;
    if (mode == "tiktok_follow") {
        rate = as_number(app.attrs.get("follow_rate"), "follow_rate");
    } else if (mode == "tiktok_like") {
        rate = as_number(app.attrs.get("react_rate"), "react_rate");
    } else if (mode == "tiktok_comment") {
        app.attrs.set("comment_rate", uses_tds(app) ? 800 : 600);
        rate = as_number(app.attrs.get("comment_rate"), "comment_rate");
    }
    if (rate == 0) throw Error("float division by zero", "ZeroDivisionError");
    long long done_j = trunc_ll(as_number(run.raw_add, "raw_add") / rate);
    double cache = as_number(app.attrs.get("cache"), "cache");
    if (cache == 0) throw Error("float division by zero", "ZeroDivisionError");
    long long percent = trunc_ll(static_cast<double>(done_j) / cache * 100);
    run.job_claimed += done_j;
    std::string rate_text = "Rate: " + std::to_string(percent) + "% (" + std::to_string(done_j) + "/" +
                            app.attrs.text("cache") + "; Xu nhận: +" + py_str(run.raw_add) + " xu)";
    app.attrs.set("rate_text", rate_text);
    app.ui.set_var("rate_text_var", rate_text);
    app.ui.set_var("claimed_job", "Task nhận được: " + std::to_string(run.job_claimed));
    run.is_claim = false;
}

// The block after every job. False when the job kind switched (the pass ends).
bool post_job(AppCore& app, RunValues& run) {
    app.title();
    if (run.is_claim) show_rate(app, run);
    app.pause(5);
    if (app.attrs.get("modes") == json(3)) {
        std::string mode = mode_of(app);
        if (const Kind* k = kind_of(mode)) app.attrs.set(k->kept, run.task_list);
        bool due = app.attrs.flag("change_mode") ||
                   (app.attrs.integer("tempcount") >= app.attrs.integer("run_before_switch") &&
                    app.attrs.flag("run_before_switch_use"));
        if (due) {
            app.blank_print();
            if (mode == "tiktok_follow") {
                app.printcolor("Chuyển sang chế độ tym", color::green);
                app.attrs.set("mode", "tiktok_like");
                setup_like(app);
            } else if (mode == "tiktok_like") {
                app.printcolor("Chuyển sang chế độ follow", color::green);
                app.attrs.set("mode", "tiktok_follow");
                setup_follow(app);
            }
            app.attrs.set("tempcount", 0);
            app.blank_print();
            app.attrs.set("change_mode", false);
            return false;
        }
    }
    app.services.clock->sleep(1);
    return true;
}

// One job. False when the job kind switched.
bool job_step(AppCore& app, RunValues& run, long long index) {
    set_status(app, "Trạng thái: Đang làm job");
    json entry = task_filter(app, run.task_list, index);
    json ids = entry.at(0);
    std::string link = py_str(entry.at(1));
    json infor = entry.at(2);
    try {
        app.ui.table_set_row(static_cast<size_t>(index), "blub", {link, "Đang làm"});
    } catch (const std::exception&) {
        // a job beyond the table's last row is done all the same
    }
    auto overlay = browser::need_driver(app)->find_xpath(overlay_xpath);
    if (!overlay.empty())
        browser::need_driver(app)->perform({{browser::PointerStep::Kind::MoveTo, overlay.front(), std::nullopt, 0},
                                            {browser::PointerStep::Kind::Click, std::nullopt, std::nullopt, 0}});
    std::string mode = mode_of(app);
    actions::ActionResult isgood;
    if (mode == "tiktok_follow") {
        app.attrs.set("tiktok_follow_index", index);
        isgood = actions::follow(app, link);
    } else if (mode == "tiktok_like") {
        app.attrs.set("tiktok_react_index", index);
        isgood = actions::reaction(app, link);
    } else if (mode == "tiktok_comment") {
        app.attrs.set("tiktok_comment_index", index);
        isgood = actions::comment(app, link, infor);
    } else {
        throw Error("no job kind is chosen", "NameError");
    }
    browser::need_driver(app)->switch_to_window(browser::need_driver(app)->window_handles().at(0));
    if (app.attrs.get("modes") == json(3)) app.attrs.set("tempcount", app.attrs.integer("tempcount") + 1);
    replace_used_tab(app);
    app.attrs.set("total_task", app.attrs.integer("total_task") + 1);
    const auto& [should_claim, msg] = isgood;
    app.ui.table_set_row(static_cast<size_t>(index), "blub", {link, msg});
    if (claimable(app, should_claim, msg)) {
        if (uses_tds(app))
            tds_claim_step(app, run, ids);
        else
            ttc_claim_step(app, run, ids);
    }
    return post_job(app, run);
}

void recover(AppCore& app) {
    app.printcolor("Lỗi không xác định", color::red);
    if (auto session = app.driver()) session->quit();
    app.printcolor("Tạm dừng trong 5s (Đừng Tắt tool để chúng tôi fix)");
    app.services.clock->sleep(5);
    // A Stop during the pause has quit the browser: start no new one.
    checkpoint();
    app.set_driver(browser::chrome(app));
}

}  // namespace

void replace_used_tab(AppCore& app) {
    browser::need_driver(app)->execute_script("window.open();");
    browser::need_driver(app)->close_window();
    browser::need_driver(app)->switch_to_window(browser::need_driver(app)->window_handles().at(0));
}

void job_pass(AppCore& app, RunValues& run) {
    bool rese = false;
    const std::string mode = mode_of(app);
    // fetch test, then reuse test: exactly one of them takes the current kind
    for (const Kind* k : {&like_kind, &follow_kind, &comment_kind}) {
        if (mode != k->mode) continue;
        long long kept = task_len(app, app.attrs.get(k->kept));
        long long index = app.attrs.integer(k->index);
        if ((kept == 0 && index == 0) || kept - index <= 1) {
            app.attrs.set(k->index, 0);
            run.task_list = fetch(app, mode);
            rese = true;
        }
    }
    for (const Kind* k : {&follow_kind, &like_kind, &comment_kind}) {
        if (mode != k->mode || rese) continue;
        json kept_list = app.attrs.get(k->kept);
        long long kept = task_len(app, kept_list);
        if (kept > 0 && kept - app.attrs.integer(k->index) > 1) run.task_list = kept_list;
    }
    long long n = task_len(app, run.task_list);
    if (rese && n > 0) {
        for (;;) {
            if (app.ui.table_size() == 0) {
                for (long long i = 0; i < n; ++i)
                    app.ui.table_insert(std::to_string(i),
                                        {py_str(task_filter(app, run.task_list, i).at(1)), "Chưa làm"});
                break;
            }
            app.ui.table_clear();
        }
    }
    const Kind* current = kind_of(mode);
    long long index_global = current ? app.attrs.integer(current->index) : 0;
    if (n == 0) {
        app.blank_print();
        if (uses_tds(app) && run.task_list.is_object() && run.task_list.contains("countdown"))
            countdown_wait(app, run.task_list);
        else
            breather(app);
        return;
    }
    app.printcolor("Tìm thấy: " + std::to_string(n - index_global) + " Nhiệm vụ có sẵn");
    long long real_index = index_global == 0 ? 0 : index_global + 1;
    for (long long index = real_index; index < n; ++index)
        if (!job_step(app, run, index)) return;
}

void job_loop(AppCore& app, RunValues& run) {
    for (;;) {
        try {
            job_pass(app, run);
        } catch (const std::exception& e) {
            app.print_raw(e.what());
            app.print_raw("(<class '" + error_kind(e) + "'>, 'tool', " + std::to_string(__LINE__) + ")");
            if (!app.attrs.flag("program_state")) return;
            recover(app);
        }
    }
}

}  // namespace tavix::engine
