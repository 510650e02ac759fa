#pragma once

#include <string>

namespace velmor {

// Whether Qt would need a display for this platform name, as QT_QPA_PLATFORM or -platform give it:
// X11 and Wayland do (and so does Qt's default); offscreen, minimal, vnc, eglfs and the like do
// not. A list ("wayland;xcb") needs one only if every entry does.
bool PlatformNeedsDisplay(const std::string &platform);

// True when the program would start Qt on a platform that needs a display and neither DISPLAY nor
// WAYLAND_DISPLAY (nor Qt's -display option) names one: Qt would then abort. Reads -platform
// from the arguments, else QT_QPA_PLATFORM. Asked before the application object exists.
bool DisplayMissing(int argc, char **argv);

// Made before the application object and told when that is made. Where Qt cannot reach the
// display that DISPLAY or WAYLAND_DISPLAY names (no server there, or one that refuses the
// program) it would abort with words that do not help; instead the program ends with status 1
// and one line that says the display could not be reached, and why. What Qt says meanwhile is
// held back, then passed on.
class DisplayReachCheck {
public:
    DisplayReachCheck();
    ~DisplayReachCheck();
    DisplayReachCheck(const DisplayReachCheck &) = delete;
    DisplayReachCheck &operator=(const DisplayReachCheck &) = delete;
    // The display was reached: Qt's messages go their own way again.
    void Reached();

private:
    bool reached_ = false;
};

} // namespace velmor
