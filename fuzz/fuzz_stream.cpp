// The stream reader over a line in memory that hands over bytes a few at a time: the discard
// read, two counts and the items after them must come out as the bytes between the commas,
// and a count must parse as the plain rules for a whole number say.

#include "transfer/Stream.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Mismatch(const char *what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

class MemoryLine final : public velmor::Line {
public:
    MemoryLine(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
    void Send(std::string_view) override { Mismatch("the reader sent something"); }
    std::size_t Receive(char *buffer, std::size_t n) override {
        // Every other read of a line that has bytes left brings nothing, as a slow line would.
        quiet_ = !quiet_;
        if (quiet_ && chunk_ % 3 == 0)
            return 0;
        const std::size_t k = std::min({n, chunk_, bytes_.size() - pos_});
        std::memcpy(buffer, bytes_.data() + pos_, k);
        pos_ += k;
        return k;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }
    std::size_t Position() const { return pos_; }

private:
    std::string_view bytes_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
    bool quiet_ = false;
};

// Leading blanks, a sign, then decimal digits only, within 32 bits.
std::optional<int> WholeNumber(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
    if (text.size() > 10)
        return std::nullopt;
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

void CheckStrToInt(std::string_view text) {
    const auto expected = WholeNumber(text);
    try {
        if (velmor::StrToInt(text) != expected)
            Mismatch("StrToInt gave another number");
    } catch (const velmor::StreamError &) {
        if (expected)
            Mismatch("StrToInt refused a number");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    CheckStrToInt(bytes);

    MemoryLine line(bytes, 1 + data[0] % 128u);
    velmor::ItemReader reader(line, [&] { return line.AtEnd(); });
    std::size_t next = 0; // where the next item starts
    int counts = 0;
    try {
        reader.Discard();
        next = line.Position();
        for (;;) {
            const std::size_t comma = bytes.find(',', next);
            const std::string_view expected = bytes.substr(next, comma - next);
            if (counts < 2) {
                const auto number = WholeNumber(expected);
                const int count = reader.ReadCount();
                ++counts;
                if (!number || *number != count || count > velmor::kMaxCount)
                    Mismatch("a count was taken that the rules refuse");
            } else if (reader.ReadItem() != expected) {
                Mismatch("an item came out changed");
            }
            if (comma == std::string_view::npos || expected.size() > 99)
                Mismatch("an item without its comma or over 99 bytes was taken");
            next = comma + 1;
        }
    } catch (const velmor::TransferCancelled &) {
        if (bytes.find(',', next) != std::string_view::npos)
            Mismatch("the reader stopped before the last comma");
    } catch (const velmor::StreamError &) {
        const std::size_t comma = bytes.find(',', next);
        const std::string_view item = bytes.substr(next, comma - next);
        const auto number = WholeNumber(item);
        const bool refusable = item.size() > 99 || (counts < 2 && (!number || *number > velmor::kMaxCount));
        if (!refusable)
            Mismatch("the reader refused an item within the rules");
    }
    return 0;
}
