#pragma once

#include <initializer_list>

class QPushButton;
class QWidget;

namespace velmor {

// Return and the keypad's Enter press these buttons when they have the focus, as Space does.
// Buttons in a dialog do this already; these are for a main window, where Qt leaves it out.
void PressOnEnter(std::initializer_list<QPushButton *> buttons);

// A button that is disabled while it has the focus passes it on (Qt moves it to the next
// widget); when it is enabled again and the focus is still where it went, the focus comes back
// to it. One group for buttons disabled together, such as Download and Upload during a transfer.
void ReturnFocusWhenEnabled(std::initializer_list<QWidget *> group);

} // namespace velmor
