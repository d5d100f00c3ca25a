// TTC: the comment claim, and the follow and like batch claims with their
// pending-claim lists and job-id files.
#include "base/text.h"
#include "core/jobfile.h"
#include "engine/claims.h"
#include "engine/services.h"
#include "platform/files.h"

namespace tavix::engine {

namespace {

struct Batch {
    const char* pending;      // the pending-claim list
    const char* file;         // its job-id file
    const char* failures;     // the failure counter
    const char* size;         // the batch size
    const char* none_seen;    // the reply text: the service saw none of the batch
    bool follow;
};
const Batch follow_batch{"tiktok_follow_job_cache", follow_cache_file, "error_claim_follow", "cache_follow",
                         ttc_follow_none_text, true};
const Batch like_batch{"tiktok_react_job_cache", react_cache_file, "error_claim_react", "cache_like",
                       ttc_like_none_text, false};

bool holds_digit(const json& id) { return has_numbers(py_str(id)); }

// The job-id file: the pending ids that hold a digit, trimmed, one a line.
// Replaced in one step, so a crash never loses the ids owed.
void write_pending(const Batch& b, const json& list) {
    std::string text;
    bool first = true;
    for (const auto& id : list) {
        if (!holds_digit(id)) continue;
        if (!first) text += '\n';
        first = false;
        text += py_strip(py_str(id));
    }
    platform::write_file_atomic(b.file, text);
}

void credit(AppCore& app, RunValues& run, const json& coins) {
    run.raw_add = coins;
    app.attrs.set("balance", add_numbers(app.attrs.get("balance"), coins));
    app.attrs.set("lastadd", add_numbers(app.attrs.get("lastadd"), coins));
}

void batch_step(AppCore& app, RunValues& run, const json& ids, const Batch& b) {
    json list = app.attrs.get(b.pending);
    if (holds_digit(ids)) {
        list.push_back(ids);
        app.attrs.set(b.pending, list);
        write_pending(b, list);
    }
    const long long length = static_cast<long long>(list.size());
    app.attrs.set("cache", length);
    app.printcolor("Đang làm nhiệm vụ số: " + app.attrs.text("cache") + " | Tổng nhiệm vụ đã làm: " +
                   app.attrs.text("total_task"));
    app.ui.set_var("cache_var", "Cache: " + app.attrs.text("cache"));

    const long long failures = app.attrs.integer(b.failures);
    const long long size = app.attrs.integer(b.size);
    std::string id_text;
    bool retry = failures != 0;
    if (!retry) {
        if (length < size) return;
        for (const auto& id : list) {
            if (!holds_digit(id)) continue;
            if (!id_text.empty()) id_text += ',';
            id_text += py_strip(py_str(id));
        }
    } else {
        if (length - failures < size) return;
        app.attrs.set(b.failures, 0);
        for (size_t i = 0; i < list.size(); ++i) id_text += (i ? "," : "") + py_str(list[i]);
    }
    TtcApi ttc(app);
    std::string body = b.follow ? ttc.follow_claim(id_text) : ttc.like_claim(id_text);
    set_status(app, "Trạng thái: Đang nhận xu..");
    if (ttc_claim_succeeded(body)) {
        if (b.follow && !retry) {
            credit(app, run, ttc_follow_claim_coins(parse_json(body)));
            run.is_claim = true;
        } else {
            run.is_claim = true;
            json reply = parse_json(body);
            credit(app, run, b.follow ? json(ttc_follow_claim_coins(reply)) : ttc_like_claim_coins(reply));
        }
        set_status(app, "Trạng thái: Đã nhận xu");
        app.blank_print();
        app.printcolor("Nhận được " + py_str(run.raw_add) + " xu | Balance: " + app.attrs.text("balance") + " xu",
                       color::green);
        app.blank_print();
        app.attrs.set(b.pending, json::array());
        write_pending(b, json::array());
        return;
    }
    if (body.find(b.none_seen) != std::string::npos) {
        run.is_claim = true;
        run.raw_add = 0;
        set_status(app, "Trạng thái: Tài khoản bị block");
        app.attrs.set(b.pending, json::array());
        write_pending(b, json::array());
    }
    set_status(app, "Trạng thái: Lỗi khi nhận xu");
    app.print_raw(body);
    app.printcolor("Lỗi khi nhận xu", color::red);
    app.attrs.set(b.failures, static_cast<long long>(app.attrs.get(b.pending).size()));
    app.blank_print();
}

void comment_claim(AppCore& app, RunValues& run, const json& ids) {
    std::string body = TtcApi(app).comment_claim(ids);
    set_status(app, "Trạng thái: Đang nhận xu..");
    if (ttc_claim_succeeded(body)) {
        set_status(app, "Trạng thái: Đã nhận xu");
        app.print_raw(body);
        run.is_claim = true;
        app.attrs.set("cache", 1);
        credit(app, run, ttc_comment_claim_coins(parse_json(body), app.attrs.text("regex")));
        app.title();
        app.blank_print();
        app.printcolor("Nhận được " + py_str(run.raw_add) + " xu | Balance: " + app.attrs.text("balance") + " xu",
                       color::green);
        app.blank_print();
    } else {
        app.print_raw(body);
        app.printcolor("Lỗi khi nhận xu", color::red);
        set_status(app, "Trạng thái: Lỗi khi nhận xu");
        app.blank_print();
    }
}

}  // namespace

void ttc_claim_step(AppCore& app, RunValues& run, const json& ids) {
    std::string mode = app.attrs.text("mode");
    if (mode == "tiktok_comment")
        comment_claim(app, run, ids);
    else if (mode == "tiktok_follow")
        batch_step(app, run, ids, follow_batch);
    else
        batch_step(app, run, ids, like_batch);
}

}  // namespace tavix::engine
