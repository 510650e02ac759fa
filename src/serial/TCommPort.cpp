#include "serial/TCommPort.h"

#include "serial/DeviceLine.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace velmor {

namespace {

constexpr QueueSizes kQueueSizes{.In = 32768, .Out = 9216};

constexpr std::uint32_t Ms(std::chrono::milliseconds time) {
    return static_cast<std::uint32_t>(time.count());
}

constexpr CommTimeouts kTimeouts{
    .ReadIntervalTimeout = Ms(kByteGapTimeout),
    .ReadTotalTimeoutMultiplier = Ms(kTransferTimeoutPerByte),
    .ReadTotalTimeoutConstant = Ms(kTransferTimeoutConstant),
    .WriteTotalTimeoutMultiplier = Ms(kTransferTimeoutPerByte),
    .WriteTotalTimeoutConstant = Ms(kTransferTimeoutConstant),
};

} // namespace

TCommPort::TCommPort() : TCommPort(SystemCommLayer()) {}

TCommPort::TCommPort(CommLayer &layer) : layer_(&layer) {}

TCommPort::~TCommPort() {
    try {
        Close();
    } catch (const ECommError &) {
        // Nobody is left to tell; the layer has let go of the descriptor anyway.
    }
}

void TCommPort::SetPortName(const std::string &name) {
    RequireClosed();
    portName_ = name;
}

void TCommPort::Open() {
    if (open_)
        return;
    const LineSettings wanted = settings_;
    CommHandle handle;
    openedAt_ = std::chrono::steady_clock::now();
    if (int error = layer_->Open(portName_, handle))
        throw ECommError(CommErrorCode::OpenFailed, error);
    auto fail = [&](CommErrorCode code, int error) {
        layer_->Close(handle);
        throw ECommError(code, error);
    };
    if (int error = layer_->GetState(handle, settings_))
        fail(CommErrorCode::GetStateFailed, error);
    settings_.BaudRate = wanted.BaudRate;
    settings_.ByteSize = wanted.ByteSize;
    settings_.Parity = wanted.Parity;
    settings_.StopBits = wanted.StopBits;
    settings_.DtrOff = true;
    // Queues first: Windows drivers may set their line anew when asked for other queues.
    if (int error = layer_->SetQueueSizes(handle, kQueueSizes))
        fail(CommErrorCode::QueueSizeFailed, error);
    if (int error = layer_->SetState(handle, settings_))
        fail(CommErrorCode::SetStateFailed, error);
    if (int error = layer_->SetTimeouts(handle, kTimeouts))
        fail(CommErrorCode::TimeoutsFailed, error);
    handle_ = handle;
    open_ = true;
}

void TCommPort::Close() {
    if (!open_)
        return;
    if (int error = layer_->Close(handle_))
        throw ECommError(CommErrorCode::CloseFailed, error);
    open_ = false;
}

void TCommPort::Close(CloseReason why) {
    if (open_)
        layer_->Closing(handle_, why);
    Close();
}

LineErrorCounts TCommPort::LineErrors() {
    RequireOpen();
    LineErrorCounts counts;
    if (layer_->GetLineErrors(handle_, counts) != 0)
        return {};
    return counts;
}

void TCommPort::PurgeInput() {
    RequireOpen();
    if (int error = layer_->PurgeInput(handle_))
        throw ECommError(CommErrorCode::ReadFailed, error);
}

template <class Field>
void TCommPort::ChangeSetting(Field LineSettings::*field, Field value, CommErrorCode code) {
    const Field old = std::exchange(settings_.*field, value);
    if (!open_)
        return;
    if (int error = layer_->SetState(handle_, settings_)) {
        settings_.*field = old;
        throw ECommError(code, error);
    }
}

void TCommPort::SetBaud(std::uint32_t baud) {
    ChangeSetting(&LineSettings::BaudRate, baud, CommErrorCode::BaudRejected);
}

void TCommPort::SetDataBits(std::uint8_t bits) {
    ChangeSetting(&LineSettings::ByteSize, bits, CommErrorCode::DataBitsRejected);
}

void TCommPort::SetParity(std::uint8_t parity) {
    ChangeSetting(&LineSettings::Parity, parity, CommErrorCode::ParityRejected);
}

void TCommPort::SetStopBits(std::uint8_t stopBits) {
    ChangeSetting(&LineSettings::StopBits, stopBits, CommErrorCode::StopBitsRejected);
}

int TCommPort::Send(const char *text) {
    Send(std::string_view(text));
    return 1;
}

void TCommPort::Send(std::string_view bytes) {
    RequireOpen();
    const CommTransfer written = layer_->Write(handle_, bytes.data(), bytes.size());
    if (written.error)
        throw ECommError(CommErrorCode::WriteFailed, written.error);
    // A line without flow control always drains, so bytes left over mean that nobody takes them:
    // a transfer that went on would report as sent what never left.
    if (written.count < bytes.size())
        throw ECommError(CommErrorCode::WriteFailed, ETIMEDOUT);
}

std::size_t TCommPort::Receive(char *buffer, std::size_t n) {
    RequireOpen();
    const CommTransfer read = layer_->Read(handle_, buffer, n);
    if (read.error)
        throw ECommError(CommErrorCode::ReadFailed, read.error);
    if (read.count < n)
        buffer[read.count] = '\0';
    return read.count;
}

std::size_t TCommPort::Receive(char *buffer, std::size_t n, std::chrono::milliseconds within) {
    RequireOpen();
    CommTimeouts first = kTimeouts;
    first.ReadTotalTimeoutMultiplier = 0;
    first.ReadTotalTimeoutConstant = Ms(std::max(within, std::chrono::milliseconds(1)));
    if (int error = layer_->SetTimeouts(handle_, first))
        throw ECommError(CommErrorCode::TimeoutsFailed, error);
    std::size_t got = 0;
    try {
        got = Receive(buffer, n);
    } catch (const ECommError &) {
        layer_->SetTimeouts(handle_, kTimeouts);
        throw;
    }
    if (int error = layer_->SetTimeouts(handle_, kTimeouts))
        throw ECommError(CommErrorCode::TimeoutsFailed, error);
    return got;
}

void TCommPort::RequireOpen() {
    if (!open_)
        throw ECommError(CommErrorCode::NotOpen, 0);
}

void TCommPort::RequireClosed() {
    if (open_)
        throw ECommError(CommErrorCode::RenameWhileOpen, 0);
}

void TCommPort::OpenDevice(const std::string &devicePath) {
    SetPortName(devicePath);
    Open();
    SetDeviceLine();
}

void TCommPort::SetDeviceLine() {
    // Open has held DTR off already.
    SetStopBits(kDeviceLine.StopBits);
    SetBaud(kDeviceLine.BaudRate);
    SetDataBits(kDeviceLine.ByteSize);
    SetParity(kDeviceLine.Parity);
}

} // namespace velmor
