#pragma once

#include <initializer_list>

class QPushButton;

namespace velmor {

// Return and the keypad's Enter press these buttons when they have the focus, as Space does.
// Buttons in a dialog do this already; these are for a main window, where Qt leaves it out.
void PressOnEnter(std::initializer_list<QPushButton *> buttons);

} // namespace velmor
