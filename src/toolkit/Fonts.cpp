#include "Fonts.h"

namespace velmor {

QFont DesignFont(const QString &family, int pixelHeight, QFont::StyleHint kind) {
    QFont font(family);
    font.setStyleHint(kind);
    font.setPixelSize(pixelHeight);
    return font;
}

} // namespace velmor
