#include "TThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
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

// Carries workers' calls to the window's thread. An eventfd wakes the window's event loop and
// the calls themselves pass under a std::mutex, so that the hand-over is plain to the thread
// sanitizer too (Qt's own locks are invisible to it when Qt is not built with it).
class WindowCalls {
public:
    WindowCalls() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] { Drain(); });
    }

    // On a worker's thread: runs the action on the window's thread and waits for it.
    void Run(const std::function<void()> &action) {
        Call call{&action, {}, false};
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&call);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return call.done; });
        if (call.failure)
            std::rethrow_exception(call.failure);
    }

private:
    struct Call {
        const std::function<void()> *action;
        std::exception_ptr failure;
        bool done;
    };

    void Drain() {
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
        for (;;) {
            Call *call;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty())
                    return;
                call = queue_.front();
                queue_.pop_front();
            }
            try {
                (*call->action)();
            } catch (...) {
                call->failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                call->done = true;
            }
            done_.notify_all();
        }
    }

    int fd_;
    QSocketNotifier *notifier_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Call *> queue_;
};

// Made on the window's thread, by the first worker started there, and kept for the run.
WindowCalls *windowCalls = nullptr;

} // namespace

void TThread::Start() {
    if (!windowCalls && QCoreApplication::instance() && QThread::currentThread() == qApp->thread())
        windowCalls = new WindowCalls;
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
    if (!app || !windowCalls || QThread::currentThread() == app->thread()) {
        action();
        return;
    }
    windowCalls->Run(action);
}

} // namespace velmor
