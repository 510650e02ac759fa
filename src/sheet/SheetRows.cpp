#include "sheet/SheetRows.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace velmor {

bool RangeSet::Contains(int x) const {
    auto it = spans_.upper_bound(x);
    if (it == spans_.begin())
        return false;
    --it;
    return x < it->second;
}

void RangeSet::Insert(int first, long long end) {
    if (end <= first)
        return;
    // Loads label column after column: the members most often join the last span.
    if (!spans_.empty()) {
        const auto last = std::prev(spans_.end());
        if (first >= last->first && first <= last->second) {
            last->second = std::max(last->second, end);
            return;
        }
    }
    int start = first;
    auto next = spans_.upper_bound(first);
    // A span that reaches first, or touches it, takes the new members in; so do the spans that
    // the new ones reach.
    if (next != spans_.begin() && std::prev(next)->second >= first) {
        const auto prev = std::prev(next);
        start = prev->first;
        end = std::max(end, prev->second);
        spans_.erase(prev);
    }
    while (next != spans_.end() && next->first <= end) {
        end = std::max(end, next->second);
        next = spans_.erase(next);
    }
    spans_.emplace_hint(next, start, end);
}

void RangeSet::Erase(int x) {
    auto it = spans_.upper_bound(x);
    if (it == spans_.begin())
        return;
    --it;
    const long long end = it->second;
    if (x >= end)
        return;
    if (it->first == x)
        spans_.erase(it);
    else
        it->second = x;
    if (static_cast<long long>(x) + 1 < end)
        spans_.emplace(x + 1, end);
}

std::size_t RangeSet::Size() const {
    std::size_t n = 0;
    for (const auto &[start, end] : spans_)
        n += static_cast<std::size_t>(end - start);
    return n;
}

bool RangeSet::NextFrom(int x, int &member) const {
    auto it = spans_.upper_bound(x);
    if (it != spans_.begin() && x < std::prev(it)->second) {
        member = x;
        return true;
    }
    if (it == spans_.end())
        return false;
    member = it->first;
    return true;
}

void Guard(std::size_t now, std::size_t more) {
    if (!Fits(now, more))
        throw std::length_error("sheet row too long");
}

std::string_view LineRow::Field(int c) const {
    const char *const begin = bytes.data();
    const char *const end = begin + bytes.size();
    const char *p = begin + marks[static_cast<std::size_t>(c - 1) / kMarkStep];
    for (int k = (c - 1) % kMarkStep; k > 0; --k)
        p = static_cast<const char *>(std::memchr(p, ',', static_cast<std::size_t>(end - p))) + 1;
    const auto *comma = static_cast<const char *>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
    return std::string_view(p, static_cast<std::size_t>((comma ? comma : end) - p));
}

bool LineRow::Run(int from, int to, int &col, int &count, std::string_view &text) const {
    from = std::max(from, 1);
    int last = std::min(to - 1, lastCol);
    if (from > last)
        return false;
    // Empty fields are bare commas: pass them to the first written cell.
    const char *start = Field(from).data();
    const char *const end = bytes.data() + bytes.size();
    while (from <= last && start != end && *start == ',') {
        ++start;
        ++from;
    }
    if (from > last)
        return false;
    const std::string_view lastField = Field(last);
    const char *stop = lastField.data() + lastField.size();
    if (lastField.empty()) {
        // Back over empty fields to the end of a written one; the run's first cell stops it.
        stop = lastField.data() - 1;
        --last;
        while (stop[-1] == ',') {
            --stop;
            --last;
        }
    }
    col = from;
    count = last - from + 1;
    text = std::string_view(start, static_cast<std::size_t>(stop - start));
    return true;
}

