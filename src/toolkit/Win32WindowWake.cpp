#include "toolkit/WindowWake.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace velmor {

// A call queued on the receiver's event loop: Qt posts it safely from any thread and drops it
// when the receiver has gone.
struct WindowWake::Impl {
    QPointer<QObject> receiver;
    std::function<void()> onWake;
};

WindowWake::WindowWake(QObject *receiver, std::function<void()> onWake)
    : impl_(std::make_unique<Impl>(Impl{receiver, std::move(onWake)})) {}

WindowWake::~WindowWake() = default;

void WindowWake::Wake() {
    QMetaObject::invokeMethod(impl_->receiver.data(), impl_->onWake, Qt::QueuedConnection);
}

} // namespace velmor
