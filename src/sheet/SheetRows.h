#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmor {

// The stores a Sheet keeps its cells in, and the one view of a row through which the sheet reads
// a row whichever store holds it. Only Sheet uses them.

// A set of whole numbers kept as ranges: the rows whose column 0, and the columns whose row 0,
// hold the label a load gives them.
class RangeSet {
public:
    bool Contains(int x) const;
    void Insert(int x) { Insert(x, static_cast<long long>(x) + 1); }
    // Every member from first to end - 1.
    void Insert(int first, long long end);
    void Erase(int x);
    std::size_t Size() const;
    // The first member at or after x, or false.
    bool NextFrom(int x, int &member) const;

private:
    std::map<int, long long> spans_; // start -> one past the end, apart and not touching
};

// A row's bytes stay within 32 bits, so that offsets and lengths into them fit in 32 bits: the one
// guard both kinds of row keep. Fits says whether more bytes may join; Guard throws
// std::length_error when they may not.
inline constexpr std::size_t kMostRowBytes = 0xFFFFFFFFu;
inline bool Fits(std::size_t now, std::size_t more) {
    return now <= kMostRowBytes && more <= kMostRowBytes - now;
}
void Guard(std::size_t now, std::size_t more);

// A row a load kept as its line: bytes holds the texts of columns 1 to lastCol joined by commas
// (lastCol's not empty), and marks the start of every kMarkStep-th.
struct LineRow {
    static constexpr int kMarkStep = 64;

    std::string bytes;
    std::vector<std::uint32_t> marks;
    int lastCol = 0;

    // Calls fn(column, text) for each written cell in column order until fn returns false; false
    // when it did.
    template <class Fn> bool Each(Fn &&fn) const {
        const std::string_view all = bytes;
        std::size_t pos = 0;
        for (int c = 1; c <= lastCol; ++c) {
            std::size_t end = all.find(',', pos);
            if (end == std::string_view::npos)
                end = all.size();
            if (end > pos && !fn(c, all.substr(pos, end - pos)))
                return false;
            pos = end + 1;
        }
        return true;
    }
    // The text of column c (1 to lastCol).
    std::string_view Field(int c) const;
    // Its cells in columns from to to - 1 as one run, from the first written cell to the last;
    // false when there is none.
    bool Run(int from, int to, int &col, int &count, std::string_view &text) const;
    // Text in column c, beyond lastCol.
    void AppendField(int c, std::string_view text);
    // For a line that ends before column 1: a line's fields from column 1 on, bounds holding each
    // field's start and end in bytes.
    void AppendLine(const char *from, const std::vector<std::uint32_t> &bounds);
};

// A row kept as a list of cells that point into one block of bytes, so that it can be written
// anywhere.
struct ListRow {
    struct Cell {
        int col;
        std::uint32_t offset;
        std::uint32_t length;
    };
    // Orders cells against a column, for std::lower_bound.
    static bool Before(const Cell &cell, int col) { return cell.col < col; }

    std::vector<Cell> cells; // sorted by column; loads append in column order
    std::string bytes;
    std::size_t garbage = 0; // bytes no cell points at any more

    ListRow() = default;
    // The line's cells, its bytes left where they are: the commas become dead bytes.
    explicit ListRow(LineRow &&line);

    // The cheap write: text after the last cell. False, with nothing done, when the row cannot
    // take it so.
    bool Append(int c, std::string_view text) {
        if ((!cells.empty() && cells.back().col >= c) || !Fits(bytes.size(), text.size()))
            return false;
        cells.push_back(
            {c, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(text.size())});
        bytes.append(text);
        return true;
    }
    // Writes column c; an empty text erases it.
    void Set(int c, std::string_view text);
    // For a row that ends before column 1: as LineRow::AppendLine.
    void AppendCells(const char *from, const std::vector<std::uint32_t> &bounds);

private:
    void Store(Cell &cell, std::string_view text);
};

// A row of the sheet's own: a list unless a load kept it as its line.
using SheetRow = std::variant<ListRow, LineRow>;

// Rows of a few cells written whole, in increasing order, as by a load: each row's cells are
// coded one after another (column step, length, bytes) in its block's bytes. A row that is later
// written otherwise moves to the sheet's SheetRows, which take precedence.
class PackedRows {
public:
    static constexpr int kBlockRows = 256;
    static constexpr std::size_t kMostCells = 32;