void LineRow::AppendField(int c, std::string_view text) {
    // Column lastCol + 1 on to c - 1 stay empty: a comma each, as the file had them.
    const std::size_t commas = static_cast<std::size_t>(c - lastCol) - (lastCol == 0 ? 1 : 0);
    Guard(bytes.size(), commas + text.size());
    const std::size_t base = bytes.size() + (lastCol == 0 ? 0 : 1); // where column lastCol + 1 starts
    bytes.append(commas, ',');
    for (long long k = static_cast<long long>(marks.size()) * kMarkStep + 1; k <= c; k += kMarkStep)
        marks.push_back(static_cast<std::uint32_t>(base + static_cast<std::size_t>(k - lastCol - 1)));
    bytes.append(text);
    lastCol = c;
}

void LineRow::AppendLine(const char *from, const std::vector<std::uint32_t> &bounds) {
    // The line goes in whole, separators and all, without its trailing empty fields.
    std::size_t fields = bounds.size() / 2;
    while (bounds[2 * fields - 1] == bounds[2 * fields - 2])
        --fields;
    const std::uint32_t first = bounds.front();
    const std::uint32_t last = bounds[2 * fields - 1];
    Guard(bytes.size(), last - first);
    const auto base = static_cast<std::uint32_t>(bytes.size());
    bytes.append(from + first, last - first);
    marks.reserve(fields / kMarkStep + 1);
    for (std::size_t k = 0; k < fields; k += kMarkStep)
        marks.push_back(base + (bounds[2 * k] - first));
    lastCol = static_cast<int>(fields);
}

ListRow::ListRow(LineRow &&line) {
    std::size_t used = 0;
    line.Each([&](int c, std::string_view text) {
        cells.push_back({c, static_cast<std::uint32_t>(text.data() - line.bytes.data()),
                         static_cast<std::uint32_t>(text.size())});
        used += text.size();
        return true;
    });
    bytes = std::move(line.bytes);
    garbage = bytes.size() - used;
}

void ListRow::Store(Cell &cell, std::string_view text) {
    if (text.size() <= cell.length) {
        // move, not copy: the text may be a view into this very row
        std::char_traits<char>::move(bytes.data() + cell.offset, text.data(), text.size());
        garbage += cell.length - text.size();
        cell.length = static_cast<std::uint32_t>(text.size());
        return;
    }
    Guard(bytes.size(), text.size());
    garbage += cell.length;
    cell.offset = static_cast<std::uint32_t>(bytes.size());
    cell.length = static_cast<std::uint32_t>(text.size());
    bytes.append(text);
}

void ListRow::Set(int c, std::string_view text) {
    if (cells.empty() || cells.back().col < c) {
        if (text.empty())
            return;
        Cell cell{c, 0, 0};
        Store(cell, text);
        cells.push_back(cell);
        return;
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), c, Before);
    if (it != cells.end() && it->col == c) {
        if (text.empty()) {
            garbage += it->length;
            cells.erase(it);
        } else {
            Store(*it, text);
        }
    } else if (!text.empty()) {
        Cell cell{c, 0, 0};
        Store(cell, text);
        cells.insert(it, cell);
    }
    // Rewrites leave dead bytes behind; pack the row once they outweigh the live ones.
    if (garbage > 4096 && garbage > bytes.size() / 2) {
        std::string packed;
        packed.reserve(bytes.size() - garbage);
        for (Cell &cell : cells) {
            const auto offset = static_cast<std::uint32_t>(packed.size());
            packed.append(bytes, cell.offset, cell.length);
            cell.offset = offset;
        }
        bytes = std::move(packed);
        garbage = 0;
    }
}

void ListRow::AppendCells(const char *from, const std::vector<std::uint32_t> &bounds) {
    const std::uint32_t first = bounds.front();
    const std::uint32_t last = bounds.back();
    Guard(bytes.size(), last - first);
    // The line goes in whole, separators and all: one copy instead of one per field.
    const auto base = static_cast<std::uint32_t>(bytes.size());
    bytes.append(from + first, last - first);
    cells.reserve(cells.size() + bounds.size() / 2);
    std::size_t used = 0;
    for (std::size_t k = 0; k < bounds.size(); k += 2) {
        const std::uint32_t length = bounds[k + 1] - bounds[k];
        if (length > 0)
            cells.push_back({static_cast<int>(k / 2) + 1, base + (bounds[k] - first), length});
        used += length;
    }
    garbage += (last - first) - used;
}

