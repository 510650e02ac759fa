#include "sheet/SheetFile.h"

#include "platform/FileHandle.h"
#include "sheet/SheetFileIO.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace velmor {

void Fail(const std::string &what, const std::string &path) {
    throw SheetFileError(what + ": " + path, errno);
}

// Where the next field of a load lands, and how far the load has reached. Both ways of reading,
// a whole line at once and a field at a time, move through the sheet by these same steps.
class LoadCursor {
public:
    explicit LoadCursor(Sheet &sheet) : sheet_(sheet) {}

    int Row() const { return row_; }
    int Col() const { return col_; }

    // Fields ended with ",": the next lands n columns on, and the sheet grows by one column for
    // each column passed beyond it. The last column stays below INT_MAX: the count is one more, and
    // the loop's counter goes one past it.
    void NextColumns(std::size_t n) {
        if (static_cast<std::size_t>(INT_MAX - 1 - col_) < n)
            throw SheetFileError("too many columns", 0);
        const int to = col_ + static_cast<int>(n);
        // Column by column, the count would grow by one and label the column for each column
        // from this one on; all at once, the same.
        const int first = std::max(col_ + 1, sheet_.ColCount());
        if (first <= to) {
            sheet_.SetColCount(sheet_.ColCount() + (to - first + 1));
            // The columns a row adds follow one another; they are labelled together once the row
            // ends, rather than one by one along a long line.
            if (unlabelled_ == 0)
                unlabelledFrom_ = first;
            unlabelled_ += to - first + 1;
        }
        col_ = to;
        maxCol_ = std::max(maxCol_, col_);
    }
    // A row ended: the next field lands in column 1 of the next row, which is counted only when it
    // is one past the rows counted so far.
    void NextRow() {
        Label();
        if (row_ == INT_MAX)
            throw SheetFileError("too many rows", 0);
        col_ = 1;
        ++row_;
        maxRow_ = std::max(maxRow_, row_);
        if (sheet_.RowCount() < row_) {
            sheet_.SetRowCount(sheet_.RowCount() + 1);
            sheet_.SetCells(0, row_, RowLabel(row_));
        }
    }
    // Labels the columns added since the last row ended; a load that fails calls it too.
    void Label() {
        if (unlabelled_ > 0)
            sheet_.LabelColumns(unlabelledFrom_, unlabelledFrom_ + (unlabelled_ - 1));
        unlabelled_ = 0;
    }
    bool Beyond(int most) const { return maxCol_ > most || maxRow_ - 1 > most; }
    // The counts settle on what was read.
    void Settle() {
        Label();
        sheet_.SetRowCount(maxRow_);
        sheet_.SetColCount(maxCol_ + 1);
    }

private:
    Sheet &sheet_;
    int row_ = 1;
    int col_ = 1;
    int maxRow_ = 0;
    int maxCol_ = 1;
    int unlabelledFrom_ = 0;
    int unlabelled_ = 0;
};

bool SheetReader::Refill() {
    const std::size_t keep = end_ - pos_;
    std::memmove(buffer_.get(), buffer_.get() + pos_, keep);
    const long n = FileRead(handle_, buffer_.get() + keep, kSize - keep);
    if (n < 0)
        throw SheetFileError("cannot read the file", errno);
    pos_ = 0;
    end_ = keep + static_cast<std::size_t>(n);
    std::memset(buffer_.get() + end_, 0, kScanBlock);
    block_ = 0;
    mask_ = SeparatorMask(buffer_.get());
    return n > 0;
}

std::size_t SheetReader::SkipEmptyFields(std::size_t most) {
    std::size_t n = 0;
    while (n < most) {
        if (pos_ == end_ && !Refill())
            return n;
        const std::size_t sep = NextSeparator();
        if (sep != pos_ || buffer_[sep] != ',')
            return n;
        PassSeparator();
        ++pos_;
        ++n;
    }
    return n;
}

