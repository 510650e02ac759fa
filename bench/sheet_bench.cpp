// Times SheetReader::Load and SaveSheet on a file of a million cells against reading the same bytes
// with `wc -l` and with Python's csv module, and reports the peak memory of this process; then
// times the load of every shape of file of load_memory_bench at 16 MB (a line of 16 MB of commas
// among them) against csv.reader. Each round times every contender once, so that a ratio
// compares runs made close together; the figures are the medians of the rounds. Exits 1 when a
// goal is missed.
#include "Shapes.h"

#include "platform/FileHandle.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace velmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 1000;
constexpr int kRounds = 7;
// csv.reader takes seconds on some of the shapes.
constexpr int kShapeRounds = 3;
constexpr std::size_t kShapeBytes = 16 << 20;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

FileHandle Create(const std::string &path) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.IsOpen())
        throw std::runtime_error("cannot create " + path);
    return file;
}

void MakeFile(const std::string &path) {
    std::mt19937 rng(42);
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-";
    FileHandle file = Create(path);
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

// Runs a shell command and reads the seconds it prints on its last line.
double Command(const std::string &command) {
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char line[256];
    double seconds = -1;
    while (fgets(line, sizeof line, pipe.get()))
        seconds = std::atof(line);
    if (seconds < 0)
        throw std::runtime_error("no time from " + command);
    return seconds;
}

double Wall(const std::string &command) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
    return Seconds(start);
}

struct Times {
    double load, save;
};

