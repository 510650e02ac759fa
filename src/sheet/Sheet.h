#pragma once

#include "sheet/SheetRows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor {

// The most bytes a field of a sheet file or an item of the device's stream holds: both were read
// into a buffer of 100 bytes that kept room for a terminating zero.
inline constexpr std::size_t kMostFieldBytes = 99;

// The table of text the program shows, loads, saves and transfers. Cells are byte strings
// addressed column first and kept apart from the counts: a cell may lie outside the visible
// range and shows again once the counts grow. Memory follows the cells written, not the counts,
// and stays within a few bytes for each byte of a file laid in, whatever the file's shape: the
// header labels that loads write are kept as ranges, not as cells; a row of a few cells written
// in one go is packed into a shared block of bytes; a longer row a load writes is kept as its
// line, the texts joined by commas, with the place of every 64th field, which costs about a
// byte a cell; other rows keep their texts in one block of bytes each with an entry of twelve
// bytes a cell, so a million small cells cost no million allocations. A loaded line that is
// then written otherwise than by appending takes that last form. Not thread-safe: one thread
// owns a sheet.
class Sheet {
public:
    static constexpr int kStartColCount = 6;
    static constexpr int kStartRowCount = 11;

    // The view stays valid until the sheet is next written.
    std::string_view Cells(int c, int r) const;
    // An empty text erases the cell, which reads the same and costs nothing.
    void SetCells(int c, int r, std::string_view text) {
        // Loads write each row left to right: appending to the row last written is the hot path.
        ListRow *row = lastRow_.FindList(r);
        if (!row || text.empty() || c <= 0 || r == 0 || !row->Append(c, text))
            SetCellsSlow(c, r, text);
    }

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    // 0 or less is taken as 1; the header band shrinks to fit and never grows back.
    void SetColCount(int n);
    void SetRowCount(int n);

    // Calls fn(column, text) for each written cell of row r in column order; fn returns false
    // to stop.
    template <class Fn> void VisitRow(int r, Fn &&fn) const { VisitRowCells(r, CellVisitor(fn)); }

    // Calls fn(column, count, text) for each run of written cells of row r in columns from to
    // to - 1, in column order: count adjacent columns from column on, the first and last written,
    // whose texts (empty where a column has no cell) joined by single commas make text. A line a
    // load kept whole is one run, so that a save copies it at once; other rows mostly give runs
    // of one cell, and longer ones only where their stored texts happen to be joined by single
    // commas.
    template <class Fn> void VisitRowRuns(int r, int from, int to, Fn &&fn) const;

    std::size_t WrittenCells() const;
    // A hint for loads: room for this many cells and bytes in row r.
    void ReserveRow(int r, std::size_t cells, std::size_t bytes);
    // True when row r holds no cell at column c or beyond.
    bool RowEndsBefore(int r, int c) const;
    // Writes a line's fields into row r from column 1 on, as SetCells would one by one: bounds
    // holds each field's start and end in bytes. The row must end before column 1.
    void AppendCells(int r, const char *bytes, const std::vector<std::uint32_t> &bounds);
    // Gives columns first to last of row 0 their labels, as SetCells with ColumnLabel would one by
    // one.
    void LabelColumns(int first, int last);
    // SetCells for a load that reads a row field by field, left to right: the columns skipped since
    // the row's last cell cost a byte each, which the file paid for with their commas.
    void LoadField(int c, int r, std::string_view text);

private:
    // A borrowed callable, so that the walk over a row and its labels is written once.
    class CellVisitor {
    public:
        template <class Fn>
        explicit CellVisitor(Fn &fn)
            : object_(&fn),
              call_([](void *o, int c, std::string_view t) { return (*static_cast<Fn *>(o))(c, t); }) {}
        bool operator()(int c, std::string_view t) const { return call_(object_, c, t); }

    private:
        void *object_;
        bool (*call_)(void *, int, std::string_view);
    };
    // The row last written, so that the next write to it skips the lookup. It points into rows_:
    // a copy or a move of the sheet starts without it, and so does the sheet moved from.
    class RowCache {
    public:
        RowCache() = default;
        RowCache(const RowCache &) noexcept {}
        RowCache(RowCache &&other) noexcept { other.row_ = nullptr; }
        RowCache &operator=(const RowCache &) noexcept {
            row_ = nullptr;
            return *this;
        }
        RowCache &operator=(RowCache &&other) noexcept {
            row_ = other.row_ = nullptr;
            return *this;
        }
        SheetRow *Find(int r) const { return row_ && index_ == r ? row_ : nullptr; }
        ListRow *FindList(int r) const { return row_ && index_ == r ? std::get_if<ListRow>(row_) : nullptr; }
        void Set(int r, SheetRow &row) {
            index_ = r;
            row_ = &row;
        }

    private:
        int index_ = 0;
        SheetRow *row_ = nullptr;
    };

    // Row r's stored cells, whichever store holds them, without the labels kept as ranges.
    RowView View(int r) const;
    const SheetRow *FindRow(int r) const;
    // As FindRow, for a write: the row found becomes the cached one.
    SheetRow *FindRowToWrite(int r);
    // Row r as a list of cells, made from its line, its packed code, or from nothing where it has
    // no row yet.
    ListRow &RowForWrite(int r);
    LineRow &NewLine(int r);
    void SetCellsSlow(int c, int r, std::string_view text);
    void SetStored(int c, int r, std::string_view text);
    void VisitRowCells(int r, CellVisitor fn) const;

    // First, so that an assignment lets go of the old rows' address before it changes them.
    RowCache lastRow_;
    std::unordered_map<int, SheetRow> rows_; // rows are never erased, and their addresses stay
    PackedRows packed_;
    RangeSet rowLabels_;
    RangeSet colLabels_;
    int colCount_ = kStartColCount;
    int rowCount_ = kStartRowCount;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
};

template <class Fn> void Sheet::VisitRowRuns(int r, int from, int to, Fn &&fn) const {
    // Labels lie in row 0 and column 0 only, so a row seen from column 1 on has none.
    if (r >= 1 && from >= 1) {
        View(r).Runs(from, to, fn);
        return;
    }
    VisitRow(r, [&](int c, std::string_view text) {
        if (c >= to)
            return false;
        if (c >= from)
            fn(c, 1, text);
        return true;
    });
}

// The label a load gives row r (r >= 1) in column 0: r modulo 256, in decimal.
std::string_view RowLabel(int r);
// The label of column c: the byte 64 + c, modulo 256 (A for column 1).
std::string_view ColumnLabel(int c);
// Labels the header row and column two past the visible ones, so that a sheet that grows by
// a row or two shows labels at once.
void LabelHeaders(Sheet &sheet);

} // namespace velmor
