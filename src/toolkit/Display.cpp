#include "toolkit/Display.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velmor {

namespace {

bool EntryNeedsDisplay(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find(':')); // "xcb:option=..." names xcb
    return name.empty() || name == "xcb" || name.starts_with("wayland");
}

bool Set(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

} // namespace

bool PlatformNeedsDisplay(const std::string &platform) {
    std::string_view rest = platform;
    for (;;) {
        const std::size_t end = rest.find(';');
        if (!EntryNeedsDisplay(rest.substr(0, end)))
            return false;
        if (end == std::string_view::npos)
            return true;
        rest.remove_prefix(end + 1);
    }
}

bool DisplayMissing(int argc, char **argv) {
    std::string platform = Set("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    bool named = Set("DISPLAY") || Set("WAYLAND_DISPLAY");
    for (int i = 1; i + 1 < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string_view option = argv[i];
        if (option == "-platform" || option == "--platform")
            platform = argv[i + 1];
        named |= option == "-display" || option == "--display"; // Qt's own option names an X display
    }
    return PlatformNeedsDisplay(platform) && !named;
}

} // namespace velmor
