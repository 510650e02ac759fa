// Times LoadSheet and SaveSheet on a file of a million cells against reading the same bytes
// with `wc -l` and with Python's csv module, and reports the peak memory of this process.
#include "FileRoutines.h"
#include "SheetFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

using namespace velmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 1000;
constexpr int kRepeats = 5;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void MakeFile(const std::string &path) {
    std::mt19937 rng(42);
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-";
    FileHandle file(FileCreate(path));
    SheetWriter out(file.Get());
    std::string field;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            field.assign(1 + rng() % 12, ' ');
            for (char &ch : field)
                ch = alphabet[rng() % (sizeof alphabet - 1)];
            out.Write(field);
            out.Write(c + 1 < kCols ? "," : "\r\n");
        }
    }
    out.Flush();
}

// Runs a shell command and reads the seconds it prints on its last line; best of kRepeats.
double Command(const std::string &command) {
    double best = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe)
            throw std::runtime_error("cannot run " + command);
        char line[256];
        double seconds = -1;
        while (fgets(line, sizeof line, pipe.get()))
            seconds = std::atof(line);
        if (seconds < 0)
            throw std::runtime_error("no time from " + command);
        best = std::min(best, seconds);
    }
    return best;
}

std::string Python(const std::string &body, const std::string &path, const std::string &out) {
    return "python3 -c 'import csv,sys,time\n"
           "rows=list(csv.reader(open(sys.argv[1],newline=\"\")))\n" +
           body + "' '" + path + "' '" + out + "'";
}

double Wall(const std::string &command) {
    double best = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
        best = std::min(best, Seconds(start));
    }
    return best;
}

} // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("velmor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in.csv").string();
    const std::string out = (dir / "out.csv").string();
    MakeFile(in);
    std::printf("file: %d rows x %d fields, %.1f MB\n", kRows, kCols, std::filesystem::file_size(in) / 1e6);

    double load = 1e9, save = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        Sheet sheet;
        LabelHeaders(sheet);
        {
            FileHandle file(FileOpen(in, fmOpenRead));
            auto reader = std::make_unique<SheetReader>(file.Get());
            auto start = Clock::now();
            LoadSheet(sheet, *reader);
            load = std::min(load, Seconds(start));
        }
        if (sheet.RowCount() != kRows + 1 || sheet.ColCount() != kCols + 1)
            throw std::runtime_error("load gave the wrong counts");
        FileHandle file(FileCreate(out));
        auto writer = std::make_unique<SheetWriter>(file.Get());
        auto start = Clock::now();
        SaveSheet(sheet, *writer);
        save = std::min(save, Seconds(start));
    }
    if (std::system(("cmp -s '" + in + "' '" + out + "'").c_str()) != 0)
        throw std::runtime_error("saved file differs from the loaded one");

    // Process start-up is timed too, so an empty command's time is taken off.
    const double wc = std::max(0.0, Wall("wc -l < '" + in + "' >/dev/null") - Wall("true"));
    const double pyReader = Command("python3 -c 'import csv,sys,time\n"
                                    "t=time.perf_counter()\n"
                                    "rows=list(csv.reader(open(sys.argv[1],newline=\"\")))\n"
                                    "print(time.perf_counter()-t)' '" +
                                    in + "'");
    const double pyWriter = Command(Python("t=time.perf_counter()\n"
                                           "f=open(sys.argv[2],\"w\",newline=\"\")\n"
                                           "csv.writer(f).writerows(rows); f.close()\n"
                                           "print(time.perf_counter()-t)",
                                           in, out));

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("LoadSheet            %8.1f ms\n", load * 1e3);
    std::printf("SaveSheet            %8.1f ms\n", save * 1e3);
    std::printf("wc -l                %8.1f ms\n", wc * 1e3);
    std::printf("python csv.reader    %8.1f ms\n", pyReader * 1e3);
    std::printf("python csv.writer    %8.1f ms\n", pyWriter * 1e3);
    std::printf("load vs csv.reader   %8.1f x faster (goal >= 10)\n", pyReader / load);
    std::printf("save vs csv.writer   %8.1f x faster (goal >= 10)\n", pyWriter / save);
    std::printf("load vs wc -l        %8.1f x slower (distance to the limit)\n", load / wc);
    std::printf("peak memory          %8.1f MB (goal < 64)\n", usage.ru_maxrss / 1024.0);
    std::filesystem::remove_all(dir);
}
