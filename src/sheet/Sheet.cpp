#include "Sheet.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace velmor {

namespace {

template <class Cells> auto FindCell(Cells &cells, int c) {
    return std::lower_bound(cells.begin(), cells.end(), c,
                            [](const auto &cell, int col) { return cell.col < col; });
}

} // namespace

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

Sheet::Row &Sheet::RowForWrite(int r) {
    if (const Row *row = FindRow(r))
        return const_cast<Row &>(*row);
    Row &row = rows_[r];
    lastRowIndex_ = r;
    lastRow_ = &row;
    return row;
}

std::string_view Sheet::Cells(int c, int r) const {
    const Row *row = FindRow(r);
    if (!row)
        return {};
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
    if (text.empty() && !FindRow(r))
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
    std::size_t n = 0;
    for (const auto &[index, row] : rows_)
        n += row.cells.size();
    return n;
}

void Sheet::ReserveRow(int r, std::size_t cells, std::size_t bytes) {
    Row &row = RowForWrite(r);
    row.cells.reserve(cells);
    row.bytes.reserve(bytes);
}

bool Sheet::RowEndsBefore(int r, int c) const {
    const Row *row = FindRow(r);
    return !row || row->cells.empty() || row->cells.back().col < c;
}

void Sheet::AppendCells(int r, const char *bytes, const std::vector<std::uint32_t> &bounds) {
    if (bounds.empty())
        return;
    Row &row = RowForWrite(r);
    const std::uint32_t first = bounds.front();
    const std::uint32_t last = bounds.back();
    if (row.bytes.size() + (last - first) > kAppendLimit)
        throw std::length_error("sheet row too long");
    // The line goes in whole, separators and all: one copy instead of one a field.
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

std::string ColumnLabel(int c) {
    return std::string(1, static_cast<char>(static_cast<unsigned char>((64 + c) % 256)));
}

void LabelHeaders(Sheet &sheet) {
    const int rows = sheet.RowCount();
    const int cols = sheet.ColCount();
    for (int i = 1; i <= rows + 1; ++i)
        sheet.SetCells(0, i, std::to_string(i));
    for (int i = 1; i <= cols + 1; ++i)
        sheet.SetCells(i, 0, ColumnLabel(i));
}

} // namespace velmor
