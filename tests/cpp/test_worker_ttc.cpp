// TTC: the comment claim, the follow and like batch steps with their pending
// lists, failure counters and job-id files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/jobfile.h"
#include "engine/claims.h"
#include "fake_worker.h"
#include "kill_writer.h"

using namespace tavix;
using namespace tavix::testing;
using ::testing::Contains;
using ::testing::Not;
using V = std::vector<std::string>;

namespace {

// The claim paths must match the paths the step posts to, since http->asked() and http->reply()
// compare them exactly. The two file names are where follow and like ids are written, one per
// line.
const std::string follow_claim = "/tiktok/kiemtien/subcheo/nhantien.php";
const std::string like_claim = "/tiktok/kiemtien/nhantien.php";
const std::string comment_claim = "/tiktok/kiemtien/cmtcheo/nhantien.php";
const std::string follow_file = "tiktok_follow_cache.txt";
const std::string like_file = "tiktok_react_cache.txt";

// Decodes the value after the first '=' of a form body. A '+' becomes a space, and a '%' with two
// characters after it becomes the byte of that hex pair, so "id=1001%2C1002" gives "1001,1002". A
// '%' within the last two characters is copied as is. With no '=', find returns npos, npos + 1
// wraps to 0, and the whole body is decoded.
std::string form_value(const std::string& body) {
    std::string out;
    size_t eq = body.find('=');
    for (size_t i = eq + 1; i < body.size(); ++i) {
        if (body[i] == '+') {
            out += ' ';
        } else if (body[i] == '%' && i + 2 < body.size()) {
            out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += body[i];
        }
    }
    return out;
}

// Joins the integers from..to inclusive with sep, so ids_text(1001, 1003) is "1001\n1002\n1003"
// and with "," is "1001,1002,1003". If from is greater than to, the result is "". The newline form
// matches a job-id file, with no trailing newline; the comma form matches a claim body.
std::string ids_text(int from, int to, const char* sep = "\n") {
    std::string out;
    for (int i = from; i <= to; ++i) out += (i == from ? "" : sep) + std::to_string(i);
    return out;
}

// Tests that run several cases call reset_state() and then configure() again, so that each case
// starts from the same attributes.
class TtcClaims : public WorkerTest {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        configure();
    }
    void configure() {
        // Balance 100 and lastadd 50 are the base numbers: a credit of 300 makes them 400 and 350,
        // so lastadd moves by the same amount as balance. The total_task value 7 is what the
        // console line prints as the total done.
        app->attrs.set("api", 1);
        app->attrs.set("headers", json{{"x-requested-with", "XMLHttpRequest"}, {"cookie", "c=1"}});
        app->attrs.set("mode", "tiktok_follow");
        // After setup_follow, the follow batch claims on its twelfth id, as the first test checks.
        // Tests that need another batch size set cache_follow or cache_like themselves.
        setup_follow(*app);
        app->attrs.set("total_task", 7);
        app->attrs.set("balance", 100);
        app->attrs.set("lastadd", 50);
    }
    // Hands one job id, number or string, to the claim step for whatever mode is set, using the
    // shared run values.
    void step(const json& id) { engine::ttc_claim_step(*app, run, id); }
    // The id texts of the claims sent.
    V sent() const {
        V out;
        // Bodies are decoded in the order the requests were recorded, so back() is the latest
        // claim.
        for (const auto& r : http->requests) out.push_back(form_value(r.body));
        return out;
    }
    // Reads only the follow list, so it means something only in follow mode.
    json pending() const { return app->attrs.get("tiktok_follow_job_cache"); }
};

