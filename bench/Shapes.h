#pragma once

// The shapes of sheet file that stress the sheet's storage each in its own way, shared by the
// benchmarks of load time and load memory.
#include "platform/FileHandle.h"
#include "sheet/SheetFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

struct Shape {
    const char *name;
    std::function<void(std::string &)> piece; // appends the next piece of the file
};

inline std::vector<Shape> FileShapes() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-";
    auto rng = std::make_shared<std::mt19937>(42);
    auto field = std::make_shared<int>(0);
    return {
        {"CR LF lines", [](std::string &s) { s += "\r\n"; }},
        {"LF lines", [](std::string &s) { s += '\n'; }},
        {"a CR LF lines", [](std::string &s) { s += "a\r\n"; }},
        // Megabytes of commas make one row of that many million empty fields.
        {"one line of commas", [](std::string &s) { s.append(4096, ','); }},
        {"one line of a,a,a",
         [](std::string &s) {
             for (int k = 0; k < 2048; ++k)
                 s += "a,";
         }},
        {"ordinary cells",
         [rng, field](std::string &s) {
             const std::size_t n = 1 + (*rng)() % 12;
             for (std::size_t k = 0; k < n; ++k)
                 s += alphabet[(*rng)() % (sizeof alphabet - 1)];
             s += ++*field % 1000 ? "," : "\r\n";
         }},
    };
}

// Writes bytes bytes of the shape to path, cut at exactly that size.
inline void MakeShapeFile(const std::string &path, std::size_t bytes, const Shape &shape) {
    velmor::FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.IsOpen()) {
        std::perror(path.c_str());
        std::exit(2);
    }
    velmor::SheetWriter out(file.Get());
    std::string piece;
    std::size_t written = 0;
    while (written < bytes) {
        piece.clear();
        shape.piece(piece);
        piece.resize(std::min(piece.size(), bytes - written));
        out.Write(piece);
        written += piece.size();
    }
    out.Flush();
}
