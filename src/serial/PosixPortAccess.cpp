#include "serial/PortAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace velmor {

namespace {

// The _r calls: workers on two threads may ask at once.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

} // namespace

std::optional<PortOwnership> ReadPortOwnership(const std::string &portPath) {
    struct stat status {};
    if (::stat(portPath.c_str(), &status) != 0)
        return std::nullopt;
    return PortOwnership{UserName(status.st_uid), GroupName(status.st_gid),
                         static_cast<unsigned>(status.st_mode & 0777)};
}

} // namespace velmor