// The first eleven ids only grow the file and the count shown in cache_var. The twelfth sends all
// twelve in one comma-joined claim. It then empties the list and the file, which is kept but holds
// nothing, sets cache to 12 and adds sodu 300 to balance (100 to 400) and to lastadd (50 to 350).
TEST_F(TtcClaims, TwelveFollowIdsMakeOneClaim) {
    http->reply(follow_claim, V{R"({"status":"success","mess":"Thành công","sodu":300})"});
    for (int i = 1; i <= 11; ++i) {
        fx.console->out.clear();
        step(1000 + i);
        // The file is rewritten on each step with the whole list, one id per line.
        EXPECT_EQ(slurp(follow_file), ids_text(1001, 1000 + i));
        EXPECT_EQ(console(), (V{"{yellow}Đang làm nhiệm vụ số: " + std::to_string(i) + " | Tổng nhiệm vụ đã làm: 7"}));
        EXPECT_EQ(var("cache_var"), "Cache: " + std::to_string(i));
    }
    // No request goes out before the batch is full.
    EXPECT_TRUE(http->requests.empty());
    step(1012);
    EXPECT_EQ(http->asked(), (V{follow_claim}));
    EXPECT_EQ(sent(), (V{ids_text(1001, 1012, ",")}));
    EXPECT_EQ(pending(), json::array());
    EXPECT_TRUE(std::filesystem::exists(follow_file));
    EXPECT_EQ(slurp(follow_file), "");
    EXPECT_EQ(app->attrs.get("cache"), json(12));
    EXPECT_EQ(var("cache_var"), "Cache: 12");
    EXPECT_TRUE(run.is_claim);
    EXPECT_EQ(run.raw_add, json(300));
    EXPECT_EQ(app->attrs.get("balance"), json(400));
    EXPECT_EQ(app->attrs.get("lastadd"), json(350));
    EXPECT_EQ(var_history("state"), (V{"Trạng thái: Đang nhận xu..", "Trạng thái: Đã nhận xu"}));
    V c = console();
    // The credit line is padded by two empty console lines on each side.
    EXPECT_EQ(V(c.end() - 5, c.end()), (V{"", "", "{green}Nhận được 300 xu | Balance: 400 xu", "", ""}));
    EXPECT_EQ(app->attrs.integer("error_claim_follow"), 0);
}

// A refused claim keeps all twelve ids in the list and the file, and sets the counter to the
// number of ids kept. Ids 13 to 23 send nothing more. The 24th sends all 24 at once, so a retry
// waits for another full batch on top of the kept ids.
TEST_F(TtcClaims, AFailedBatchWaitsForAFurtherFullBatch) {
    const std::string refused = R"({"status":"error","mess":"Thử lại sau"})";
    http->reply(follow_claim, V{refused});
    for (int i = 1; i <= 12; ++i) step(1000 + i);
    EXPECT_EQ(var("state"), "Trạng thái: Lỗi khi nhận xu");
    EXPECT_EQ(app->attrs.integer("error_claim_follow"), 12);
    EXPECT_EQ(slurp(follow_file), ids_text(1001, 1012));
    V c = console();
    EXPECT_EQ(V(c.end() - 4, c.end()), (V{refused, "{red}Lỗi khi nhận xu", "", ""}));
    EXPECT_FALSE(run.is_claim);
    for (int i = 13; i <= 23; ++i) step(1000 + i);
    EXPECT_EQ(http->requests.size(), 1u);
    // This reply has no "status" field, yet it succeeds: the counter goes back to 0 and the file
    // is emptied.
    http->reply(follow_claim, V{R"({"mess":"Thành công","sodu":10})"});
    step(1024);
    EXPECT_EQ(sent().back(), ids_text(1001, 1024, ","));
    EXPECT_EQ(app->attrs.integer("error_claim_follow"), 0);
    EXPECT_EQ(slurp(follow_file), "");
}

struct NothingSeenCase {
    std::string mode;
    std::string reply;
    bool seen_none;  // the reply means the service saw none of this kind's batch
};

