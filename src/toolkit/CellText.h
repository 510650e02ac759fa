#pragma once

#include <QString>

#include <string_view>

namespace velmor {

// How the bytes of a cell show on screen: as UTF-8 when they are valid UTF-8, else as
// Windows-1252, the code page the sheets were first written in. Display only: the cell keeps
// its bytes.
QString CellDisplayText(std::string_view bytes);

} // namespace velmor