std::size_t SheetReader::NextSeparatorInNextBlocks() {
    for (;;) {
        block_ += kScanBlock;
        if (block_ >= end_)
            return end_;
        mask_ = SeparatorMask(buffer_.get() + block_);
        if (mask_)
            return block_ + static_cast<std::size_t>(std::countr_zero(mask_));
    }
}

SheetReader::LineResult SheetReader::TryLine(std::vector<std::uint32_t> &bounds) {
    const std::size_t pos = pos_, block = block_;
    const std::uint64_t mask = mask_;
    const bool afterCR = afterCR_;
    auto decline = [&](LineResult result) {
        pos_ = pos;
        block_ = block;
        mask_ = mask;
        afterCR_ = afterCR;
        return result;
    };
    std::size_t start = pos_;
    if (afterCR_ && start < end_ && buffer_[start] == '\n') {
        // The LF may open the next block: find it first, then it is the lowest separator left.
        NextSeparator();
        PassSeparator();
        ++start;
    }
    bounds.clear();
    for (;;) {
        const std::size_t sep = NextSeparator();
        if (sep == end_)
            return decline(LineResult::NeedMore);
        if (sep - start >= FieldBuffer::kLimit)
            return decline(LineResult::Declined);
        bounds.push_back(static_cast<std::uint32_t>(start));
        bounds.push_back(static_cast<std::uint32_t>(sep));
        PassSeparator();
        start = sep + 1;
        if (buffer_[sep] != ',') {
            afterCR_ = buffer_[sep] == '\r';
            midRow_ = false;
            pos_ = start;
            return LineResult::Taken;
        }
    }
}

bool SheetReader::TakeLine(std::vector<std::uint32_t> &bounds) {
    LineResult result = TryLine(bounds);
    // A line cut by the end of the buffer is moved to its start and the rest read after it.
    if (result == LineResult::NeedMore && pos_ > 0 && end_ == kSize && Refill())
        result = TryLine(bounds);
    return result == LineResult::Taken;
}

void SheetWriter::WriteSlow(std::string_view bytes) {
    Flush();
    if (bytes.size() > kSize) {
        if (FileWrite(handle_, bytes.data(), bytes.size()) < 0)
            throw SheetFileError("cannot write the file", errno);
        return;
    }
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
}

void SheetWriter::Flush() {
    if (used_ == 0)
        return;
    if (FileWrite(handle_, buffer_.get(), used_) < 0)
        throw SheetFileError("cannot write the file", errno);
    used_ = 0;
}

ReadResult SheetReader::ReadField(FieldBuffer &field) {
    field.data = field.text;
    field.length = 0;
    for (;;) {
        if (pos_ == end_ && !Refill()) {
            if (field.length == 0 && !midRow_)
                return ReadEnd;
            midRow_ = false;
            return RowEnd;
        }
        const std::size_t sep = NextSeparator();
        if (afterCR_) {
            afterCR_ = false;
            if (sep == pos_ && buffer_[sep] == '\n') {
                PassSeparator();
                ++pos_;
                continue;
            }
        }
        const char *begin = buffer_.get() + pos_;
        const std::size_t n = sep - pos_;
        if (field.length + n >= FieldBuffer::kLimit)
            throw SheetFileError("a field holds " + std::to_string(kMostFieldBytes + 1) + " bytes or more; " +
                                     std::to_string(kMostFieldBytes) + " is the most a field may hold",
                                 0);
        if (field.length == 0 && sep != end_)
            field.data = begin;
        else
            std::memcpy(field.text + field.length, begin, n);
        field.length += n;
        pos_ = sep;
        if (n > 0)
            midRow_ = true;
        if (sep == end_)
            continue;
        PassSeparator();
        ++pos_;
        switch (buffer_[sep]) {
        case ',':
            midRow_ = true;
            return FieldEnd;
        case '\r':
            afterCR_ = true;
            [[fallthrough]];
        default:
            midRow_ = false;
            return RowEnd;
        }
    }
}

