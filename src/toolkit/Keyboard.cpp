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

class FocusReturn : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::FocusOut && !widget->isEnabled()) {
            // The first of the group to lose it; the others pass on what they were passed.
            if (!origin_ || origin_->isEnabled())
                origin_ = widget;
        } else if (event->type() == QEvent::EnabledChange && origin_) {
            QWidget *now = widget->window()->focusWidget();
            if (!widget->isEnabled()) {
                settled_ = now; // Qt has moved it on by now
            } else if (widget == origin_) {
                // Moved on by the person meanwhile: it stays where they put it.
                if (now == settled_ || !now)
                    widget->setFocus(Qt::OtherFocusReason);
                origin_ = nullptr;
            }
        }
        return false;
    }

private:
    QPointer<QWidget> origin_;
    QPointer<QWidget> settled_;
};

} // namespace

void PressOnEnter(std::initializer_list<QPushButton *> buttons) {
    for (QPushButton *button : buttons)
        button->installEventFilter(new EnterPresses(button));
}

void ReturnFocusWhenEnabled(std::initializer_list<QWidget *> group) {
    if (group.size() == 0)
        return;
    auto *filter = new FocusReturn(*group.begin());
    for (QWidget *widget : group)
        widget->installEventFilter(filter);
}

} // namespace velmor
