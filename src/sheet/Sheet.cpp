#include "sheet/Sheet.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace velmor {

namespace {

template <class Cells> auto FindCell(Cells &cells, int c) {
    return std::lower_bound(cells.begin(), cells.end(), c,
                            [](const auto &cell, int col) { return cell.col < col; });
}

// The label a load gives row r (r >= 1) in column 0.
std::string_view RowLabelText(int r) {
    static const std::array<std::string, 256> texts = [] {
        std::array<std::string, 256> t;
        for (int i = 0; i < 256; ++i)
            t[i] = std::to_string(i);
        return t;
    }();
    return texts[static_cast<std::size_t>(r % 256)];
}

// The label of column c (c >= 1) in row 0.
std::string_view ColLabelText(int c) {
    static const std::array<char, 256> bytes = [] {
        std::array<char, 256> b{};
        for (int i = 0; i < 256; ++i)
            b[i] = static_cast<char>(static_cast<unsigned char>(i));
        return b;
    }();
    return {&bytes[(64u + static_cast<unsigned>(c)) % 256u], 1};
}

void PutNumber(std::string &out, std::uint32_t n) {
    while (n >= 0x80) {
        out += static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

std::uint32_t GetNumber(std::string_view code, std::size_t &pos) {
    std::uint32_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(code[pos++]);
        n |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
        if (byte < 0x80)
            return n;
    }
}

// Calls fn(column, text) for each cell of a packed row, in column order, until fn returns false;
// false when it did.
template <class Fn> bool DecodeRow(std::string_view code, Fn &&fn) {
    std::size_t pos = 0;
    int col = 0;
    while (pos < code.size()) {
        col += static_cast<int>(GetNumber(code, pos));
        const std::uint32_t length = GetNumber(code, pos);
        if (!fn(col, code.substr(pos, length)))
            return false;
        pos += length;
    }
    return true;
}

// Calls fn(column, text) for each field of a line, empty ones too, until fn returns false; false
// when it did.
template <class Fn> bool EachField(std::string_view line, int fields, Fn &&fn) {
    std::size_t pos = 0;
    for (int c = 1; c <= fields; ++c) {
        std::size_t end = line.find(',', pos);
        if (end == std::string_view::npos)
            end = line.size();
        if (!fn(c, line.substr(pos, end - pos)))
            return false;
        pos = end + 1;
    }
    return true;
}

} // namespace

bool Sheet::Ranges::Contains(int x) const {
    auto it = spans_.upper_bound(x);
    if (it == spans_.begin())
        return false;
    --it;
    return x < it->second;
}

void Sheet::Ranges::Insert(int x) {
    if (Contains(x))
        return;
    const long long end = static_cast<long long>(x) + 1;
    auto next = spans_.upper_bound(x);
    const bool joinNext = next != spans_.end() && next->first == end;
    if (next != spans_.begin()) {
        auto prev = std::prev(next);
        if (prev->second == x) {
            prev->second = joinNext ? next->second : end;
            if (joinNext)
                spans_.erase(next);
            return;
        }
    }
    if (joinNext) {
        const long long nextEnd = next->second;
        spans_.emplace_hint(spans_.erase(next), x, nextEnd);
    } else {
        spans_.emplace_hint(next, x, end);
    }
}

void Sheet::Ranges::Erase(int x) {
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

std::size_t Sheet::Ranges::Size() const {
    std::size_t n = 0;
    for (const auto &[start, end] : spans_)
        n += static_cast<std::size_t>(end - start);
    return n;
}

bool Sheet::Ranges::NextFrom(int x, int &member) const {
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

std::string_view Sheet::Packed::Code(int r) const {
    if (blocks.empty() || r < first || r > last)
        return {};
    const auto offset = static_cast<std::size_t>(static_cast<long long>(r) - first);
    const PackedBlock &block = blocks[offset / kBlockRows];
    const std::size_t index = offset % kBlockRows;
    if (index >= block.ends.size())
        return {};
    const std::uint32_t begin = index ? block.ends[index - 1] : 0;
    return std::string_view(block.bytes).substr(begin, block.ends[index] - begin);
}

bool Sheet::Packed::Append(int r, const char *bytes, const std::vector<std::uint32_t> &bounds) {
    if (bounds.size() / 2 > kMostCells ||
        (!blocks.empty() && (r <= last || static_cast<long long>(r) - last > kBlockRows)))
        return false;
    if (blocks.empty())
        first = r;
    const auto offset = static_cast<std::size_t>(static_cast<long long>(r) - first);
    const std::size_t index = offset % kBlockRows;
    if (offset / kBlockRows >= blocks.size()) {
        // A block is full once the next one starts: give back what its growth left spare.
        if (!blocks.empty()) {
            blocks.back().bytes.shrink_to_fit();
            blocks.back().ends.shrink_to_fit();
        }
        blocks.resize(offset / kBlockRows + 1);
    }
    PackedBlock &block = blocks[offset / kBlockRows];
    if (block.bytes.size() + (bounds.back() - bounds.front()) + 10 * bounds.size() >
        std::numeric_limits<std::uint32_t>::max())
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
    last = r;
    return true;
}

const Sheet::Row *Sheet::FindRow(int r) const {
    if (lastRow_ && lastRowIndex_ == r)
        return lastRow_;
    auto it = rows_.find(r);
    if (it == rows_.end())
        return nullptr;
    // Pointers to map values survive rehashing, and rows are never erased.
    lastRowIndex_ = r;
    lastRow_ = &it->second;
    return lastRow_;
}

std::string_view Sheet::LineField(const Row &row, int c) {
    const char *const bytes = row.bytes.data();
    const char *const end = bytes + row.bytes.size();
    const char *p = bytes + row.marks[static_cast<std::size_t>(c - 1) / kMarkStep];
    for (int k = (c - 1) % kMarkStep; k > 0; --k)
        p = static_cast<const char *>(std::memchr(p, ',', static_cast<std::size_t>(end - p))) + 1;
    const auto *comma = static_cast<const char *>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
    return std::string_view(p, static_cast<std::size_t>((comma ? comma : end) - p));
}

bool Sheet::LineRun(const Row &row, int from, int to, int &col, int &count, std::string_view &text) {
    from = std::max(from, 1);
    int last = std::min(to - 1, row.lastCol);
    if (from > last)
        return false;
    // Empty fields are bare commas: pass them to the first written cell.
    const char *start = LineField(row, from).data();
    const char *const end = row.bytes.data() + row.bytes.size();
    while (from <= last && start != end && *start == ',') {
        ++start;
        ++from;
    }
    if (from > last)
        return false;
    const std::string_view lastField = LineField(row, last);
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

void Sheet::LineAppend(Row &row, int c, std::string_view text) {
    // Column lastCol + 1 on to c - 1 stay empty: a comma each, as the file had them.
    const std::size_t commas = static_cast<std::size_t>(c - row.lastCol) - (row.lastCol == 0 ? 1 : 0);
    if (row.bytes.size() + commas + text.size() > kAppendLimit)
        throw std::length_error("sheet row too long");
    const std::size_t base = row.bytes.size() + (row.lastCol == 0 ? 0 : 1); // where column lastCol + 1 starts
    row.bytes.append(commas, ',');
    for (long long k = static_cast<long long>(row.marks.size()) * kMarkStep + 1; k <= c; k += kMarkStep)
        row.marks.push_back(static_cast<std::uint32_t>(base + static_cast<std::size_t>(k - row.lastCol - 1)));
    row.bytes.append(text);
    row.lastCol = c;
}

void Sheet::LineToCells(Row &row) {
    // The bytes stay where they are; the commas become dead bytes.
    row.line = false;
    std::size_t used = 0;
    EachField(row.bytes, row.lastCol, [&](int c, std::string_view text) {
        if (!text.empty())
            row.cells.push_back({c, static_cast<std::uint32_t>(text.data() - row.bytes.data()),
                                 static_cast<std::uint32_t>(text.size())});
        used += text.size();
        return true;
    });
    row.garbage = row.bytes.size() - used;
    row.marks = {};
    row.lastCol = 0;
}

Sheet::Row &Sheet::NewLine(int r) {
    Row &row = rows_[r];
    row.line = true;
    lastRowIndex_ = r;
    lastRow_ = &row;
    return row;
}

Sheet::Row &Sheet::RowForWrite(int r) {
    if (const Row *found = FindRow(r)) {
        Row &row = const_cast<Row &>(*found);
        if (row.line)
            LineToCells(row);
        return row;
    }
    Row &row = rows_[r];
    lastRowIndex_ = r;
    lastRow_ = &row;
    // A packed row moves here whole before it is changed.
    DecodeRow(packed_.Code(r), [&row](int c, std::string_view text) {
        row.cells.push_back(
            {c, static_cast<std::uint32_t>(row.bytes.size()), static_cast<std::uint32_t>(text.size())});
        row.bytes.append(text);
        return true;
    });
    return row;
}

std::string_view Sheet::Cells(int c, int r) const {
    if (c == 0 && r >= 1 && rowLabels_.Contains(r))
        return RowLabelText(r);
    if (r == 0 && c >= 1 && colLabels_.Contains(c))
        return ColLabelText(c);
    const Row *row = FindRow(r);
    if (row && row->line)
        return c >= 1 && c <= row->lastCol ? LineField(*row, c) : std::string_view();
    if (!row) {
        std::string_view found;
        DecodeRow(packed_.Code(r), [&](int col, std::string_view text) {
            if (col == c)
                found = text;
            return col < c;
        });
        return found;
    }
    auto it = FindCell(row->cells, c);
    if (it == row->cells.end() || it->col != c)
        return {};
    return std::string_view(row->bytes).substr(it->offset, it->length);
}

void Sheet::Store(Row &row, Cell &cell, std::string_view text) {
    if (text.size() <= cell.length) {
        // move, not copy: the text may be a view into this very row
        std::char_traits<char>::move(row.bytes.data() + cell.offset, text.data(), text.size());
        row.garbage += cell.length - text.size();
        cell.length = static_cast<std::uint32_t>(text.size());
        return;
    }
    if (row.bytes.size() + text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("sheet row too long");
    row.garbage += cell.length;
    cell.offset = static_cast<std::uint32_t>(row.bytes.size());
    cell.length = static_cast<std::uint32_t>(text.size());
    row.bytes.append(text);
}

void Sheet::SetCellsSlow(int c, int r, std::string_view text) {
    // A load's labels are kept as ranges, the cell they would be left empty.
    Ranges *labels = c == 0 && r >= 1 ? &rowLabels_ : r == 0 && c >= 1 ? &colLabels_ : nullptr;
    if (labels) {
        const int key = r == 0 ? c : r;
        if (text == (r == 0 ? ColLabelText(c) : RowLabelText(r))) {
            if (!labels->Contains(key)) {
                SetStored(c, r, {});
                labels->Insert(key);
            }
            return;
        }
        labels->Erase(key);
    }
    SetStored(c, r, text);
}

void Sheet::SetStored(int c, int r, std::string_view text) {
    if (text.empty() && !FindRow(r) && packed_.Code(r).empty())
        return;
    Row &row = RowForWrite(r);
    auto &cells = row.cells;
    if (cells.empty() || cells.back().col < c) {
        if (text.empty())
            return;
        Cell cell{c, 0, 0};
        Store(row, cell, text);
        cells.push_back(cell);
        return;
    }
    auto it = FindCell(cells, c);
    if (it != cells.end() && it->col == c) {
        if (text.empty()) {
            row.garbage += it->length;
            cells.erase(it);
        } else {
            Store(row, *it, text);
        }
    } else if (!text.empty()) {
        Cell cell{c, 0, 0};
        Store(row, cell, text);
        cells.insert(it, cell);
    }
    // Rewrites leave dead bytes behind; pack the row once they outweigh the live ones.
    if (row.garbage > 4096 && row.garbage > row.bytes.size() / 2) {
        std::string packed;
        packed.reserve(row.bytes.size() - row.garbage);
        for (Cell &cell : cells) {
            const auto offset = static_cast<std::uint32_t>(packed.size());
            packed.append(row.bytes, cell.offset, cell.length);
            cell.offset = offset;
        }
        row.bytes = std::move(packed);
        row.garbage = 0;
    }
}

void Sheet::SetColCount(int n) {
    if (n <= 0)
        n = 1;
    if (fixedCols_ >= n)
        fixedCols_ = n - 1;
    colCount_ = n;
}

void Sheet::SetRowCount(int n) {
    if (n <= 0)
        n = 1;
    if (fixedRows_ >= n)
        fixedRows_ = n - 1;
    rowCount_ = n;
}

std::size_t Sheet::WrittenCells() const {
    std::size_t n = rowLabels_.Size() + colLabels_.Size();
    for (const auto &[index, row] : rows_) {
        n += row.cells.size();
        if (row.line)
            EachField(row.bytes, row.lastCol, [&n](int, std::string_view text) {
                n += !text.empty();
                return true;
            });
    }
    if (!packed_.blocks.empty())
        for (long long r = packed_.first; r <= packed_.last; ++r)
            if (!rows_.contains(static_cast<int>(r)))
                DecodeRow(packed_.Code(static_cast<int>(r)), [&n](int, std::string_view) { return ++n; });
    return n;
}

void Sheet::VisitRowCells(int r, CellVisitor fn) const {
    // The labels kept as ranges go in among the stored cells, in column order.
    int label = 0;
    bool labelled = r == 0 ? colLabels_.NextFrom(1, label) : r >= 1 && rowLabels_.Contains(r);
    auto labelsBefore = [&](long long limit) {
        while (labelled && label < limit) {
            if (!fn(label, r == 0 ? ColLabelText(label) : RowLabelText(r)))
                return false;
            labelled = r == 0 && label < INT_MAX && colLabels_.NextFrom(label + 1, label);
        }
        return true;
    };
    auto each = [&](int c, std::string_view text) { return labelsBefore(c) && fn(c, text); };
    const Row *row = FindRow(r);
    if (row && row->line) {
        if (!EachField(row->bytes, row->lastCol,
                       [&](int c, std::string_view text) { return text.empty() || each(c, text); }))
            return;
    } else if (row) {
        for (const Cell &cell : row->cells)
            if (!each(cell.col, std::string_view(row->bytes).substr(cell.offset, cell.length)))
                return;
    } else if (!DecodeRow(packed_.Code(r), each)) {
        return;
    }
    labelsBefore(std::numeric_limits<long long>::max());
}

void Sheet::ReserveRow(int r, std::size_t cells, std::size_t bytes) {
    // Empty fields store nothing.
    if (bytes == 0)
        return;
    if (r >= 1 && !FindRow(r) && packed_.Code(r).empty()) {
        // Kept as a line: its commas take the place of the cells' entries.
        Row &row = NewLine(r);
        row.bytes.reserve(bytes + cells);
        row.marks.reserve(cells / kMarkStep + 1);
        return;
    }
    const Row *found = FindRow(r);
    if (found && found->line)
        return;
    Row &row = RowForWrite(r);
    row.cells.reserve(cells);
    row.bytes.reserve(bytes);
}

bool Sheet::RowEndsBefore(int r, int c) const {
    int label = 0;
    if (r == 0 ? colLabels_.NextFrom(c, label) : r >= 1 && c <= 0 && rowLabels_.Contains(r))
        return false;
    if (const Row *row = FindRow(r))
        return row->line ? row->lastCol < c : row->cells.empty() || row->cells.back().col < c;
    int lastCol = INT_MIN;
    DecodeRow(packed_.Code(r), [&lastCol](int col, std::string_view) {
        lastCol = col;
        return true;
    });
    return lastCol < c;
}

void Sheet::AppendCells(int r, const char *bytes, const std::vector<std::uint32_t> &bounds) {
    bool any = false;
    for (std::size_t k = 0; k < bounds.size() && !any; k += 2)
        any = bounds[k + 1] > bounds[k];
    if (!any)
        return;
    if (r != 0 && !FindRow(r) && packed_.Append(r, bytes, bounds))
        return;
    const Row *found = FindRow(r);
    if (r >= 1 && ((!found && packed_.Code(r).empty()) || (found && found->line))) {
        // The line goes in whole, separators and all, without its trailing empty fields.
        Row &row = found ? const_cast<Row &>(*found) : NewLine(r);
        std::size_t fields = bounds.size() / 2;
        while (bounds[2 * fields - 1] == bounds[2 * fields - 2])
            --fields;
        const std::uint32_t first = bounds.front();
        const std::uint32_t last = bounds[2 * fields - 1];
        if (row.bytes.size() + (last - first) > kAppendLimit)
            throw std::length_error("sheet row too long");
        const auto base = static_cast<std::uint32_t>(row.bytes.size());
        row.bytes.append(bytes + first, last - first);
        row.marks.reserve(fields / kMarkStep + 1);
        for (std::size_t k = 0; k < fields; k += kMarkStep)
            row.marks.push_back(base + (bounds[2 * k] - first));
        row.lastCol = static_cast<int>(fields);
        return;
    }
    Row &row = RowForWrite(r);
    const std::uint32_t first = bounds.front();
    const std::uint32_t last = bounds.back();
    if (row.bytes.size() + (last - first) > kAppendLimit)
        throw std::length_error("sheet row too long");
    // The line goes in whole, separators and all: one copy instead of one per field.
    const auto base = static_cast<std::uint32_t>(row.bytes.size());
    row.bytes.append(bytes + first, last - first);
    row.cells.reserve(row.cells.size() + bounds.size() / 2);
    std::size_t used = 0;
    for (std::size_t k = 0; k < bounds.size(); k += 2) {
        const std::uint32_t length = bounds[k + 1] - bounds[k];
        if (length > 0)
            row.cells.push_back({static_cast<int>(k / 2) + 1, base + (bounds[k] - first), length});
        used += length;
    }
    row.garbage += (last - first) - used;
}

void Sheet::LoadField(int c, int r, std::string_view text) {
    if (c >= 1 && r >= 1 && text.find(',') == std::string_view::npos) {
        const Row *found = FindRow(r);
        if (!found && packed_.Code(r).empty()) {
            if (text.empty())
                return;
            found = &NewLine(r);
        }
        if (found && found->line && c > found->lastCol) {
            if (!text.empty())
                LineAppend(const_cast<Row &>(*found), c, text);
            return;
        }
    }
    SetCells(c, r, text);
}

std::string ColumnLabel(int c) {
    // Unsigned, so that the last columns wrap as the rest do instead of overflowing.
    return std::string(
        1, static_cast<char>(static_cast<unsigned char>((64u + static_cast<unsigned>(c)) % 256u)));
}

void LabelHeaders(Sheet &sheet) {
    const int rows = sheet.RowCount();
    const int cols = sheet.ColCount();
    for (int row = 1; row <= rows + 1; ++row)
        sheet.SetCells(0, row, std::to_string(row));
    for (int col = 1; col <= cols + 1; ++col)
        sheet.SetCells(col, 0, ColumnLabel(col));
}

} // namespace velmor
