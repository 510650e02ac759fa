#include "TThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velmor {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::weak_ptr<TThread>> running;
    // Workers that do not free themselves stay here until the program ends.
    std::vector<std::shared_ptr<TThread>> kept;
};

Registry &Workers() {
    static Registry *registry = new Registry; // outlives every worker, even at exit
    return *registry;
}

} // namespace

void TThread::Start() {
    auto self = shared_from_this();
    {
        std::lock_guard lock(Workers().mutex);
        Workers().running.push_back(self);
    }
    std::thread([self]() mutable {
        try {
            self->Execute();
        } catch (...) {
            // A worker catches its own failures; one that escapes must not end the program.
        }
        Registry &workers = Workers();
        {
            std::lock_guard lock(workers.mutex);
            std::erase_if(workers.running, [&](const std::weak_ptr<TThread> &w) {
                auto p = w.lock();
                return !p || p == self;
            });
            if (!self->FreeOnTerminate)
                workers.kept.push_back(self);
        }
        self.reset();
        workers.ended.notify_all();
    }).detach();
}

void TThread::TerminateAll() {
    std::lock_guard lock(Workers().mutex);
    for (auto &w : Workers().running)
        if (auto p = w.lock())
            p->Terminate();
}

int TThread::Running() {
    std::lock_guard lock(Workers().mutex);
    return static_cast<int>(Workers().running.size());
}

bool TThread::WaitForAll(std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout.count());
    while (Running() > 0) {
        if (deadline.hasExpired())
            return false;
        if (QCoreApplication::instance() && QThread::currentThread() == qApp->thread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents returns at once when nothing is queued; wait briefly for a worker.
            std::unique_lock lock(Workers().mutex);
            Workers().ended.wait_for(lock, std::chrono::milliseconds(5));
        } else {
            std::unique_lock lock(Workers().mutex);
            Workers().ended.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    return true;
}

void TThread::Synchronize(const std::function<void()> &action) {
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking call from the window's thread onto itself would never return.
    if (!app || QThread::currentThread() == app->thread()) {
        action();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                action();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velmor
