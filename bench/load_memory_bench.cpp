// Peak memory and time of loading a sheet file, for each shape of file that stresses the sheet's
// storage in its own way. Each load runs in a child process of its own, so that one shape's peak
// does not hide another's. Exits 1 when a load goes over its memory goal: 4 bytes for each byte
// of the file, plus 32 MB.
//
//     load_memory_bench [MEGABYTES]   (default 64)
#include "Shapes.h"

#include "platform/FileHandle.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmor;

namespace {

struct Result {
    double seconds;
    long peakKb;
};

// Loads the file in a child process, as the window does onto a labelled start sheet.
Result Load(const std::string &path) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(2);
    const pid_t child = ::fork();
    if (child == 0) {
        Sheet sheet;
        LabelHeaders(sheet);
        const auto start = std::chrono::steady_clock::now();
        LoadSheetFile(sheet, path);
        Result result{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0};
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        result.peakKb = usage.ru_maxrss;
        (void)!::write(fds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    Result result{-1, -1};
    const bool got = ::read(fds[0], &result, sizeof result) == sizeof result;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the load of %s failed\n", path.c_str());
        std::exit(2);
    }
    return result;
}

} // namespace

int main(int argc, char **argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t bytes = megabytes << 20;
    const auto dir = std::filesystem::temp_directory_path() / ("velmor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "in.csv").string();
    bool over = false;
    std::printf("%-20s %8s %10s %10s %10s\n", "shape", "file MB", "peak MB", "goal MB", "ns/byte");
    for (const Shape &shape : FileShapes()) {
        MakeShapeFile(path, bytes, shape);
        const double size = static_cast<double>(std::filesystem::file_size(path));
        const Result r = Load(path);
        const double peak = r.peakKb / 1024.0;
        const double goal = 4 * size / (1 << 20) + 32;
        over = over || peak > goal;
        std::printf("%-20s %8.1f %10.1f %10.1f %10.2f%s\n", shape.name, size / (1 << 20), peak, goal,
                    r.seconds * 1e9 / size, peak > goal ? "  OVER" : "");
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(dir);
    return over ? 1 : 0;
}
