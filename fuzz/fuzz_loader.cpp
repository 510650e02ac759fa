// The loader against the file rules written out plainly: the same bytes must give the same
// cells, counts, labels and header band, loaded once into the start sheet and once more on top.

#include "MemoryFile.h"
#include "SheetModel.h"

#include "sheet/Sheet.h"
#include "sheet/SheetFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Field {
    std::string text;
    bool endsRow;
};

// "," ends a field; CR ends a field and its row, and an LF right after it belongs to that row
// end; any other LF ends a field and its row as well. A line cut off by the end of the file
// ends as a row once anything of it has come. Nothing when a field holds 100 bytes or more.
std::optional<std::vector<Field>> FieldsOf(std::string_view bytes) {
    std::vector<Field> fields;
    std::string text;
    bool begun = false, afterCR = false;
    for (const char b : bytes) {
        const bool skip = afterCR && b == '\n';
        afterCR = false;
        if (skip)
            continue;
        if (b == ',' || b == '\r' || b == '\n') {
            fields.push_back({text, b != ','});
            text.clear();
            begun = b == ',';
            afterCR = b == '\r';
            continue;
        }
        text += b;
        begun = true;
        if (text.size() >= 100)
            return std::nullopt;
    }
    if (begun)
        fields.push_back({text, true});
    return fields;
}

// Lays the fields into the model as the load does: columns and rows grow one at a time with
// their labels, and the counts settle on what was read.
void Load(SheetModel &model, const std::vector<Field> &fields) {
    int row = 1, col = 1, maxRow = 0, maxCol = 1;
    for (const Field &f : fields) {
        model.Set(col, row, f.text);
        if (!f.endsRow) {
            ++col;
            if (model.colCount - 1 < col) {
                model.SetColCount(model.colCount + 1);
                model.Set(col, 0, std::string(1, static_cast<char>((64 + col) % 256)));
            }
            maxCol = std::max(maxCol, col);
        } else {
            col = 1;
            ++row;
            maxRow = std::max(maxRow, row);
            if (model.rowCount < row) {
                model.SetRowCount(model.rowCount + 1);
                model.Set(0, row, std::to_string(row % 256));
            }
        }
    }
    model.SetRowCount(maxRow);
    model.SetColCount(maxCol + 1);
}

// Lines put before the input so that it straddles the end of the reader's 64 KiB buffer; long
// ones, so that the sheet stays small and a run quick.
std::string Filler(std::size_t size) {
    const std::string line = std::string(90, 'f') + ",er\r\n";
    std::string filler;
    while (filler.size() < size)
        filler += line;
    filler.resize(size);
    return filler;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    std::string bytes;
    // One input in eight: a run with the filler costs as much as twenty without.
    if (data[0] % 8 == 1)
        bytes = Filler(65536 - data[1] % 200u);
    bytes.append(reinterpret_cast<const char *>(data) + 2, size - 2);
    const auto fields = FieldsOf(bytes);

    const MemoryFile file(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    velmor::Sheet sheet;
    velmor::LabelHeaders(sheet);
    SheetModel model;
    model.LabelStart();
    for (int pass = 0; pass < 2; ++pass) {
        file.Rewind();
        velmor::SheetReader in(file.Get());
        try {
            in.Load(sheet);
        } catch (const velmor::SheetFileError &) {
            if (fields)
                Mismatch("a file within the rules was refused");
            return 0;
        }
        if (!fields)
            Mismatch("a field of 100 bytes or more was taken");
        Load(model, *fields);
        ExpectSame(sheet, model);
    }
    return 0;
}
