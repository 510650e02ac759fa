#pragma once

#include <QFont>
#include <QString>

namespace velmor {

// A font as the forms name it: family and height in pixels. A family that this system lacks
// is replaced by a free font of the same widths where one is known and installed (Liberation
// Serif for Times New Roman), else by the system's font of the same kind: sans-serif unless
// told otherwise. Left to fontconfig alone, a missing family can come out as any font at all.
QFont DesignFont(const QString &family, int pixelHeight, QFont::StyleHint kind = QFont::SansSerif);

} // namespace velmor
