#include "toolkit/Display.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Qt takes a plain function for its messages, so what it needs lives here, while a check runs.
struct ReachState {
    std::mutex lock;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
};
ReachState reach;

// Which display was asked for, and what Qt said of it; its own words for why it could not use a
// platform ("Could not load the Qt platform plugin ...") only repeat that.
std::string UnreachedLine() {
    std::string asked;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (Set(name))
            asked += std::string(asked.empty() ? "" : ", ") + name + "=" + std::getenv(name);
    std::string said;
    for (const HeldMessage &message : reach.held)
        if (message.category.startsWith("qt.qpa") &&
            !message.text.startsWith("Could not load the Qt platform"))
            said += (said.empty() ? "" : "; ") + message.text.toStdString();
    std::string line = "velmor-spreadsheet: the display could not be reached";
    if (!asked.empty() || !said.empty())
        line += " (" + asked + (asked.empty() || said.empty() ? "" : ": ") + said + ")";
    return line + "; the velmor command does the same work without one: see velmor --help\n";
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    const std::lock_guard<std::mutex> hold(reach.lock);
    if (type != QtFatalMsg) {
        reach.held.push_back({type, context.category, text});
        return;
    }
    // Only the platform's start can fail fatally while the application object is made.
    std::fputs(UnreachedLine().c_str(), stderr);
    std::_Exit(1);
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

DisplayReachCheck::DisplayReachCheck() {
    reach.previous = qInstallMessageHandler(HoldOrEnd);
}

DisplayReachCheck::~DisplayReachCheck() {
    Reached();
}

void DisplayReachCheck::Reached() {
    if (std::exchange(reached_, true))
        return;
    std::vector<HeldMessage> held;
    {
        const std::lock_guard<std::mutex> hold(reach.lock);
        qInstallMessageHandler(reach.previous);
        held.swap(reach.held);
    }
    for (const HeldMessage &message : held)
        qt_message_output(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()),
                          message.text);
}

} // namespace velmor
