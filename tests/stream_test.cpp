#include "transfer/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <vector>

using namespace velmor;

namespace {

// A line whose incoming bytes are scripted, at most `most` of them a read; a read of the empty
// script brings nothing.
class ScriptedLine : public Line {
public:
    explicit ScriptedLine(std::string incoming = {}, std::size_t most = SIZE_MAX)
        : incoming_(std::move(incoming)), most_(most) {}
    void Send(std::string_view bytes) override { sent.emplace_back(bytes); }
    std::size_t Receive(char *buffer, std::size_t n) override {
        ++reads;
        const std::size_t k = std::min({n, most_, incoming_.size() - pos_});
        incoming_.copy(buffer, k, pos_);
        pos_ += k;
        if (k < n)
            buffer[k] = '\0';
        return k;
    }
    std::vector<std::string> sent;
    int reads = 0;

private:
    std::string incoming_;
    std::size_t most_;
    std::size_t pos_ = 0;
};

} // namespace

TEST(StrToInt, AcceptsBlanksSignAndDigitsWithin32Bits) {
    struct Case {
        const char *text;
        int value;
    } good[] = {{"0", 0},
                {"5", 5},
                {"  42", 42},
                {"+7", 7},
                {"-3", -3},
                {"007", 7},
                {"2147483647", INT_MAX},
                {"-2147483648", INT_MIN}};
    for (const auto &tc : good)
        EXPECT_EQ(StrToInt(tc.text), tc.value) << tc.text;
    const char *bad[] = {"",      " ",    "-",    "+",          "x",           "3x",
                         "3 ",    "1.5",  "0x10", "2147483648", "-2147483649", "99999999999999999999",
                         "\r\n5", "5\r\n"};
    for (const char *text : bad)
        EXPECT_THROW(StrToInt(text), StreamError) << '"' << text << '"';
}

TEST(ItemWriter, SendsTextAndCommaApartAndNothingForAnEmptyText) {
    ScriptedLine line;
    ItemWriter writer(line);
    writer.SendCount(5);
    writer.SendItem("");
    writer.SendItem("a b\r\n");
    EXPECT_EQ(line.sent, (std::vector<std::string>{"5", ",", ",", "a b\r\n", ","}));
}

TEST(ItemReader, ReadsItemsUnchanged) {
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> items;
    } cases[] = {
        {"the overview's sheet", "3,2,a,b,c,d,e,f,", {"3", "2", "a", "b", "c", "d", "e", "f"}},
        {"empty items", ",,x,", {"", "", "x"}},
        {"line ends and blanks stay", " \r\n,\n,\r,", {" \r\n", "\n", "\r"}},
        {"every other byte stays", std::string("\0\xff\x7f,", 4), {std::string("\0\xff\x7f", 3)}},
        {"99 bytes fit", std::string(99, 'n') + ",", {std::string(99, 'n')}},
    };
    // Whether the bytes come one a read, a few, or all at once, items are split at their commas.
    for (const std::size_t most : {std::size_t{1}, std::size_t{3}, SIZE_MAX})
        for (const auto &tc : cases) {
            ScriptedLine line(tc.bytes, most);
            ItemReader reader(line);
            for (const auto &item : tc.items)
                EXPECT_EQ(reader.ReadItem(), item) << tc.what << ", " << most << " bytes a read";
        }
}

TEST(ItemReader, TakesWhatEachReadBringsNotAByteAtATime) {
    ScriptedLine line("3,2,a,b,c,d,e,f,");
    ItemReader reader(line);
    EXPECT_EQ(reader.ReadCount(), 3);
    EXPECT_EQ(reader.ReadCount(), 2);
    for (const char *cell : {"a", "b", "c", "d", "e", "f"})
        EXPECT_EQ(reader.ReadItem(), cell);
    EXPECT_EQ(line.reads, 1);
}

TEST(ItemReader, RefusesBadItemsAndCounts) {
    // The hundredth byte is refused whether it comes in the same read as the rest or later.
    for (const std::size_t most : {std::size_t{7}, std::size_t{99}, SIZE_MAX}) {
        ScriptedLine line(std::string(100, 'n') + ",", most);
        ItemReader reader(line);
        EXPECT_THROW(reader.ReadItem(), StreamError) << most << " bytes a read";
    }
    struct Case {
        const char *bytes;
        bool ok;
        int value;
    } counts[] = {{"65535,", true, 65535}, {"0,", true, 0},    {"-4,", true, -4}, {" 12,", true, 12},
                  {"65536,", false, 0},    {"abc,", false, 0}, {",", false, 0},   {"1e3,", false, 0}};
    for (const auto &tc : counts) {
        ScriptedLine line(tc.bytes);
        ItemReader reader(line);
        if (tc.ok)
            EXPECT_EQ(reader.ReadCount(), tc.value) << tc.bytes;
        else
            EXPECT_THROW(reader.ReadCount(), StreamError) << tc.bytes;
    }
}

TEST(ItemReader, RepeatsEmptyReadsUntilCancelled) {
    ScriptedLine line("ab");
    int asked = 0;
    ItemReader reader(line, [&] { return ++asked == 3; });
    EXPECT_THROW(reader.ReadItem(), TransferCancelled);
    EXPECT_EQ(line.reads, 4); // both bytes, then three empty reads
}

TEST(ItemReader, DiscardTakesOneReadOfUpToHundredBytes) {
    ScriptedLine line(std::string(150, 'g') + ",1,");
    ItemReader reader(line);
    EXPECT_EQ(reader.Discard(), 100u);
    EXPECT_EQ(line.reads, 1);
    EXPECT_EQ(reader.ReadItem(), std::string(50, 'g'));
    EXPECT_EQ(reader.ReadCount(), 1);
}

namespace {

// What a terminal or a message box would act on: control bytes, DEL, and bytes past ASCII.
bool AllPrintable(const std::string &text) {
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; });
}

std::string RefusalOf(const std::string &item) {
    try {
        ScriptedLine line(item + ",");
        ItemReader reader(line);
        reader.ReadCount();
    } catch (const StreamError &e) {
        return e.what();
    }
    return "no refusal";
}

} // namespace

// The device's bytes reach the terminal and the message box inside these messages.
TEST(ItemReader, ABadCountIsShownEscapedOnOneLineAndCutWhenLong) {
    const struct {
        const char *what;
        std::string item;
        std::string shown;
    } cases[] = {
        {"a window title and colours", "\x1b]0;owned\x07\x1b[31m", "'\\x1b]0;owned\\x07\\x1b[31m'"},
        {"line ends", "1\r\n2", "'1\\x0d\\x0a2'"},
        {"a NUL and bytes past ASCII", std::string("5\0\xff", 3), "'5\\x00\\xff'"},
        {"a backslash stays readable", "\\x41", "'\\\\x41'"},
        {"long", std::string(90, '9') + "\x1b[2J", "'" + std::string(32, '9') + "...' (94 bytes)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = RefusalOf(c.item);
        EXPECT_NE(message.find(c.shown), std::string::npos) << message;
        EXPECT_TRUE(AllPrintable(message)) << message;
    }
    ScriptedLine line(std::string(120, '\x1b') + ",");
    ItemReader reader(line);
    try {
        reader.ReadItem();
        ADD_FAILURE() << "an item of 120 bytes was taken";
    } catch (const StreamError &e) {
        EXPECT_TRUE(AllPrintable(e.what())) << e.what();
        EXPECT_LT(std::string(e.what()).size(), 200u) << e.what();
    }
}
