#include "toolkit/TThread.h"

#include "toolkit/WindowWake.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace velmor {

// Carries workers' calls to the window's thread. A WindowWake wakes the window's event loop and
// the calls themselves pass under a std::mutex, so that the hand-over is plain to the thread
// sanitizer too (Qt's own locks are invisible to it when Qt is not built with it).
class WindowCalls : public QObject {
public:
    explicit WindowCalls(QObject *application)
        : QObject(application), wake_(this, [this] { Drain(); }), windowThread_(std::this_thread::get_id()) {}

    bool OnWindowThread() const { return std::this_thread::get_id() == windowThread_; }

    // On a worker's thread: runs the action on the window's thread and waits for it.
    void Run(const std::function<void()> &action) {
        Call call{&action, {}, {}, false};
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&call);
        }
        wake_.Wake();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return call.done; });
        if (call.failure)
            std::rethrow_exception(call.failure);
    }

    // On any thread: runs the action on the window's thread later, in turn with the waited-for
    // ones. Through this object's own lock, so that the sanitizer sees the hand-over, which it
    // cannot see in Qt's event queue.
    void Queue(std::function<void()> action) {
        auto *call = new Call{nullptr, std::move(action), {}, false};
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(call);
        }
        wake_.Wake();
    }

    ~WindowCalls() override {
        for (Call *call : queue_)
            if (!call->action)
                delete call;
    }

private:
    // A waited-for call points at its action and lives on its worker's stack; a queued one owns
    // its action and is freed here once run.
    struct Call {
        const std::function<void()> *action;
        std::function<void()> owned;
        std::exception_ptr failure;
        bool done;
    };

    // Runs the calls that were there when it began; one queued meanwhile waits for the next turn
    // of the event loop (its wake is pending), so that a worker that queues without a pause cannot
    // keep the window from painting and taking input.
    void Drain() {
        std::size_t left;
        {
            std::lock_guard lock(mutex_);
            left = queue_.size();
        }
        for (; left > 0; --left) {
            Call *call;
            {
                // A modal box that an action shows runs the event loop, and Drain, within it.
                std::lock_guard lock(mutex_);
                if (queue_.empty())
                    return;
                call = queue_.front();
                queue_.pop_front();
            }
            if (!call->action) {
                const std::unique_ptr<Call> queued(call);
                try {
                    queued->owned();
                } catch (...) {
                    // Nobody waits for a queued action, so nobody is left to tell.
                }
                continue;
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

    WindowWake wake_;
    const std::thread::id windowThread_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Call *> queue_;
};

namespace {

// Every worker's thread, from its start until it is joined. The window's thread joins the
// threads that have ended whenever it starts a worker or waits for them all.
class Registry {
public:
    struct Entry {
        std::thread thread;
        bool ended = false;
    };

    // Joins the workers that have ended. The entry of the program stops the others before it
    // returns (and leaves without running destructors when one will not stop), so one that still
    // runs here is a fault: it would act on windows that are gone. Better a loud end than that.
    ~Registry() {
        JoinEnded();
        if (!entries.empty()) {
            std::fputs("velmor-spreadsheet: a worker thread still runs at the end of the program\n", stderr);
            std::abort();
        }
    }

    void JoinEnded() {
        std::list<Entry> ended;
        {
            std::lock_guard lock(mutex);
            for (auto it = entries.begin(); it != entries.end();) {
                const auto next = std::next(it);
                if (it->ended)
                    ended.splice(ended.end(), entries, it);
                it = next;
            }
        }
        // A worker may still be on its last steps after it marked itself ended; not under the lock.
        for (Entry &entry : ended)
            entry.thread.join();
    }

    std::mutex mutex;
    std::condition_variable endedNow;
    std::list<Entry> entries; // a list, so that each thread keeps its entry's place
    // Workers that do not free themselves stay here until the program ends.
    std::vector<std::shared_ptr<TThread>> kept;
};

Registry &Workers() {
    static Registry registry;
    return registry;
}

// Made on the window's thread, by the first worker started there, and owned by the application;
// a new application gets a new one.
WindowCalls &WindowCallsOfApplication() {
    static QPointer<WindowCalls> calls;
    if (!calls)
        calls = new WindowCalls(QCoreApplication::instance());
    return *calls;
}

} // namespace

void TThread::Start() {
    // Without the window's thread there is no one to carry Synchronize's actions: a worker
    // started elsewhere would act on the window from its own thread.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        throw std::logic_error(
            "a worker must be started on the window's thread, after the application exists");
    calls_ = &WindowCallsOfApplication();
    Registry &workers = Workers();
    workers.JoinEnded();
    std::lock_guard lock(workers.mutex);
    Registry::Entry &entry = workers.entries.emplace_back();
    try {
        entry.thread = std::thread(&TThread::ThreadMain, shared_from_this(), std::ref(entry.ended));
    } catch (...) {
        workers.entries.pop_back();
        throw;
    }
}

namespace {
thread_local WindowCalls *workerCalls = nullptr; // the window's, on a worker's thread
} // namespace

void TThread::Queue(std::function<void()> action) {
    if (!workerCalls)
        throw std::logic_error("Queue is for a worker's thread");
    workerCalls->Queue(std::move(action));
}

void TThread::ThreadMain(std::shared_ptr<TThread> self, bool &ended) {
    workerCalls = self->calls_;
    try {
        self->Execute();
    } catch (...) {
        // A worker catches its own failures; one that escapes must not end the program.
    }
    Registry &workers = Workers();
    {
        std::lock_guard lock(workers.mutex);
        ended = true;
        if (!self->FreeOnTerminate)
            workers.kept.push_back(self);
    }
    self.reset();
    workers.endedNow.notify_all();
}

int TThread::Running() {
    std::lock_guard lock(Workers().mutex);
    return static_cast<int>(std::count_if(Workers().entries.begin(), Workers().entries.end(),
                                          [](const Registry::Entry &entry) { return !entry.ended; }));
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
            Workers().endedNow.wait_for(lock, std::chrono::milliseconds(5));
        } else {
            std::unique_lock lock(Workers().mutex);
            Workers().endedNow.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    Workers().JoinEnded();
    return true;
}

void TThread::Synchronize(const std::function<void()> &action) {
    if (!calls_)
        throw std::logic_error("Synchronize is for a started worker");
    // A blocking call from the window's thread onto itself would never return.
    if (calls_->OnWindowThread()) {
        action();
        return;
    }
    calls_->Run(action);
}

} // namespace velmor
