#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor {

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

    Sheet() = default;
    // The row cache points into rows_, so copies and moves start without it.
    Sheet(const Sheet &other)
        : rows_(other.rows_), packed_(other.packed_), rowLabels_(other.rowLabels_),
          colLabels_(other.colLabels_), colCount_(other.colCount_), rowCount_(other.rowCount_),
          fixedCols_(other.fixedCols_), fixedRows_(other.fixedRows_) {}
    Sheet(Sheet &&other) noexcept
        : rows_(std::move(other.rows_)), packed_(std::move(other.packed_)),
          rowLabels_(std::move(other.rowLabels_)), colLabels_(std::move(other.colLabels_)),
          colCount_(other.colCount_), rowCount_(other.rowCount_), fixedCols_(other.fixedCols_),
          fixedRows_(other.fixedRows_) {
        other.lastRow_ = nullptr;
    }
    Sheet &operator=(Sheet other) noexcept {
        rows_ = std::move(other.rows_);
        packed_ = std::move(other.packed_);
        rowLabels_ = std::move(other.rowLabels_);
        colLabels_ = std::move(other.colLabels_);
        lastRow_ = nullptr;
        colCount_ = other.colCount_;
        rowCount_ = other.rowCount_;
        fixedCols_ = other.fixedCols_;
        fixedRows_ = other.fixedRows_;
        return *this;
    }

    // The view stays valid until the sheet is next written.
    std::string_view Cells(int c, int r) const;
    // An empty text erases the cell, which reads the same and costs nothing.
    void SetCells(int c, int r, std::string_view text) {
        // Loads write each row left to right: appending to the row last used is the hot path.
        if (lastRow_ && lastRowIndex_ == r && !text.empty() && c > 0 && r != 0 && !lastRow_->line) {
            Row &row = const_cast<Row &>(*lastRow_);
            if ((row.cells.empty() || row.cells.back().col < c) && row.bytes.size() < kAppendLimit) {
                row.cells.push_back({c, static_cast<std::uint32_t>(row.bytes.size()),
                                     static_cast<std::uint32_t>(text.size())});
                row.bytes.append(text);
                return;
            }
        }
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
    // SetCells for a load that reads a row field by field, left to right: the columns skipped since
    // the row's last cell cost a byte each, which the file paid for with their commas.
    void LoadField(int c, int r, std::string_view text);

private:
    // A borrowed callable, so that the walk over a row's several stores is written once.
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
    // Sets of whole numbers kept as ranges: the rows whose column 0, and the columns whose row 0,
    // hold the label a load gives them.
    class Ranges {
    public:
        bool Contains(int x) const;
        void Insert(int x);
        void Erase(int x);
        std::size_t Size() const;
        // The first member at or after x, or false.
        bool NextFrom(int x, int &member) const;

    private:
        std::map<int, long long> spans_; // start -> one past the end, apart and not touching
    };
    // Rows of a few cells written whole, in increasing order, as by a load: each row's cells are
    // coded one after another (column step, length, bytes) in its block's bytes. A row that is
    // later written otherwise moves to rows_, which takes precedence.
    struct PackedBlock {
        std::vector<std::uint32_t> ends; // end of each row's code in bytes, from the block's first row
        std::string bytes;
    };
    struct Packed {
        static constexpr int kBlockRows = 256;
        static constexpr std::size_t kMostCells = 32;
        int first = 0; // first row of blocks[0]
        int last = -1; // last row written; rows only ever follow it
        std::vector<PackedBlock> blocks;
        // The code of row r, empty when the row holds nothing here.
        std::string_view Code(int r) const;
        bool Append(int r, const char *bytes, const std::vector<std::uint32_t> &bounds);
    };

    struct Cell {
        int col;
        std::uint32_t offset;
        std::uint32_t length;
    };
    // A row is a line or a list of cells. As a line, bytes holds the texts of columns 1 to
    // lastCol joined by commas (lastCol's not empty) and marks the start of every kMarkStep-th;
    // cells stays empty. As a list, cells point into bytes.
    struct Row {
        std::vector<Cell> cells; // sorted by column; loads append in column order
        std::string bytes;
        std::size_t garbage = 0; // bytes no cell points at any more
        std::vector<std::uint32_t> marks;
        int lastCol = 0;
        bool line = false;
    };
    static constexpr int kMarkStep = 64;
    // Where the text of column c (1 to lastCol) of a line starts and ends in its bytes.
    static std::string_view LineField(const Row &row, int c);
    // A line's cells in columns from to to - 1 as one run, from its first written cell to its last.
    static bool LineRun(const Row &row, int from, int to, int &col, int &count, std::string_view &text);
    static void LineAppend(Row &row, int c, std::string_view text);
    static void LineToCells(Row &row);
    Row &NewLine(int r);
    static constexpr std::size_t kAppendLimit = 1u << 30; // keeps offsets within 32 bits
    void SetCellsSlow(int c, int r, std::string_view text);
    void SetStored(int c, int r, std::string_view text);
    void VisitRowCells(int r, CellVisitor fn) const;
    const Row *FindRow(int r) const;
    Row &RowForWrite(int r);
    static void Store(Row &row, Cell &cell, std::string_view text);

    std::unordered_map<int, Row> rows_;
    Packed packed_;
    Ranges rowLabels_;
    Ranges colLabels_;
    mutable int lastRowIndex_ = 0;
    mutable const Row *lastRow_ = nullptr;
    int colCount_ = kStartColCount;
    int rowCount_ = kStartRowCount;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
};

template <class Fn> void Sheet::VisitRowRuns(int r, int from, int to, Fn &&fn) const {
    // Labels lie in row 0 and column 0 only, so a stored row seen from column 1 on has none.
    const Row *row = r >= 1 && from >= 1 ? FindRow(r) : nullptr;
    if (row && row->line) {
        int col = 0, count = 0;
        std::string_view text;
        if (LineRun(*row, from, to, col, count, text))
            fn(col, count, text);
        return;
    }
    if (!row) {
        VisitRow(r, [&](int c, std::string_view text) {
            if (c >= to)
                return false;
            if (c >= from)
                fn(c, 1, text);
            return true;
        });
        return;
    }
    const Cell *cell = row->cells.data();
    const Cell *const end = cell + row->cells.size();
    if (cell != end && cell->col < from)
        cell = std::lower_bound(cell, end, from, [](const Cell &x, int col) { return x.col < col; });
    const char *bytes = row->bytes.data();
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

// The label of column c: the byte 64 + c, modulo 256 (A for column 1).
std::string ColumnLabel(int c);
// Labels the header row and column two past the visible ones, so that a sheet that grows by
// a row or two shows labels at once.
void LabelHeaders(Sheet &sheet);

} // namespace velmor
