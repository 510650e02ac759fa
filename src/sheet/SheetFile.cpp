#include "SheetFile.h"

#include "FileRoutines.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace velmor {

namespace {

#if !defined(__SSE2__)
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

#endif

std::uint64_t SeparatorMask(const char *block) {
#if defined(__SSE2__)
    // Every x86-64 processor has SSE2: sixteen bytes a compare instead of eight a word.
    const __m128i comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, cr)), _mm_cmpeq_epi8(bytes, lf));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(hits))) << (16 * i);
    }
    return mask;
#else
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t word;
        std::memcpy(&word, block + 8 * i, 8);
        mask |= (BytesEqual(word, ',') | BytesEqual(word, '\r') | BytesEqual(word, '\n')) << (8 * i);
    }
    return mask;
#endif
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

std::size_t SheetReader::NextSeparatorInNextBlocks() {
    for (;;) {
        block_ += kBlock;
        if (block_ >= end_)
            return end_;
        mask_ = SeparatorMask(buffer_ + block_);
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
        mask_ &= mask_ - 1;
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
        mask_ &= mask_ - 1;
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
    if (result == LineResult::NeedMore && pos_ > 0 && end_ == kSize && Compact())
        result = TryLine(bounds);
    return result == LineResult::Taken;
}

bool SheetReader::Compact() {
    const std::size_t keep = end_ - pos_;
    std::memmove(buffer_, buffer_ + pos_, keep);
    const long n = FileRead(handle_, buffer_ + keep, kSize - keep);
    if (n < 0)
        throw SheetFileError("cannot read the file", errno);
    pos_ = 0;
    end_ = keep + static_cast<std::size_t>(n);
    std::memset(buffer_ + end_, 0, kBlock);
    block_ = 0;
    mask_ = SeparatorMask(buffer_);
    return n > 0;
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
    std::vector<std::uint32_t> bounds;
    for (;;) {
        // A line that lies whole in the buffer goes in at once, with the same counts and labels
        // as field by field.
        if (a == 1 && sheet.RowEndsBefore(i, 1) && in.TakeLine(bounds)) {
            const int n = static_cast<int>(bounds.size() / 2);
            for (int c = 2; c <= n; ++c)
                if (sheet.ColCount() - 1 < c) {
                    sheet.SetColCount(sheet.ColCount() + 1);
                    sheet.SetCells(c, 0, ColumnLabel(c));
                }
            maxCol = std::max(maxCol, n);
            sheet.AppendCells(i, in.buffer_, bounds);
            if (i == INT_MAX)
                throw SheetFileError("too many rows", 0);
            ++i;
            maxRow = std::max(maxRow, i);
            if (sheet.RowCount() < i) {
                sheet.SetRowCount(sheet.RowCount() + 1);
                sheet.SetCells(0, i, std::to_string(i % 256));
            }
            continue;
        }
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

std::uint64_t SavedSize(const Sheet &sheet) {
    const int rows = sheet.RowCount();
    const int cols = sheet.ColCount();
    std::uint64_t size = 0;
    for (int r = 1; r < rows; ++r) {
        size += 2 + static_cast<std::uint64_t>(std::max(cols - 2, 0));
        sheet.VisitRow(r, [&](int c, std::string_view text) {
            if (c >= cols)
                return false;
            if (c >= 1)
                size += text.size();
            return true;
        });
    }
    return size;
}

} // namespace velmor
