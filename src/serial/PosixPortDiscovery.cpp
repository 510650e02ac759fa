#include "serial/PortDiscovery.h"

#include "platform/FileHandle.h"
#include "platform/Printable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmor {

namespace fs = std::filesystem;

namespace {

// In the order a list shows them: USB first, since that is where a device usually hangs.
constexpr std::array<std::string_view, 6> kKinds = {"ttyUSB", "ttyACM", "ttyXRUSB",
                                                    "ttyAMA", "ttyS",   "rfcomm"};

struct Kind {
    std::size_t order;
    int number;
};

// A folder that cannot be read, or that changes while it is read as /proc does, ends the walk
// instead of throwing.
void ForEachEntry(const fs::path &dir, const std::function<void(const fs::path &)> &visit) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        visit(it->path());
}

std::optional<int> Number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<Kind> KindOf(std::string_view name) {
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (!name.starts_with(kKinds[i]))
            continue;
        const std::optional<int> number = Number(name.substr(kKinds[i].size()));
        if (!number || *number < 0)
            return std::nullopt;
        return Kind{i, *number};
    }
    return std::nullopt;
}

// A sysfs attribute's first line as printable text; empty when it cannot be read. The tree may
// be any folder (VELMOR_SYSROOT), so only a regular file is opened, never waited on, and read
// no further than the page an attribute fits in; a NUL ends the text.
std::string Attribute(const fs::path &file) {
    constexpr std::size_t kMost = 4096;
    struct stat st {};
    // Checked before the open too: a device opened, even to read, may act (a tty raises DTR).
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const FileHandle attribute(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!attribute.IsOpen())
        return {};
    std::string text;
    if (::fstat(attribute.Get(), &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[kMost];
        const long n = FileRead(attribute.Get(), buffer, sizeof buffer);
        if (n > 0)
            text.assign(buffer, static_cast<std::size_t>(n));
    }
    text.resize(std::min({text.find('\n'), text.find('\0'), text.size()}));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return Printable(text);
}

std::string LinkName(const fs::path &link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// The port's device and its parents, nearest first, up to the top of sysfs.
std::vector<fs::path> DeviceChain(const fs::path &ttyDir, const fs::path &devicesTop) {
    std::vector<fs::path> chain;
    std::error_code ec;
    fs::path device = fs::canonical(ttyDir / "device", ec);
    if (ec)
        return chain;
    const fs::path top = fs::weakly_canonical(devicesTop, ec);
    while (device.has_relative_path() && device != top && device.string().starts_with(top.string())) {
        chain.push_back(device);
        device = device.parent_path();
    }
    return chain;
}

// The 8250 family by the kernel's port type numbers; 0 is a port with no UART behind it.
std::string UartName(int type) {
    static constexpr std::array<std::string_view, 14> kNames = {
        "",        "8250",  "16450",    "16550",  "16550A", "Cirrus", "16650",
        "16650V2", "16750", "Startech", "16C950", "16654",  "16850",  "RSA"};
    return type > 0 && type < static_cast<int>(kNames.size()) ? std::string(kNames[type]) : std::string();
}

void Describe(SerialPortInfo &port, const fs::path &ttyDir, const fs::path &devicesTop) {
    for (const fs::path &device : DeviceChain(ttyDir, devicesTop)) {
        // The serial-base devices of newer kernels sit between a UART and the driver that found it.
        if (port.driver.empty() && LinkName(device / "subsystem") != "serial-base")
            port.driver = Printable(LinkName(device / "driver"));
        std::error_code ec;
        if (fs::exists(device / "idVendor", ec)) {
            port.manufacturer = Attribute(device / "manufacturer");
            port.product = Attribute(device / "product");
            port.serialNumber = Attribute(device / "serial");
            break;
        }
    }
    if (port.driver.empty())
        port.driver = ttyDir.filename().string().starts_with("rfcomm") ? "rfcomm" : "tty";
}

using Inode = std::pair<dev_t, ino_t>;

// The files that a lock is held on, flock and fcntl locks alike: "1: FLOCK  ADVISORY  WRITE 321
// 00:05:85 0 EOF", where a waiter's line has "->" after the number. Major and minor are hex, the
// inode decimal.
std::set<Inode> LockedInodes() {
    std::set<Inode> locked;
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        const std::size_t at = words.size() > 1 && words[1] == "->" ? 6 : 5;
        if (words.size() <= at)
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(words[at].c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3)
            locked.insert({makedev(major, minor), static_cast<ino_t>(inode)});
    }
    return locked;
}

std::optional<Inode> InodeOf(const fs::path &node) {
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0)
        return std::nullopt;
    return Inode{st.st_dev, st.st_ino};
}

// The ports that a process or a lock of this machine holds, so that "in use" needs no open.
class HeldPorts {
public:
    HeldPorts() : locked_(LockedInodes()) { ReadOpenFiles(); }

