#include "toolkit/Fonts.h"

#include <QFontDatabase>

namespace velmor {

namespace {

QString SameWidths(const QString &family) {
    static const struct {
        const char *family;
        const char *twin;
    } twins[] = {
        {"Times New Roman", "Liberation Serif"},
        {"Arial", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},
    };
    for (const auto &t : twins)
        if (family == QLatin1String(t.family))
            return QString::fromLatin1(t.twin);
    return {};
}

} // namespace

QFont DesignFont(const QString &family, int pixelHeight, QFont::StyleHint kind) {
    QFont font;
    if (QFontDatabase::hasFamily(family)) {
        font.setFamily(family);
    } else if (const QString twin = SameWidths(family); !twin.isEmpty() && QFontDatabase::hasFamily(twin)) {
        font.setFamily(twin);
    } else {
        font.setFamily(kind == QFont::Serif ? QStringLiteral("Serif") : QStringLiteral("Sans Serif"));
    }
    font.setStyleHint(kind);
    font.setPixelSize(pixelHeight);
    return font;
}

} // namespace velmor
