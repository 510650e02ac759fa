#include "sheet/FileRoutines.h"

#include <cerrno>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

namespace velmor {

namespace {

bool IsPseudoFileSystemType(std::uint32_t type) {
    // Not all are named in <linux/magic.h>.
    constexpr std::uint32_t kConfigFs = 0x62656570, kFuseCtl = 0x65735543, kMqueue = 0x19800202;
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case RDTGROUP_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case OPENPROM_SUPER_MAGIC:
    case USBDEVICE_SUPER_MAGIC:
    case XENFS_SUPER_MAGIC:
    case kConfigFs:
    case kFuseCtl:
    case kMqueue:
        return true;
    default:
        return false;
    }
}

// The attribute's value; false when the file has none of that name or it cannot be read.
bool ReadAttribute(int handle, const char *name, std::string &value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(handle, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(handle, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) // ERANGE: it grew between the two calls
            return false;
    }
}

bool ListAttributes(int handle, std::string &names) {
    for (;;) {
        const ssize_t size = ::flistxattr(handle, nullptr, 0);
        if (size < 0)
            return false;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(handle, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

} // namespace

bool FileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FitsFileSizeLimit(std::uint64_t size) {
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

bool IsOnPseudoFileSystem(int handle) {
    struct statfs fs {};
    return ::fstatfs(handle, &fs) == 0 && IsPseudoFileSystemType(static_cast<std::uint32_t>(fs.f_type));
}

bool IsOnPseudoFileSystem(const std::string &path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && IsPseudoFileSystemType(static_cast<std::uint32_t>(fs.f_type));
}

bool CopyExtendedAttributes(int from, int to) {
    std::string names;
    if (!ListAttributes(from, names))
        return errno == ENOTSUP; // a file system without them
    std::string value, present;
    for (std::size_t at = 0, end; (end = names.find('\0', at)) != std::string::npos; at = end + 1) {
        const std::string name = names.substr(at, end - at);
        if (!ReadAttribute(from, name.c_str(), value))
            return false;
        // The new file may have it already: a security label given at its creation.
        if (ReadAttribute(to, name.c_str(), present) && present == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

} // namespace velmor
