#include "transfer/Stream.h"

#include "serial/TCommPort.h"

#include <cctype>
#include <climits>

namespace velmor {

std::string ShownItem(std::string_view text) {
    // Enough to tell what came; a longer item says how long it was.
    constexpr std::size_t kShown = 32;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown = "'";
    for (const char ch : text.substr(0, kShown)) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\\')
            shown += "\\\\";
        else if (byte >= 0x20 && byte < 0x7f)
            shown += ch;
        else
            shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xf];
    }
    if (text.size() > kShown)
        return shown + "...' (" + std::to_string(text.size()) + " bytes)";
    return shown + "'";
}

int StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        throw StreamError(ShownItem(text) + " is not a valid integer value");
    long long value = 0;
    for (; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(ch))
            throw StreamError(ShownItem(text) + " is not a valid integer value");
        value = value * 10 + (ch - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            throw StreamError(ShownItem(text) + " is out of range");
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        throw StreamError(ShownItem(text) + " is out of range");
    return static_cast<int>(value);
}

void PortLine::Send(std::string_view bytes) {
    port_.Send(bytes);
}

std::size_t PortLine::Receive(char *buffer, std::size_t n) {
    return port_.Receive(buffer, n);
}

void ItemWriter::SendItem(std::string_view text) {
    if (!text.empty())
        line_.Send(text);
    line_.Send(",");
}

std::size_t ItemReader::Discard() {
    char buffer[kDiscardBytes + 1];
    return line_.Receive(buffer, kDiscardBytes);
}

std::string ItemReader::ReadItem() {
    std::string text;
    for (;;) {
        if (next_ == end_) {
            next_ = 0;
            end_ = line_.Receive(buffer_, kItemBuffer);
            if (end_ == 0) {
                if (cancelled_ && cancelled_())
                    throw TransferCancelled();
                continue;
            }
        }
        const std::string_view arrived(buffer_ + next_, end_ - next_);
        const std::size_t comma = arrived.find(',');
        const std::string_view part = arrived.substr(0, comma);
        if (text.size() + part.size() > kMostFieldBytes)
            throw StreamError("an item holds more than " + std::to_string(kMostFieldBytes) +
                              " bytes, beginning " + ShownItem((text + std::string(part)).substr(0, 16)));
        text.append(part);
        if (comma == std::string_view::npos) {
            next_ = end_;
            continue;
        }
        next_ += comma + 1;
        return text;
    }
}

int CheckedCount(int count) {
    if (count > kMaxCount)
        throw StreamError("the device announced " + std::to_string(count) + " rows or columns");
    return count;
}

int ItemReader::ReadCount() {
    return CheckedCount(StrToInt(ReadItem()));
}

} // namespace velmor