    // The code of row r, empty when the row holds nothing here.
    std::string_view Code(int r) const;
    // False, with nothing done, when the row cannot be packed: it follows no earlier row, or
    // holds too many cells.
    bool Append(int r, const char *bytes, const std::vector<std::uint32_t> &bounds);
    // The rows that may hold a code: Last() is below First() while none does.
    int First() const { return first_; }
    int Last() const { return last_; }

    // Calls fn(column, text) for each cell of a row's code, in column order, until fn returns
    // false; false when it did.
    template <class Fn> static bool Decode(std::string_view code, Fn &&fn) {
        std::size_t pos = 0;
        int col = 0;
        while (pos < code.size()) {
            col += static_cast<int>(Number(code, pos));
            const std::uint32_t length = Number(code, pos);
            if (!fn(col, code.substr(pos, length)))
                return false;
            pos += length;
        }
        return true;
    }

private:
    struct Block {
        std::vector<std::uint32_t> ends; // end of each row's code in bytes, from the block's first row
        std::string bytes;
    };
    static std::uint32_t Number(std::string_view code, std::size_t &pos) {
        std::uint32_t n = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(code[pos++]);
            n |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            if (byte < 0x80)
                return n;
        }
    }
    int first_ = 0; // first row of blocks_[0]
    int last_ = -1; // last row written; rows only ever follow it
    std::vector<Block> blocks_;
};

// The stored cells of one row, whichever store holds them: a SheetRow, a packed code, or none.
// Labels kept as ranges are not among them.
class RowView {
public:
    explicit RowView(const SheetRow &row) : row_(&row) {}
    explicit RowView(std::string_view code) : code_(code) {}

    // Calls fn(column, text) for each cell in column order until fn returns false; false when it
    // did.
    template <class Fn> bool Each(Fn &&fn) const;
    // Calls fn(column, count, text) for each run of cells in columns from to to - 1 (from >= 1),
    // as Sheet::VisitRowRuns says.
    template <class Fn> void Runs(int from, int to, Fn &&fn) const;
    std::string_view Find(int c) const;
    // True when the row holds no cell at column c or beyond.
    bool EndsBefore(int c) const;
    std::size_t Count() const;

private:
    const SheetRow *row_ = nullptr;
    std::string_view code_;
};

template <class Fn> bool RowView::Each(Fn &&fn) const {
    if (!row_)
        return PackedRows::Decode(code_, fn);
    if (const auto *list = std::get_if<ListRow>(row_)) {
        const std::string_view bytes = list->bytes;
        for (const ListRow::Cell &cell : list->cells)
            if (!fn(cell.col, bytes.substr(cell.offset, cell.length)))
                return false;
        return true;
    }
    return std::get<LineRow>(*row_).Each(fn);
}

template <class Fn> void RowView::Runs(int from, int to, Fn &&fn) const {
    if (!row_) {
        Each([&](int c, std::string_view text) {
            if (c >= to)
                return false;
            if (c >= from)
                fn(c, 1, text);
            return true;
        });
        return;
    }
    if (const auto *line = std::get_if<LineRow>(row_)) {
        int col = 0, count = 0;
        std::string_view text;
        if (line->Run(from, to, col, count, text))
            fn(col, count, text);
        return;
    }
    const ListRow &list = std::get<ListRow>(*row_);
    using Cell = ListRow::Cell;
    const Cell *cell = list.cells.data();
    const Cell *const end = cell + list.cells.size();
    if (cell != end && cell->col < from)
        cell = std::lower_bound(cell, end, from, ListRow::Before);
    const char *bytes = list.bytes.data();
    while (cell != end && cell->col < to) {
        // The next cell joins the run when it sits in the next column and its text starts right
        // after a comma that ends this one's: the stored bytes are then already the joined texts.
        // Edits, and clearing a row's dead bytes, move texts: so each pair is checked, never assumed.
        const Cell *last = cell;
        std::size_t stop = std::size_t{cell->offset} + cell->length;
        while (last + 1 != end && last[1].col - 1 == last->col && last[1].col < to &&
               last[1].offset == stop + 1 && bytes[stop] == ',') {
            ++last;
            stop = std::size_t{last->offset} + last->length;
        }
        fn(cell->col, static_cast<int>(last - cell) + 1,
           std::string_view(bytes + cell->offset, stop - cell->offset));
        cell = last + 1;
    }
}

} // namespace velmor
