#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace velmor {

class WindowCalls;

// A worker thread in the manner of the component toolkit: created running, Execute on its own
// thread, a Terminated flag that the window sets, and Synchronize to act on the window. Owned
// by shared pointers: a worker that frees itself on termination stays alive for as long as
// someone still holds a reference, so a reference kept for Cancel is always safe to use.
// The threads themselves are joined by the window's thread once they have ended.
class TThread : public std::enable_shared_from_this<TThread> {
public:
    virtual ~TThread() = default;
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // Only on the window's thread, with the application made: a worker must have a window to
    // act on. Throws std::logic_error otherwise.
    template <class T, class... Args> static std::shared_ptr<T> Create(Args &&...args) {
        auto thread = std::make_shared<T>(std::forward<Args>(args)...);
        thread->Start();
        return thread;
    }

    // Asks every running worker to stop.
    static void TerminateAll();
    // Serves the window's events until every worker has ended or the time is up; true if
    // they all ended. The window's thread must keep serving, or a worker waiting in
    // Synchronize would never end.
    static bool WaitForAll(std::chrono::milliseconds timeout);
    static int Running();

protected:
    TThread() = default;
    virtual void Execute() = 0;
    // Runs the action on the window's thread and waits for it; an exception it throws comes
    // back to the worker.
    void Synchronize(const std::function<void()> &action);

    bool FreeOnTerminate = false;

private:
    void Start();
    static void ThreadMain(std::shared_ptr<TThread> self, bool &ended);

    std::atomic<bool> terminated_{false};
    WindowCalls *calls_ = nullptr; // the window's thread's, owned by the application
};

} // namespace velmor
