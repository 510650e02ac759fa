#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QRect>

namespace velmor {

// A label at its designed place that sizes itself to its text, as the fonts standing in for the
// designed ones run wider: a centred label grows both ways, any other to the right, within its
// parent. An invalid colour keeps the parent's.
QLabel *PlaceLabel(QWidget *parent, const QString &text, QRect bounds, const QFont &font,
                   QColor colour = QColor(), Qt::Alignment alignment = Qt::AlignLeft);

} // namespace velmor