namespace {

void PutNumber(std::string &out, std::uint32_t n) {
    while (n >= 0x80) {
        out += static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

} // namespace

std::string_view PackedRows::Code(int r) const {
    if (blocks_.empty() || r < first_ || r > last_)
        return {};
    const auto offset = static_cast<std::size_t>(static_cast<long long>(r) - first_);
    const Block &block = blocks_[offset / kBlockRows];
    const std::size_t index = offset % kBlockRows;
    if (index >= block.ends.size())
        return {};
    const std::uint32_t begin = index ? block.ends[index - 1] : 0;
    return std::string_view(block.bytes).substr(begin, block.ends[index] - begin);
}

bool PackedRows::Append(int r, const char *bytes, const std::vector<std::uint32_t> &bounds) {
    if (bounds.size() / 2 > kMostCells ||
        (!blocks_.empty() && (r <= last_ || static_cast<long long>(r) - last_ > kBlockRows)))
        return false;
    if (blocks_.empty())
        first_ = r;
    const auto offset = static_cast<std::size_t>(static_cast<long long>(r) - first_);
    const std::size_t index = offset % kBlockRows;
    if (offset / kBlockRows >= blocks_.size()) {
        // A block is full once the next one starts: give back what its growth left spare.
        if (!blocks_.empty()) {
            blocks_.back().bytes.shrink_to_fit();
            blocks_.back().ends.shrink_to_fit();
        }
        blocks_.resize(offset / kBlockRows + 1);
    }
    Block &block = blocks_[offset / kBlockRows];
    if (!Fits(block.bytes.size(), (bounds.back() - bounds.front()) + 10 * bounds.size()))
        return false;
    block.ends.resize(index, block.ends.empty() ? 0 : block.ends.back());
    int col = 0;
    for (std::size_t k = 0; k < bounds.size(); k += 2) {
        const std::uint32_t length = bounds[k + 1] - bounds[k];
        if (length == 0)
            continue;
        const int c = static_cast<int>(k / 2) + 1;
        PutNumber(block.bytes, static_cast<std::uint32_t>(c - col));
        PutNumber(block.bytes, length);
        block.bytes.append(bytes + bounds[k], length);
        col = c;
    }
    block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
    last_ = r;
    return true;
}

std::string_view RowView::Find(int c) const {
    if (const auto *line = row_ ? std::get_if<LineRow>(row_) : nullptr)
        return c >= 1 && c <= line->lastCol ? line->Field(c) : std::string_view();
    if (const auto *list = row_ ? std::get_if<ListRow>(row_) : nullptr) {
        const auto &cells = list->cells;
        auto it = std::lower_bound(cells.begin(), cells.end(), c, ListRow::Before);
        if (it == cells.end() || it->col != c)
            return {};
        return std::string_view(list->bytes).substr(it->offset, it->length);
    }
    std::string_view found;
    PackedRows::Decode(code_, [&](int col, std::string_view text) {
        if (col == c)
            found = text;
        return col < c;
    });
    return found;
}

bool RowView::EndsBefore(int c) const {
    if (const auto *line = row_ ? std::get_if<LineRow>(row_) : nullptr)
        return line->lastCol < c;
    if (const auto *list = row_ ? std::get_if<ListRow>(row_) : nullptr)
        return list->cells.empty() || list->cells.back().col < c;
    int lastCol = INT_MIN;
    PackedRows::Decode(code_, [&lastCol](int col, std::string_view) {
        lastCol = col;
        return true;
    });
    return lastCol < c;
}

std::size_t RowView::Count() const {
    if (const auto *list = row_ ? std::get_if<ListRow>(row_) : nullptr)
        return list->cells.size();
    std::size_t n = 0;
    Each([&n](int, std::string_view) { return ++n; });
    return n;
}

} // namespace velmor
