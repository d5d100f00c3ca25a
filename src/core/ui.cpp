#include "core/ui.h"

#include "base/errors.h"
#include "base/stop.h"

namespace tavix {

void UiQueue::post(UiOp op) {
    std::lock_guard<std::mutex> lock(m_);
    ops_.push_back(std::move(op));
}

std::deque<UiOp> UiQueue::take_all() {
    std::lock_guard<std::mutex> lock(m_);
    std::deque<UiOp> out;
    out.swap(ops_);
    return out;
}

std::optional<UiOp> UiQueue::take_one() {
    std::lock_guard<std::mutex> lock(m_);
    if (ops_.empty()) return std::nullopt;
    UiOp op = std::move(ops_.front());
    ops_.pop_front();
    return op;
}

void Ui::set_var(const std::string& name, const std::string& value) {
    checkpoint();
    sink_->post({UiOp::Kind::SetVar, name, value, 0, {}});
}

void Ui::error_box(const std::string& title, const std::string& message) {
    sink_->post({UiOp::Kind::ErrorBox, title, message, 0, {}});
}

size_t Ui::table_size() const {
    checkpoint();
    std::lock_guard<std::mutex> lock(m_);
    return rows_.size();
}

void Ui::table_clear() {
    checkpoint();
    std::lock_guard<std::mutex> lock(m_);
    rows_.clear();
    sink_->post({UiOp::Kind::TableClear, "", "", 0, {}});
}

void Ui::table_insert(const std::string& text, std::vector<std::string> values) {
    checkpoint();
    std::lock_guard<std::mutex> lock(m_);
    rows_.push_back({text, values});
    sink_->post({UiOp::Kind::TableInsert, "", text, 0, std::move(values)});
}

void Ui::table_set_row(size_t index, const std::string& text, std::vector<std::string> values) {
    checkpoint();
    std::lock_guard<std::mutex> lock(m_);
    if (index >= rows_.size()) throw IndexError("tuple index out of range");
    rows_[index] = {text, values};
    sink_->post({UiOp::Kind::TableSetRow, "", text, index, std::move(values)});
}

std::vector<TableRow> Ui::table_rows() const {
    std::lock_guard<std::mutex> lock(m_);
    return rows_;
}

}  // namespace tavix
