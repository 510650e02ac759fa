#pragma once

#include "device/SimulatedDevice.h"
#include "sheet/Sheet.h"

#include <string>
#include <vector>

// A sheet of cols x rows data cells, filled row by row from cells (the rest left empty).
inline velmor::Sheet SheetOf(int cols, int rows, const std::vector<std::string> &cells) {
    velmor::Sheet sheet;
    sheet.SetColCount(cols + 1);
    sheet.SetRowCount(rows + 1);
    std::size_t i = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols && i < cells.size(); ++c)
            sheet.SetCells(c, r, cells[i++]);
    return sheet;
}

// A device that sends as fast as the pseudo-terminal takes it, for tests where timing is not
// the point.
inline velmor::DeviceOptions Unpaced(velmor::DeviceFault fault = velmor::DeviceFault::None,
                                     int hangUpAfter = 0) {
    velmor::DeviceOptions options;
    options.pace = false;
    options.fault = fault;
    options.hangUpAfter = hangUpAfter;
    return options;
}

inline std::vector<std::string> Texts(const std::vector<velmor::SimulatedDevice::Item> &items) {
    std::vector<std::string> texts;
    for (const auto &item : items)
        texts.push_back(item.text);
    return texts;
}
