#include "SheetFile.h"

#include "FileRoutines.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace velmor {

namespace {

constexpr std::uint64_t Repeat(unsigned char b) {
    return 0x0101010101010101ull * b;
}

// One bit for each byte of the word that equals b (bit k for the k-th byte in memory).
std::uint64_t BytesEqual(std::uint64_t word, unsigned char b) {
    constexpr std::uint64_t kLow7 = Repeat(0x7F);
    const std::uint64_t v = word ^ Repeat(b);
    const std::uint64_t zero = ~(((v & kLow7) + kLow7) | v | kLow7); // 0x80 in each zero byte
    return ((zero >> 7) * 0x0102040810204080ull) >> 56;
}

std::uint64_t SeparatorMask(const char *block) {
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t word;
        std::memcpy(&word, block + 8 * i, 8);
        mask |= (BytesEqual(word, ',') | BytesEqual(word, '\r') | BytesEqual(word, '\n')) << (8 * i);
    }
    return mask;
}

} // namespace

bool SheetReader::Fill() {
    long n = FileRead(handle_, buffer_, kSize);
    if (n < 0)
        throw SheetFileError("cannot read the file", errno);
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    std::memset(buffer_ + end_, 0, kBlock);
    block_ = 0;
    mask_ = SeparatorMask(buffer_);
    return n > 0;
}

std::size_t SheetReader::NextSeparator() {
    for (;;) {
        if (mask_)
            return std::min(end_, block_ + static_cast<std::size_t>(std::countr_zero(mask_)));
        block_ += kBlock;
        if (block_ >= end_)
            return end_;
        mask_ = SeparatorMask(buffer_ + block_);
    }
}

void SheetWriter::WriteSlow(std::string_view bytes) {
    Flush();
    if (bytes.size() > sizeof buffer_) {
        if (FileWrite(handle_, bytes.data(), bytes.size()) < 0)
            throw SheetFileError("cannot write the file", errno);
        return;
    }
    std::memcpy(buffer_, bytes.data(), bytes.size());
    used_ = bytes.size();
}

void SheetWriter::Flush() {
    if (used_ == 0)
        return;
    if (FileWrite(handle_, buffer_, used_) < 0)
        throw SheetFileError("cannot write the file", errno);
    used_ = 0;
}

ReadResult ReadField(SheetReader &in, FieldBuffer &field) {
    field.data = field.text;
    field.length = 0;
    for (;;) {
        if (in.pos_ == in.end_ && !in.Fill()) {
            if (field.length == 0 && !in.midRow_)
                return ReadEnd;
            in.midRow_ = false;
            return RowEnd;
        }
        const std::size_t sep = in.NextSeparator();
        if (in.afterCR_) {
            in.afterCR_ = false;
            if (sep == in.pos_ && in.buffer_[sep] == '\n') {
                in.mask_ &= in.mask_ - 1;
                ++in.pos_;
                continue;
            }
        }
        const char *begin = in.buffer_ + in.pos_;
        const std::size_t n = sep - in.pos_;
        if (field.length + n >= FieldBuffer::kLimit)
            throw SheetFileError("a field holds 100 bytes or more; 99 is the most a field may hold", 0);
        if (field.length == 0 && sep != in.end_)
            field.data = begin;
        else
            std::memcpy(field.text + field.length, begin, n);
        field.length += n;
        in.pos_ = sep;
        if (n > 0)
            in.midRow_ = true;
        if (sep == in.end_)
            continue;
        in.mask_ &= in.mask_ - 1;
        ++in.pos_;
        switch (in.buffer_[sep]) {
        case ',':
            in.midRow_ = true;
            return FieldEnd;
        case '\r':
            in.afterCR_ = true;
            [[fallthrough]];
        default:
            in.midRow_ = false;
            return RowEnd;
        }
    }
}

void LoadSheet(Sheet &sheet, SheetReader &in) {
    FieldBuffer field;
    // Rows of a file tend to be alike: each new row is given the last one's size up front.
    std::size_t lastCells = 0, lastBytes = 0, cells = 0, bytes = 0;
    int i = 1;
    int a = 1;
    int maxRow = 0;
    int maxCol = 1;
    for (;;) {
        ReadResult result = ReadField(in, field);
        if (result == ReadEnd)
            break;
        if (cells++ == 0)
            sheet.ReserveRow(i, lastCells, lastBytes);
        bytes += field.length;
        sheet.SetCells(a, i, field.View());
        if (result == FieldEnd) {
            if (a == INT_MAX)
                throw SheetFileError("too many columns", 0);
            int c = a + 1;
            if (sheet.ColCount() - 1 < c) {
                sheet.SetColCount(sheet.ColCount() + 1);
                sheet.SetCells(c, 0, ColumnLabel(c));
            }
            maxCol = std::max(maxCol, c);
            a = c;
        } else {
            if (i == INT_MAX)
                throw SheetFileError("too many rows", 0);
            lastCells = std::exchange(cells, 0);
            lastBytes = std::exchange(bytes, 0);
            a = 1;
            ++i;
            maxRow = std::max(maxRow, i);
            if (sheet.RowCount() < i) {
                sheet.SetRowCount(sheet.RowCount() + 1);
                sheet.SetCells(0, i, std::to_string(i % 256));
            }
        }
    }
    sheet.SetRowCount(maxRow);
    sheet.SetColCount(maxCol + 1);
}

void SaveSheet(const Sheet &sheet, SheetWriter &out) {
    const int rows = sheet.RowCount();
    const int cols = sheet.ColCount();
    // Field c is preceded by c - 1 commas; walk the written cells and fill the gaps.
    auto commas = [&out](int n) {
        for (; n > 0; --n)
            out.Put(',');
    };
    for (int r = 1; r < rows; ++r) {
        int written = 0;
        sheet.VisitRow(r, [&](int c, std::string_view text) {
            if (c >= cols)
                return false;
            if (c >= 1) {
                commas(c - 1 - written);
                written = c - 1;
                out.Write(text);
            }
            return true;
        });
        commas(cols - 2 - written);
        out.Put('\r');
        out.Put('\n');
    }
    out.Flush();
}

} // namespace velmor
