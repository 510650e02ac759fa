#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace velmor {

// Where a window's frame must go to lie wholly inside the available area: its own place when it
// does; else moved as little as it takes, its top-left kept in view when it is the larger.
QPoint PlaceWithin(const QRect &frame, const QRect &available);

// Moves a window, by its frame, inside the available area of the screen it opens on.
void KeepOnScreen(QWidget &window);

} // namespace velmor
