#pragma once

#include "sheet/SeparatorScan.h"
#include "sheet/Sheet.h"

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velmor {

// A sheet file that cannot be read or written. SystemError is errno, or 0 when the bytes
// themselves are at fault.
class SheetFileError : public std::runtime_error {
public:
    SheetFileError(const std::string &what, int systemError)
        : std::runtime_error(what), SystemError(systemError) {}
    int SystemError;
};

// Throws SheetFileError "what: path", with errno as the system's reason.
[[noreturn]] void Fail(const std::string &what, const std::string &path);

enum ReadResult { ReadEnd = 0, FieldEnd = 1, RowEnd = 2 };

// A field holds at most kMostFieldBytes: the buffer keeps room for a terminating zero. A field
// that lies whole in the reader's buffer is not copied: data points there until the next read.
struct FieldBuffer {
    static constexpr std::size_t kLimit = kMostFieldBytes + 1;
    char text[kLimit];
    const char *data = text;
    std::size_t length = 0;
    std::string_view View() const { return {data, length}; }
};

class LoadCursor;

// Buffered reading of an open file: the format is read a byte at a time, the file is not. The
// reader owns every piece of the reading's state, its buffer of 64 KiB on the heap.
class SheetReader {
public:
    explicit SheetReader(int handle) : handle_(handle), buffer_(new char[kSize + kScanBlock]) {}

    // One field of a comma-delimited file. "," ends a field; CR, a lone LF, or CR LF ends a field
    // and its row; a last line without a line end still ends as a row. A field longer than
    // kMostFieldBytes throws SheetFileError rather than passing for the end of the file.
    ReadResult ReadField(FieldBuffer &field);
    // Lays the file into the sheet without clearing it first: counts grow as fields land, new
    // header labels are written, and the counts settle on what was read at the end. Reading
    // stops once more than `most` data columns or rows have come, with the counts past it, so
    // that an input without end is not held whole.
    void Load(Sheet &sheet, int most = INT_MAX);

private:
    static constexpr std::size_t kSize = 64 * 1024;
    // Keeps the bytes not yet read, moved to the buffer's start, and reads more after them; false
    // when the file had no more. A read failure throws instead of passing for the end.
    bool Refill();
    // Position of the next ",", CR or LF at or after pos_, or end_. The padding after end_ is
    // zero, so a bit of the mask never points past end_.
    std::size_t NextSeparator() {
        if (mask_)
            return block_ + static_cast<std::size_t>(std::countr_zero(mask_));
        return NextSeparatorInNextBlocks();
    }
    std::size_t NextSeparatorInNextBlocks();
    // Passes the separator that NextSeparator returned last.
    void PassSeparator() { mask_ &= mask_ - 1; }
    // After a field ended by ",": passes the empty fields ended by "," that follow it at once, and
    // returns how many (at most most), so that a run of commas costs no call per field.
    std::size_t SkipEmptyFields(std::size_t most);
    // Takes a whole line at once when it lies complete in the buffer with every field under 100
    // bytes: bounds gets each field's start and end in buffer_. False leaves the reader as it was.
    bool TakeLine(std::vector<std::uint32_t> &bounds);
    enum class LineResult { Taken, Declined, NeedMore };
    LineResult TryLine(std::vector<std::uint32_t> &bounds);
    void LoadRows(Sheet &sheet, LoadCursor &at, int most);

    int handle_;
    std::unique_ptr<char[]> buffer_; // zero padding after end_ lets the last block be scanned whole
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t block_ = 0;  // start of the block that mask_ describes
    std::uint64_t mask_ = 0; // separators of that block not yet passed, one bit per byte
    bool afterCR_ = false;   // an LF right after CR belongs to the same row end
    bool midRow_ = false;    // a field has begun on the current line
};

// Buffered writing of an open file, through a buffer of 64 KiB on the heap; Flush reports what
// the system refused.
class SheetWriter {
public:
    explicit SheetWriter(int handle) : handle_(handle), buffer_(new char[kSize]) {}
    void Write(std::string_view bytes) {
        if (bytes.size() <= kSize - used_) {
            std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            WriteSlow(bytes);
        }
    }
    void Put(char byte) {
        if (used_ == kSize)
            Flush();
        buffer_[used_++] = byte;
    }
    // Writes commas, then text: a save's step for each cell. Most cells of a file are short and
    // follow one comma; those are copied without a call to memcpy, whose set-up costs more than
    // the copy.
    void PutField(std::size_t commas, std::string_view text) {
        if (commas <= 1 && text.size() <= kShort && kSize - used_ > kShort) {
            buffer_[used_] = ',';
            used_ += commas;
            CopyShort(buffer_.get() + used_, text.data(), text.size());
            used_ += text.size();
            return;
        }
        for (; commas > 0; --commas)
            Put(',');
        if (!text.empty())
            Write(text);
    }
    void Flush();

private:
    static constexpr std::size_t kSize = 64 * 1024;
    static constexpr std::size_t kShort = 16;
    // Copies up to kShort bytes by overlapping fixed-size moves, reading nothing past the text.
    static void CopyShort(char *to, const char *from, std::size_t n) {
        if (n >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    void WriteSlow(std::string_view bytes);
    int handle_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// Writes the data cells row by row: "," between fields, CR LF after every row.
void SaveSheet(const Sheet &sheet, SheetWriter &out);
// The number of bytes SaveSheet writes for the sheet.
std::uint64_t SavedSize(const Sheet &sheet);

} // namespace velmor
