#include "serial/PortAccess.h"

namespace velmor {

namespace {

std::string ModeText(unsigned mode) {
    std::string text = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        if (!(mode & (0400u >> bit)))
            text[bit] = '-';
    return text;
}

bool ReadWrite(unsigned mode, unsigned read, unsigned write) {
    return (mode & read) && (mode & write);
}

} // namespace

std::string PermissionAdvice(const std::string &portPath, const std::optional<PortOwnership> &ownership) {
    const std::string start = "You may not use the port " + portPath;
    if (!ownership)
        return start + ".";
    const PortOwnership &o = *ownership;
    const std::string whose =
        start + ": it belongs to " + o.owner + ", group " + o.group + ", mode " + ModeText(o.mode) + ".";
    if (ReadWrite(o.mode, 0004, 0002))
        return whose + " Its mode lets everyone use it, so the system refuses it for another reason.";
    if (ReadWrite(o.mode, 0040, 0020))
        return whose + " Add your user to the " + o.group + " group (sudo usermod -aG " + o.group +
               " $USER), then log out and in again.";
    const std::string fix = " Whoever looks after this machine can give it to the dialout group with mode "
                            "rw-rw---- (660); then add your user to that group.";
    if (ReadWrite(o.mode, 0400, 0200))
        return whose + " Only " + o.owner + " may read and write it, so joining a group would not help." +
               fix;
    return whose + " No one may read and write it." + fix;
}

} // namespace velmor
