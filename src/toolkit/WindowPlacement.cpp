#include "toolkit/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velmor {

QPoint PlaceWithin(const QRect &frame, const QRect &available) {
    const int x = std::min(frame.left(), available.left() + available.width() - frame.width());
    const int y = std::min(frame.top(), available.top() + available.height() - frame.height());
    return {std::max(x, available.left()), std::max(y, available.top())};
}

void KeepOnScreen(QWidget &window) {
    const QRect frame = window.frameGeometry();
    QScreen *screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen)
        screen = window.screen();
    const QPoint place = PlaceWithin(frame, screen->availableGeometry());
    if (place != frame.topLeft())
        window.move(place);
}

} // namespace velmor
