// The worker's way to the window. The worker never touches the toolkit: each
// change of a Tk variable or of the job table, and each message box it asks
// for, is posted as a UiOp, and the GUI thread applies the posts in order from
// its event loop. Posting never waits for the GUI thread.
//
// The job table is mirrored here, so the worker knows which rows exist
// without asking the toolkit (only the worker changes the table).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavix {

struct UiOp {
    enum class Kind { SetVar, TableClear, TableInsert, TableSetRow, ErrorBox };
    Kind kind;
    std::string name;    // SetVar: the variable; ErrorBox: the title
    std::string text;    // SetVar: the value; rows: the row's own text; ErrorBox: the message
    size_t index = 0;    // TableSetRow: the row position
    std::vector<std::string> values;  // rows: the values of the data columns
};

class UiSink {
public:
    virtual ~UiSink() = default;
    virtual void post(UiOp op) = 0;
};

// The real sink: a queue that the GUI thread drains.
class UiQueue : public UiSink {
public:
    void post(UiOp op) override;
    std::deque<UiOp> take_all();
    std::optional<UiOp> take_one();

private:
    std::mutex m_;
    std::deque<UiOp> ops_;
};

struct TableRow {
    std::string text;
    std::vector<std::string> values;
};

class Ui {
public:
    explicit Ui(std::shared_ptr<UiSink> sink) : sink_(std::move(sink)) {}

    // Each of these is a check point of the worker.
    void set_var(const std::string& name, const std::string& value);
    void error_box(const std::string& title, const std::string& message);
    size_t table_size() const;
    void table_clear();
    void table_insert(const std::string& text, std::vector<std::string> values);
    // Fails with an IndexError when the table has no row at that position.
    void table_set_row(size_t index, const std::string& text, std::vector<std::string> values);
    std::vector<TableRow> table_rows() const;

    UiSink& sink() { return *sink_; }

private:
    std::shared_ptr<UiSink> sink_;
    mutable std::mutex m_;
    std::vector<TableRow> rows_;
};

}  // namespace tavix
