// Save then load: a sheet whose texts hold no ",", CR or LF and fewer than 100 bytes comes back
// cell for cell, with the same counts.

#include "MemoryFile.h"

#include "sheet/Sheet.h"
#include "sheet/SheetFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Mismatch(const char *what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const int cols = 2 + data[0] % 16;
    const int rows = 1 + data[1] % 40;
    velmor::Sheet sheet;
    velmor::LabelHeaders(sheet);
    sheet.SetColCount(cols);
    sheet.SetRowCount(rows);
    // The input's commas part the texts, which fill the data cells row by row.
    std::string_view rest(reinterpret_cast<const char *>(data) + 2, size - 2);
    for (int r = 1; r < rows && !rest.empty(); ++r)
        for (int c = 1; c < cols && !rest.empty(); ++c) {
            const std::size_t comma = rest.find(',');
            std::string text(rest.substr(0, comma));
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
            std::erase_if(text, [](char b) { return b == '\r' || b == '\n'; });
            text.resize(std::min<std::size_t>(text.size(), 99));
            sheet.SetCells(c, r, text);
        }

    MemoryFile file;
    {
        velmor::SheetWriter out(file.Get());
        velmor::SaveSheet(sheet, out);
    }
    file.Rewind();
    velmor::Sheet back;
    velmor::LabelHeaders(back);
    velmor::SheetReader in(file.Get());
    try {
        in.Load(back);
    } catch (const velmor::SheetFileError &) {
        Mismatch("a saved sheet could not be loaded");
    }
    // An empty file (no data row) loads as one column of nothing.
    if (back.RowCount() != rows || back.ColCount() != (rows > 1 ? cols : 2))
        Mismatch("counts");
    for (int r = 1; r < rows; ++r)
        for (int c = 1; c < cols; ++c)
            if (back.Cells(c, r) != sheet.Cells(c, r))
                Mismatch("cell text");
    return 0;
}
