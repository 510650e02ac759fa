#include "toolkit/Keyboard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace velmor {

namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // A held key would start one transfer after another.
        if (!key->isAutoRepeat())
            static_cast<QPushButton *>(watched)->animateClick();
        return true;
    }
};

} // namespace

void PressOnEnter(std::initializer_list<QPushButton *> buttons) {
    for (QPushButton *button : buttons)
        button->installEventFilter(new EnterPresses(button));
}

} // namespace velmor
