#include "toolkit/Labels.h"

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
    const int width = std::min(std::max(bounds.width(), label->sizeHint().width()), parent->width());
    int left = bounds.left();
    if (alignment & Qt::AlignHCenter)
        left = bounds.center().x() + 1 - width / 2;
    // Shifted back inside the parent rather than cut at its edge.
    left = std::clamp(left, 0, parent->width() - width);
    label->setGeometry(left, bounds.top(), width, bounds.height());
    return label;
}

} // namespace velmor
