#include "toolkit/WindowWake.h"

#include "platform/FileHandle.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace velmor {

// An eventfd that the window's event loop watches: a write wakes it, a read takes every wake
// so far.
struct WindowWake::Impl {
    FileHandle wake;
    std::unique_ptr<QSocketNotifier> notifier; // declared after wake: gone before its descriptor
};

WindowWake::WindowWake(QObject *receiver, std::function<void()> onWake) : impl_(std::make_unique<Impl>()) {
    impl_->wake = FileHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl_->wake.IsOpen())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->wake.Get(), QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, receiver,
                     [fd = impl_->wake.Get(), onWake = std::move(onWake)] {
                         std::uint64_t count;
                         [[maybe_unused]] auto n = ::read(fd, &count, sizeof count);
                         onWake();
                     });
}

WindowWake::~WindowWake() = default;

void WindowWake::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(impl_->wake.Get(), &one, sizeof one);
}

} // namespace velmor