    bool Holds(const fs::path &node) const {
        const std::optional<Inode> inode = InodeOf(node);
        if (inode && locked_.count(*inode))
            return true;
        std::error_code ec;
        const fs::path real = fs::canonical(node, ec);
        return !ec && open_.count(real.string());
    }
    // Whether every process's open files could be read: locks show for all, open files only for
    // the processes this user may look into.
    bool SawEveryProcess() const { return sawEvery_; }

private:
    // Only the processes this user may look at; reading a link touches no file system, so no
    // stale network mount can stall the list. A /proc that hides other users' processes
    // (hidepid) does not even list process 1.
    void ReadOpenFiles() {
        bool sawFirst = false;
        ForEachEntry("/proc", [this, &sawFirst](const fs::path &process) {
            const std::optional<int> pid = Number(process.filename().string());
            if (!pid)
                return;
            sawFirst = sawFirst || *pid == 1;
            std::error_code ec;
            fs::directory_iterator it(process / "fd", ec);
            // A process that ended meanwhile held nothing; one that cannot be looked into may.
            if (ec && ec != std::errc::no_such_file_or_directory)
                sawEvery_ = false;
            for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
                const fs::path target = fs::read_symlink(it->path(), ec);
                if (!ec && target.string().starts_with("/"))
                    open_.insert(target.string());
                ec.clear();
            }
        });
        sawEvery_ = sawEvery_ && sawFirst;
    }

    std::set<Inode> locked_;
    std::set<std::string> open_;
    bool sawEvery_ = true;
};

PortState StateOf(const fs::path &node, const HeldPorts &held) {
    if (::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM))
        return PortState::PermissionDenied;
    if (held.Holds(node))
        return PortState::InUse;
    return held.SawEveryProcess() ? PortState::Usable : PortState::UsableUnlessHeldByOthers;
}

// Device name to its stable name: udev's links in /dev/serial/by-id point to ../../ttyUSB0.
std::map<std::string, std::string> StableNames(const fs::path &dev) {
    std::map<std::string, std::string> names;
    std::vector<fs::path> links;
    ForEachEntry(dev / "serial" / "by-id", [&links](const fs::path &link) { links.push_back(link); });
    std::sort(links.begin(), links.end());
    for (const fs::path &link : links) {
        const std::string device = LinkName(link);
        if (!device.empty())
            names.emplace(device, "/dev/serial/by-id/" + Printable(link.filename().string()));
    }
    return names;
}

} // namespace

std::string SerialPortInfo::Description() const {
    if (!manufacturer.empty() || !product.empty() || !serialNumber.empty()) {
        std::string text = manufacturer;
        if (!product.empty())
            text += (text.empty() ? "" : " ") + product;
        if (!serialNumber.empty())
            text += (text.empty() ? "serial " : ", serial ") + serialNumber;
        return text;
    }
    return uartType.empty() ? driver : driver + ", " + uartType + " UART";
}

bool IsSerialPortName(std::string_view name) {
    return KindOf(name).has_value();
}

bool LockIsHeldOn(const fs::path &node) {
    const std::optional<Inode> inode = InodeOf(node);
    return inode && LockedInodes().count(*inode);
}

std::vector<SerialPortInfo> DiscoverSerialPorts() {
    const char *root = std::getenv("VELMOR_SYSROOT");
    return DiscoverSerialPorts(root && *root ? fs::path(root) : fs::path("/"));
}

std::vector<SerialPortInfo> DiscoverSerialPorts(const fs::path &root) {
    const fs::path classDir = root / "sys" / "class" / "tty";
    const fs::path dev = root / "dev";
    std::vector<std::pair<Kind, SerialPortInfo>> found;
    ForEachEntry(classDir, [&](const fs::path &ttyDir) {
        const std::string name = ttyDir.filename().string();
        const std::optional<Kind> kind = KindOf(name);
        std::error_code ec;
        if (!kind || !fs::exists(dev / name, ec))
            return;
        SerialPortInfo port;
        if (name.starts_with("ttyS")) {
            // The kernel makes ttyS0..3 whether or not a UART answers there; type 0 is none.
            const std::optional<int> type = Number(Attribute(ttyDir / "type"));
            if (!type || *type <= 0)
                return;
            port.uartType = UartName(*type);
        }
        port.devicePath = "/dev/" + name;
        Describe(port, ttyDir, root / "sys" / "devices");
        found.emplace_back(*kind, std::move(port));
    });
    if (found.empty())
        return {};
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return std::pair(a.first.order, a.first.number) < std::pair(b.first.order, b.first.number);
    });

    const std::map<std::string, std::string> stableNames = StableNames(dev);
    const HeldPorts held;
    std::vector<SerialPortInfo> ports;
    for (auto &[kind, port] : found) {
        const std::string name = port.devicePath.substr(5);
        if (auto stable = stableNames.find(name); stable != stableNames.end())
            port.byIdPath = stable->second;
        port.state = StateOf(dev / name, held);
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace velmor
