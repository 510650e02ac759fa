#include "sheet/Sheet.h"

#include <array>
#include <climits>
#include <limits>
#include <type_traits>
#include <vector>

namespace velmor {

// Sheets move in and out of containers and results: a move that may throw would be copied instead.
static_assert(std::is_nothrow_move_constructible_v<Sheet> && std::is_nothrow_move_assignable_v<Sheet>);

RowView Sheet::View(int r) const {
    if (const SheetRow *row = FindRow(r))
        return RowView(*row);
    return RowView(packed_.Code(r));
}

const SheetRow *Sheet::FindRow(int r) const {
    if (const SheetRow *row = lastRow_.Find(r))
        return row;
    auto it = rows_.find(r);
    return it == rows_.end() ? nullptr : &it->second;
}

SheetRow *Sheet::FindRowToWrite(int r) {
    if (SheetRow *row = lastRow_.Find(r))
        return row;
    auto it = rows_.find(r);
    if (it == rows_.end())
        return nullptr;
    lastRow_.Set(r, it->second);
    return &it->second;
}

LineRow &Sheet::NewLine(int r) {
    SheetRow &row = rows_[r];
    lastRow_.Set(r, row);
    return row.emplace<LineRow>();
}

ListRow &Sheet::RowForWrite(int r) {
    if (SheetRow *found = FindRowToWrite(r)) {
        if (auto *line = std::get_if<LineRow>(found))
            found->emplace<ListRow>(ListRow(std::move(*line)));
        return std::get<ListRow>(*found);
    }
    SheetRow &row = rows_[r];
    lastRow_.Set(r, row);
    ListRow &list = std::get<ListRow>(row);
    // A packed row moves here whole before it is changed.
    RowView(packed_.Code(r)).Each([&list](int c, std::string_view text) {
        list.cells.push_back(
            {c, static_cast<std::uint32_t>(list.bytes.size()), static_cast<std::uint32_t>(text.size())});
        list.bytes.append(text);
        return true;
    });
    return list;
}

std::string_view Sheet::Cells(int c, int r) const {
    if (c == 0 && r >= 1 && rowLabels_.Contains(r))
        return RowLabel(r);
    if (r == 0 && c >= 1 && colLabels_.Contains(c))
        return ColumnLabel(c);
    return View(r).Find(c);
}

void Sheet::SetCellsSlow(int c, int r, std::string_view text) {
    // A load's labels are kept as ranges, the cell they would be left empty.
    RangeSet *labels = c == 0 && r >= 1 ? &rowLabels_ : r == 0 && c >= 1 ? &colLabels_ : nullptr;
    if (labels) {
        const int key = r == 0 ? c : r;
        if (text == (r == 0 ? ColumnLabel(c) : RowLabel(r))) {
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
    RowForWrite(r).Set(c, text);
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
    for (const auto &[index, row] : rows_)
        n += RowView(row).Count();
    for (long long r = packed_.First(); r <= packed_.Last(); ++r)
        if (!rows_.contains(static_cast<int>(r)))
            n += RowView(packed_.Code(static_cast<int>(r))).Count();
    return n;
}

void Sheet::VisitRowCells(int r, CellVisitor fn) const {
    // The labels kept as ranges go in among the stored cells, in column order.
    int label = 0;
    bool labelled = r == 0 ? colLabels_.NextFrom(1, label) : r >= 1 && rowLabels_.Contains(r);
    auto labelsBefore = [&](long long limit) {
        while (labelled && label < limit) {
            if (!fn(label, r == 0 ? ColumnLabel(label) : RowLabel(r)))
                return false;
            labelled = r == 0 && label < INT_MAX && colLabels_.NextFrom(label + 1, label);
        }
        return true;
    };
    if (View(r).Each([&](int c, std::string_view text) { return labelsBefore(c) && fn(c, text); }))
        labelsBefore(std::numeric_limits<long long>::max());
}

void Sheet::ReserveRow(int r, std::size_t cells, std::size_t bytes) {
    // Empty fields store nothing.
    if (bytes == 0)
        return;
    const SheetRow *found = FindRowToWrite(r);
    if (r >= 1 && !found && packed_.Code(r).empty()) {
        // Kept as a line: its commas take the place of the cells' entries.
        LineRow &line = NewLine(r);
        line.bytes.reserve(bytes + cells);
        line.marks.reserve(cells / LineRow::kMarkStep + 1);
        return;
    }
    if (found && std::holds_alternative<LineRow>(*found))
        return;
    ListRow &list = RowForWrite(r);
    list.cells.reserve(cells);
    list.bytes.reserve(bytes);
}

bool Sheet::RowEndsBefore(int r, int c) const {
    int label = 0;
    if (r == 0 ? colLabels_.NextFrom(c, label) : r >= 1 && c <= 0 && rowLabels_.Contains(r))
        return false;
    return View(r).EndsBefore(c);
}

void Sheet::AppendCells(int r, const char *bytes, const std::vector<std::uint32_t> &bounds) {
    bool any = false;
    for (std::size_t k = 0; k < bounds.size() && !any; k += 2)
        any = bounds[k + 1] > bounds[k];
    if (!any)
        return;
    SheetRow *found = FindRowToWrite(r);
    if (r != 0 && !found && packed_.Append(r, bytes, bounds))
        return;
    LineRow *line = found                               ? std::get_if<LineRow>(found)
                    : r >= 1 && packed_.Code(r).empty() ? &NewLine(r)
                                                        : nullptr;
    if (line)
        line->AppendLine(bytes, bounds);
    else
        RowForWrite(r).AppendCells(bytes, bounds);
}

void Sheet::LoadField(int c, int r, std::string_view text) {
    if (c >= 1 && r >= 1 && text.find(',') == std::string_view::npos) {
        SheetRow *found = FindRowToWrite(r);
        LineRow *line = found ? std::get_if<LineRow>(found) : nullptr;
        if (!found && packed_.Code(r).empty()) {
            if (text.empty())
                return;
            line = &NewLine(r);
        }
        if (line && c > line->lastCol) {
            if (!text.empty())
                line->AppendField(c, text);
            return;
        }
    }
    SetCells(c, r, text);
}

void Sheet::LabelColumns(int first, int last) {
    if (first > last)
        return;
    // Texts stored in those columns give way to the labels. Row 0 is always a list of cells, whose
    // runs hold written columns only.
    if (FindRow(0) && !View(0).EndsBefore(first)) {
        std::vector<int> stored;
        View(0).Runs(first, last == INT_MAX ? last : last + 1, [&](int c, int count, std::string_view) {
            for (int k = 0; k < count; ++k)
                stored.push_back(c + k);
        });
        for (const int c : stored)
            SetStored(c, 0, {});
    }
    colLabels_.Insert(first, static_cast<long long>(last) + 1);
}

std::string_view RowLabel(int r) {
    static const std::array<std::string, 256> texts = [] {
        std::array<std::string, 256> t;
        for (int i = 0; i < 256; ++i)
            t[i] = std::to_string(i);
        return t;
    }();
    return texts[static_cast<unsigned>(r) % 256u];
}

std::string_view ColumnLabel(int c) {
    static const std::array<char, 256> bytes = [] {
        std::array<char, 256> b{};
        for (int i = 0; i < 256; ++i)
            b[i] = static_cast<char>(static_cast<unsigned char>(i));
        return b;
    }();
    // Unsigned, so that the last columns wrap as the rest do instead of overflowing.
    return {&bytes[(64u + static_cast<unsigned>(c)) % 256u], 1};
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