Times LoadAndSave(const std::string &in, const std::string &out) {
    Sheet sheet;
    LabelHeaders(sheet);
    Times times{};
    {
        FileHandle file(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
        SheetReader reader(file.Get());
        auto start = Clock::now();
        reader.Load(sheet);
        times.load = Seconds(start);
    }
    if (sheet.RowCount() != kRows + 1 || sheet.ColCount() != kCols + 1)
        throw std::runtime_error("load gave the wrong counts");
    FileHandle file = Create(out);
    SheetWriter writer(file.Get());
    auto start = Clock::now();
    SaveSheet(sheet, writer);
    times.save = Seconds(start);
    return times;
}

// Times SaveSheet on the file's cells written one by one, as by typing: the save then walks
// them a cell at a time, where a line a load kept whole goes out at once.
double SaveTyped(const std::string &in, const std::string &out) {
    Sheet typed;
    typed.SetColCount(kCols + 1);
    typed.SetRowCount(kRows + 1);
    {
        FileHandle file(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
        SheetReader reader(file.Get());
        FieldBuffer field;
        for (int r = 1, c = 1;;) {
            const ReadResult result = reader.ReadField(field);
            if (result == ReadEnd)
                break;
            typed.SetCells(c, r, field.View());
            c = result == FieldEnd ? c + 1 : 1;
            r += result == RowEnd;
        }
    }
    FileHandle file = Create(out);
    SheetWriter writer(file.Get());
    auto start = Clock::now();
    SaveSheet(typed, writer);
    return Seconds(start);
}

// Python's csv.reader over the whole file, into a list as the sheet holds it; prints its seconds.
std::string ReaderScript(const std::string &path) {
    return "python3 -c 'import csv,sys,time\n"
           "t=time.perf_counter()\n"
           "rows=list(csv.reader(open(sys.argv[1],newline=\"\")))\n"
           "print(time.perf_counter()-t)' '" +
           path + "'";
}

// Prints the verdict on one goal and says whether it was met.
bool Verdict(const char *what, double figure, const char *unit, const char *goal, bool met) {
    std::printf("%s %.1f%s (goal %s): %s\n", what, figure, unit, goal, met ? "met" : "MISSED");
    return met;
}

// Each shape of file loaded as the window loads it, onto a labelled start sheet, against
// csv.reader on the same bytes; the load must be the faster.
bool LoadShapes(const std::string &path) {
    std::printf("every shape at %zu MB, medians of %d rounds:\n", kShapeBytes >> 20, kShapeRounds);
    bool met = true;
    for (const Shape &shape : FileShapes()) {
        MakeShapeFile(path, kShapeBytes, shape);
        std::vector<double> ours, reader, ratio;
        for (int round = 0; round < kShapeRounds; ++round) {
            Sheet sheet;
            LabelHeaders(sheet);
            const auto start = Clock::now();
            LoadSheetFile(sheet, path);
            ours.push_back(Seconds(start));
            reader.push_back(Command(ReaderScript(path)));
            ratio.push_back(reader.back() / ours.back());
        }
        std::printf("  %-20s load %8.1f ms  csv.reader %8.1f ms  ", shape.name, Median(ours) * 1e3,
                    Median(reader) * 1e3);
        met = Verdict("faster by", Median(ratio), "x", "> 1x", Median(ratio) > 1) && met;
    }
    return met;
}

} // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("velmor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in.csv").string();
    const std::string out = (dir / "out.csv").string();
    MakeFile(in);
    std::printf("file: %d rows x %d fields, %.1f MB; medians of %d rounds\n", kRows, kCols,
                std::filesystem::file_size(in) / 1e6, kRounds);

    const std::string readerScript = ReaderScript(in);
    const std::string writerScript = "python3 -c 'import csv,sys,time\n"
                                     "rows=list(csv.reader(open(sys.argv[1],newline=\"\")))\n"
                                     "t=time.perf_counter()\n"
                                     "f=open(sys.argv[2],\"w\",newline=\"\")\n"
                                     "csv.writer(f).writerows(rows); f.close()\n"
                                     "print(time.perf_counter()-t)' '" +
                                     in + "' '" + out + ".py'";
    std::vector<double> load, save, saveTyped, wc, pyReader, pyWriter;
    std::vector<double> loadRatio, saveRatio, wcRatio;
    for (int round = 0; round < kRounds; ++round) {
        const Times ours = LoadAndSave(in, out);
        if (round == 0 && std::system(("cmp -s '" + in + "' '" + out + "'").c_str()) != 0)
            throw std::runtime_error("saved file differs from the loaded one");
        // Process start-up is timed too, so an empty command's time is taken off.
        const double lines = std::max(1e-6, Wall("wc -l < '" + in + "' >/dev/null") - Wall("true"));
        const double reader = Command(readerScript);
        const double writer = Command(writerScript);
        load.push_back(ours.load);
        save.push_back(ours.save);
        wc.push_back(lines);
        pyReader.push_back(reader);
        pyWriter.push_back(writer);
        loadRatio.push_back(reader / ours.load);
        saveRatio.push_back(writer / ours.save);
        wcRatio.push_back(ours.load / lines);
    }

    // In rounds of their own: the typed sheet's many small blocks, freed just before a load,
    // would slow that load down and make it look slower than it is.
    for (int round = 0; round < kRounds; ++round) {
        saveTyped.push_back(SaveTyped(in, out + ".typed"));
        if (round == 0 && std::system(("cmp -s '" + in + "' '" + out + ".typed'").c_str()) != 0)
            throw std::runtime_error("saved file differs from the loaded one");
    }
    const double typedRatio = Median(pyWriter) / Median(saveTyped);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("LoadSheet            %8.1f ms\n", Median(load) * 1e3);
    std::printf("SaveSheet            %8.1f ms\n", Median(save) * 1e3);
    std::printf("SaveSheet, typed     %8.1f ms (%.1fx csv.writer; no goal)\n", Median(saveTyped) * 1e3,
                typedRatio);
    std::printf("wc -l                %8.1f ms\n", Median(wc) * 1e3);
    std::printf("python csv.reader    %8.1f ms\n", Median(pyReader) * 1e3);
    std::printf("python csv.writer    %8.1f ms\n", Median(pyWriter) * 1e3);
    std::printf("load vs wc -l        %8.1f x slower (distance to the limit)\n", Median(wcRatio));
    bool met = Verdict("load:", Median(loadRatio), "x csv.reader", "10x", Median(loadRatio) >= 10);
    met = Verdict("save:", Median(saveRatio), "x csv.writer", "10x", Median(saveRatio) >= 10) && met;
    const double peak = usage.ru_maxrss / 1024.0;
    met = Verdict("memory:", peak, " MB at peak", "under 64 MB", peak < 64) && met;
    met = LoadShapes((dir / "shape.csv").string()) && met;
    std::filesystem::remove_all(dir);
    return met ? 0 : 1;
}