// A kind's own "nothing seen" text empties that kind's list and file and shows the block state
// before the failure state. It keeps the counter at 0, sets is_claim and sets raw_add to 0 from
// the preset 9. The other kind's text is an ordinary failure: twelve ids are kept, the counter is
// 12 and raw_add stays 9.
TEST_F(TtcClaims, ANothingSeenReplyEmptiesTheListAndCountsAsAClaimOfZero) {
    const std::string follow_none = R"({"mess":"Bạn chưa theo dõi nick nào"})";
    const std::string like_none = R"({"mess":"Bạn chưa like video nào!"})";
    const std::vector<NothingSeenCase> cases = {
        {"tiktok_follow", follow_none, true},
        {"tiktok_like", like_none, true},
        {"tiktok_follow", like_none, false},  // the other kind's text is an ordinary failure
        {"tiktok_like", follow_none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.reply);
        // Files and run values are cleared so that one case's list cannot carry into the next.
        // raw_add starts at 9 to show whether the step writes it.
        std::filesystem::remove(follow_file);
        std::filesystem::remove(like_file);
        reset_state();
        configure();
        fx.ui->ops.clear();
        fx.console->out.clear();
        run = engine::RunValues{};
        run.raw_add = 9;
        app->attrs.set("mode", c.mode);
        const bool follow = c.mode == "tiktok_follow";
        const std::string file = follow ? follow_file : like_file;
        http->reply(follow ? follow_claim : like_claim, V{c.reply});
        for (int i = 1; i <= 12; ++i) step(1000 + i);
        EXPECT_EQ(app->attrs.get(follow ? "tiktok_follow_job_cache" : "tiktok_react_job_cache").size(),
                  c.seen_none ? 0u : 12u);
        EXPECT_EQ(slurp(file), c.seen_none ? "" : ids_text(1001, 1012));
        EXPECT_EQ(var_history("state"),
                  c.seen_none ? (V{"Trạng thái: Đang nhận xu..", "Trạng thái: Tài khoản bị block",
                                   "Trạng thái: Lỗi khi nhận xu"})
                              : (V{"Trạng thái: Đang nhận xu..", "Trạng thái: Lỗi khi nhận xu"}));
        EXPECT_THAT(console(), Contains("{red}Lỗi khi nhận xu"));
        EXPECT_EQ(app->attrs.integer(follow ? "error_claim_follow" : "error_claim_react"), c.seen_none ? 0 : 12);
        EXPECT_EQ(run.is_claim, c.seen_none);
        EXPECT_EQ(run.raw_add, json(c.seen_none ? 0 : 9));
    }
}

struct FailedCreditCase {
    std::string mode;
    bool retry;
    json balance;       // before the claim
    std::string reply;  // "Thành công", then a credit that fails
    bool is_claim;      // left set by the failed credit
};

// A successful claim whose credit fails: the like batch and every retry set
// is_claim before reading "sodu", the follow batch's normal rule only after
// "sodu" was read and added.
TEST_F(TtcClaims, WhenIsClaimIsSetAroundTheCredit) {
    // The first reply has no sodu to read. The second has one, but the case pairs it with a text
    // balance.
    const std::string no_sodu = R"({"mess":"Thành công"})";
    const std::string sodu = R"({"mess":"Thành công","sodu":15})";
    const std::vector<FailedCreditCase> cases = {
        {"tiktok_follow", false, 100, no_sodu, false},
        {"tiktok_follow", false, "1.234", sodu, false},  // read, but a text balance takes no addition
        {"tiktok_follow", true, 100, no_sodu, true},
        {"tiktok_like", false, 100, no_sodu, true},
        {"tiktok_like", true, 100, no_sodu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + (c.retry ? " retry " : " normal ") + c.reply);
        reset_state();
        configure();
        run = engine::RunValues{};
        app->attrs.set("mode", c.mode);
        app->attrs.set("balance", c.balance);
        const bool follow = c.mode == "tiktok_follow";
        // A batch size of 1 lets the single step reach a claim. In retry cases, the preset
        // one-entry list and counter of 1 make that claim a retry.
        app->attrs.set(follow ? "cache_follow" : "cache_like", 1);
        if (c.retry) {
            app->attrs.set(follow ? "tiktok_follow_job_cache" : "tiktok_react_job_cache", json::array({"1000"}));
            app->attrs.set(follow ? "error_claim_follow" : "error_claim_react", 1);
        }
        http->reply(follow ? follow_claim : like_claim, V{c.reply});
        // Each case throws during the credit after exactly one request, with the balance
        // unchanged. In the retry cases the preset counter of 1 is already 0, so it is cleared
        // before the credit is read.
        EXPECT_ANY_THROW(step(1001));
        EXPECT_EQ(http->requests.size(), 1u);
        EXPECT_EQ(run.is_claim, c.is_claim);
        EXPECT_EQ(app->attrs.get("balance"), c.balance);
        EXPECT_EQ(app->attrs.integer(follow ? "error_claim_follow" : "error_claim_react"), 0);
        // Cleared by hand so the next case's count of one request holds.
        http->requests.clear();
    }
}

