#pragma once

#include <QFont>
#include <QString>

namespace velmor {

// A font as the forms name it: family and height in pixels. A family that this system lacks
// falls back to the system's font of the same kind (sans-serif unless told otherwise).
QFont DesignFont(const QString &family, int pixelHeight, QFont::StyleHint kind = QFont::SansSerif);

} // namespace velmor
