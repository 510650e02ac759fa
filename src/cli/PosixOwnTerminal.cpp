#include "cli/OwnTerminal.h"

#include "platform/FileHandle.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace velmor::cli {

bool IsOwnTerminal(const std::string &devicePath) {
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // /dev/tty opens the controlling terminal itself, which is open already: nothing on its line
    // changes. Without one there is nothing to refuse.
    FileHandle own(::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    unsigned int device = 0;
    if (!own.IsOpen() || ::ioctl(own.Get(), TIOCGDEV, &device) != 0)
        return false;
    if (major(st.st_rdev) == 5 && minor(st.st_rdev) == 0)
        return true;
    // The kernel's 32-bit form: minor's low byte, major, then minor's upper bits.
    const unsigned int ownMajor = (device >> 8) & 0xfff,
                       ownMinor = (device & 0xff) | ((device >> 12) & 0xfff00);
    return major(st.st_rdev) == ownMajor && minor(st.st_rdev) == ownMinor;
}

} // namespace velmor::cli