// An empty file present at start loads as one empty entry. With eleven ids the list reaches
// twelve, so the claim fires, and the counter of 12 includes the empty entry. The file and the
// normal claim both leave it out.
TEST_F(TtcClaims, AnEmptyFileAtStartGivesOneEmptyEntry) {
    std::ofstream(follow_file).close();
    reset_state();
    configure();
    EXPECT_EQ(pending(), json::array({""}));
    http->reply(follow_claim, V{R"({"mess":"lỗi"})"});
    for (int i = 1; i <= 11; ++i) step(1000 + i);
    EXPECT_EQ(slurp(follow_file), ids_text(1001, 1011));
    EXPECT_EQ(sent(), (V{ids_text(1001, 1011, ",")}));  // a normal claim leaves it out
    EXPECT_EQ(app->attrs.integer("error_claim_follow"), 12);
    for (int i = 12; i <= 23; ++i) step(1000 + i);
    // Twelve more ids fill another batch. The retry sends the stored list as it is, so the empty
    // entry shows as a leading comma.
    EXPECT_EQ(sent().back(), "," + ids_text(1001, 1023, ","));  // a retry sends it
}

// An id with no digit is not added to the list or the file, and the task number shown is 0. The
// step still checks the batch: with batch size 3 and three preset ids, "xyz" triggers a claim of
// "11,12,13", and no file is created.
TEST_F(TtcClaims, AnIdWithoutADigitIsNotKeptButTheRulesStillApply) {
    app->attrs.set("cache_follow", 3);
    http->reply(follow_claim, V{R"({"mess":"lỗi"})"});
    step("abc");
    EXPECT_EQ(pending(), json::array());
    EXPECT_FALSE(std::filesystem::exists(follow_file));
    EXPECT_EQ(console(), (V{"{yellow}Đang làm nhiệm vụ số: 0 | Tổng nhiệm vụ đã làm: 7"}));
    EXPECT_EQ(var("cache_var"), "Cache: 0");
    app->attrs.set("tiktok_follow_job_cache", json::array({"11", "12", "13"}));
    step("xyz");
    EXPECT_EQ(sent(), (V{"11,12,13"}));
    EXPECT_FALSE(std::filesystem::exists(follow_file));
}

// An id with blanks is kept as given in the list, while the file holds it trimmed. The normal
// claim sends trimmed ids, but the retry two steps later, with batch size 2, sends the stored
// entries, blanks included.
TEST_F(TtcClaims, BlanksAroundAnIdAreKeptInTheListAndSentOnlyByARetry) {
    app->attrs.set("cache_follow", 2);
    http->reply(follow_claim, V{R"({"mess":"lỗi"})"});
    step("1001");
    step(" 1002 ");
    EXPECT_EQ(pending(), json::array({"1001", " 1002 "}));
    EXPECT_EQ(slurp(follow_file), "1001\n1002");
    EXPECT_EQ(sent(), (V{"1001,1002"}));
    step("1003");
    step("1004");
    EXPECT_EQ(sent().back(), "1001, 1002 ,1003,1004");
}

// Comment mode claims each id alone, at once. The credit is the number from the first lowercase
// "bạn được cộng N xu" match, 20 rather than 30, added to balance (100 to 120) and lastadd (50 to
// 70). Cache becomes 1.
TEST_F(TtcClaims, CommentClaimTakesTheFirstCreditedAmount) {
    app->attrs.set("mode", "tiktok_comment");
    const std::string body = R"({"mess":"Thành công, bạn được cộng 20 xu, bạn được cộng 30 xu"})";
    http->reply(comment_claim, V{body});
    step(555);
    EXPECT_EQ(sent(), (V{"555"}));
    EXPECT_EQ(run.raw_add, json(20));
    EXPECT_EQ(app->attrs.get("balance"), json(120));
    EXPECT_EQ(app->attrs.get("lastadd"), json(70));
    EXPECT_EQ(app->attrs.get("cache"), json(1));
    EXPECT_TRUE(run.is_claim);
    // The raw reply is printed first, then the credit line with its padding.
    EXPECT_EQ(console(), (V{body, "", "", "{green}Nhận được 20 xu | Balance: 120 xu", "", ""}));
    EXPECT_EQ(var_history("state"), (V{"Trạng thái: Đang nhận xu..", "Trạng thái: Đã nhận xu"}));
}

// With "Bạn" capitalised nothing matches, and the step throws IndexError. By then the state
// already reads as done, cache is 1 and is_claim is set. Only the balance is left at 100.
TEST_F(TtcClaims, CommentClaimWithACapitalLetterHasNoMatchAndFails) {
    app->attrs.set("mode", "tiktok_comment");
    http->reply(comment_claim, V{R"({"mess":"Thành công, Bạn được cộng 20 xu"})"});
    EXPECT_THROW(step(555), IndexError);
    EXPECT_EQ(var("state"), "Trạng thái: Đã nhận xu");
    EXPECT_EQ(app->attrs.get("cache"), json(1));
    EXPECT_TRUE(run.is_claim);
    EXPECT_EQ(app->attrs.get("balance"), json(100));
}