void SheetReader::Load(Sheet &sheet, int most) {
    LoadCursor at(sheet);
    try {
        LoadRows(sheet, at, most);
    } catch (...) {
        // What was read before the failure keeps the labels it brought.
        at.Label();
        throw;
    }
    at.Settle();
}

void SheetReader::LoadRows(Sheet &sheet, LoadCursor &at, int most) {
    FieldBuffer field;
    // Rows of a file tend to be alike: each new row is given the last one's size up front.
    std::size_t lastCells = 0, lastBytes = 0, cells = 0, bytes = 0;
    std::vector<std::uint32_t> bounds;
    for (;;) {
        // A line that lies whole in the buffer goes in at once, with the same counts and labels
        // as field by field.
        if (at.Col() == 1 && sheet.RowEndsBefore(at.Row(), 1) && TakeLine(bounds)) {
            at.NextColumns(bounds.size() / 2 - 1);
            sheet.AppendCells(at.Row(), buffer_.get(), bounds);
            at.NextRow();
            if (at.Beyond(most))
                break;
            continue;
        }
        const ReadResult result = ReadField(field);
        if (result == ReadEnd)
            break;
        if (cells++ == 0)
            sheet.ReserveRow(at.Row(), lastCells, lastBytes);
        bytes += field.length;
        sheet.LoadField(at.Col(), at.Row(), field.View());
        if (result == FieldEnd) {
            at.NextColumns(1);
            // Empty fields that follow at once only clear what the row already holds there.
            if (pos_ < end_ && buffer_[pos_] == ',')
                // An endless run of commas on a bounded load stops just past the bound.
                if (const std::size_t empty =
                        SkipEmptyFields(most == INT_MAX ? SIZE_MAX : static_cast<std::size_t>(most) + 1)) {
                    const int from = at.Col();
                    at.NextColumns(empty);
                    if (!sheet.RowEndsBefore(at.Row(), from))
                        for (int c = from; c < at.Col(); ++c)
                            sheet.LoadField(c, at.Row(), {});
                    cells += empty;
                }
        } else {
            lastCells = std::exchange(cells, 0);
            lastBytes = std::exchange(bytes, 0);
            at.NextRow();
        }
        if (at.Beyond(most))
            break;
    }
}

void LoadSheetFile(Sheet &sheet, FileHandle &file) {
    SheetReader(file.Get()).Load(sheet);
    if (file.Close() != 0)
        throw SheetFileError("cannot close the file", errno);
}

void LoadSheetFile(Sheet &sheet, const std::string &path) {
    FileHandle file = OpenSheetForReading(path);
    LoadSheetFile(sheet, file);
}

void SaveSheet(const Sheet &sheet, SheetWriter &out) {
    const int rows = sheet.RowCount();
    const int cols = sheet.ColCount();
    // Field c is preceded by c - 1 commas; walk the written cells and fill the gaps. A run of
    // cells comes with its commas already in place and goes out in one copy.
    for (int r = 1; r < rows; ++r) {
        int written = 0; // commas written so far on this row
        sheet.VisitRowRuns(r, 1, cols, [&](int c, int count, std::string_view text) {
            out.PutField(static_cast<std::size_t>(c - 1 - written), text);
            written = c + count - 2;
        });
        out.PutField(static_cast<std::size_t>(std::max(cols - 2 - written, 0)), {});
        out.Put('\r');
        out.Put('\n');
    }
    out.Flush();
}

std::uint64_t SavedSize(const Sheet &sheet) {
    const int rows = sheet.RowCount();
    const int cols = sheet.ColCount();
    std::uint64_t size = 0;
    for (int r = 1; r < rows; ++r) {
        size += 2 + static_cast<std::uint64_t>(std::max(cols - 2, 0));
        sheet.VisitRowRuns(r, 1, cols, [&](int, int count, std::string_view text) {
            size += text.size() - static_cast<std::size_t>(count - 1);
        });
    }
    return size;
}

} // namespace velmor
