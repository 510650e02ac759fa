#include "Labels.h"

#include <algorithm>

namespace velmor {

QLabel *PlaceLabel(QWidget *parent, const QString &text, QRect bounds, const QFont &font, QColor colour,
                   Qt::Alignment alignment) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    label->setAlignment(alignment | Qt::AlignVCenter);
    const int width = std::max(bounds.width(), label->sizeHint().width());
    int left = bounds.left();
    if (alignment & Qt::AlignHCenter)
        left = std::max(0, bounds.center().x() + 1 - width / 2);
    label->setGeometry(left, bounds.top(), std::min(width, parent->width() - left), bounds.height());
    return label;
}

} // namespace velmor