// Without the success text nothing is credited. The console shows the reply, the red failure line
// and two blanks.
TEST_F(TtcClaims, ACommentClaimWithoutSuccessCreditsNothing) {
    app->attrs.set("mode", "tiktok_comment");
    http->reply(comment_claim, V{R"({"mess":"Lỗi"})"});
    step(555);
    EXPECT_EQ(console(), (V{R"({"mess":"Lỗi"})", "{red}Lỗi khi nhận xu", "", ""}));
    EXPECT_EQ(var("state"), "Trạng thái: Lỗi khi nhận xu");
    EXPECT_FALSE(run.is_claim);
}

struct SoduCase {
    std::string mode;
    std::string sodu;  // as written in the reply
    json balance;
};

// Follow takes sodu as an integer: 15.9 is cut to 15 and a quoted "15" parses, both giving integer
// 115. Like keeps a float, giving 115.5. Lastadd must equal balance minus 50, since both start 50
// apart and gain the same sodu.
TEST_F(TtcClaims, TheCreditedAmountFromSodu) {
    const std::vector<SoduCase> cases = {
        {"tiktok_follow", "15", 115}, {"tiktok_follow", "15.9", 115}, {"tiktok_follow", "\"15\"", 115},
        {"tiktok_like", "15", 115},   {"tiktok_like", "15.5", 115.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.sodu);
        reset_state();
        configure();
        run = engine::RunValues{};
        app->attrs.set("mode", c.mode);
        // Both batch sizes are 1 so the single step claims in either mode.
        app->attrs.set("cache_follow", 1);
        app->attrs.set("cache_like", 1);
        http->reply(c.mode == "tiktok_follow" ? follow_claim : like_claim,
                    V{R"({"mess":"Thành công","sodu":)" + c.sodu + "}"});
        step(1001);
        EXPECT_EQ(app->attrs.get("balance"), c.balance);
        EXPECT_EQ(app->attrs.get("balance").is_number_float(), c.balance.is_number_float());
        EXPECT_DOUBLE_EQ(app->attrs.number("lastadd"), c.balance.get<double>() - 50);
        EXPECT_TRUE(run.is_claim);
    }
}

// With follow batch 2 and like batch 3, ids 1 and 3 fill the follow batch and its claim fails,
// giving a counter of 2. Id 2 sits alone in the like list and file, and no like claim is sent.
TEST_F(TtcClaims, LikeAndFollowKeepTheirOwnListsFilesAndCounters) {
    app->attrs.set("cache_follow", 2);
    app->attrs.set("cache_like", 3);
    http->reply(follow_claim, V{R"({"mess":"lỗi"})"});
    step(1);
    app->attrs.set("mode", "tiktok_like");
    step(2);
    app->attrs.set("mode", "tiktok_follow");
    step(3);
    EXPECT_EQ(http->asked(), (V{follow_claim}));
    EXPECT_EQ(app->attrs.integer("error_claim_follow"), 2);
    EXPECT_EQ(app->attrs.integer("error_claim_react"), 0);
    EXPECT_EQ(slurp(follow_file), "1\n3");
    EXPECT_EQ(slurp(like_file), "2");
}

// A job-id file rewritten by a process that is killed at any moment holds a
// whole list: the old one or the new one, never a piece.
TEST_F(TtcClaims, AKillDuringAFileWriteLeavesAWholeList) {
    // A batch size of a million keeps every step from claiming, so the writer only rewrites a
    // growing file of ids 1, 2, 3 and so on.
    app->attrs.set("cache_follow", 1000000);
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove(follow_file);
        // Each round kills the writer later (10, 30, then 50 ms) so the kill lands at different
        // file sizes. A status of -1 means no first write finished, and the status must show a
        // signal rather than a normal exit.
        int status = kill_while_writing([this](int i) { step(i); }, std::chrono::milliseconds(10 + 20 * round));
        ASSERT_NE(status, -1) << "the writer never finished its first write";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
        ASSERT_TRUE(std::filesystem::exists(follow_file));
        // Whatever survives must be a non-empty run 1..n in order. A torn write would show as a
        // missing, cut or misplaced id.
        std::vector<std::string> ids = read_job_file(follow_file);
        ASSERT_FALSE(ids.empty());
        for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], std::to_string(i + 1)) << "round " << round;
    }
}

}  // namespace
