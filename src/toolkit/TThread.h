#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace velmor {

class WindowCalls;

// A worker thread in the manner of the component toolkit: created running, Execute on its own
// thread, Terminate for the window to ask it to stop, and Synchronize to act on the window. Owned
// by shared pointers: a worker that frees itself on termination stays alive for as long as
// someone still holds a reference, so a reference kept for Cancel is always safe to use.
// The threads themselves are joined by the window's thread once they have ended.
class TThread : public std::enable_shared_from_this<TThread> {
public:
    virtual ~TThread() = default;
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    // The stop request, as a token that the worker can hand to what it runs (StopToken).
    void Terminate() { stop_.request_stop(); }

    // Only on the window's thread, with the application made: a worker must have a window to
    // act on. Throws std::logic_error otherwise.
    template <class T, class... Args> static std::shared_ptr<T> Create(Args &&...args) {
        auto thread = std::make_shared<T>(std::forward<Args>(args)...);
        thread->Start();
        return thread;
    }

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

public:
    // On a worker's thread, from anything it calls: runs the action on the window's thread later,
    // without waiting for it. Throws std::logic_error on any other thread.
    static void Queue(std::function<void()> action);

protected:
    std::stop_token StopToken() const { return stop_.get_token(); }

    bool FreeOnTerminate = false;

private:
    void Start();
    static void ThreadMain(std::shared_ptr<TThread> self, bool &ended);

    std::stop_source stop_;
    WindowCalls *calls_ = nullptr; // the window's thread's, owned by the application
};

} // namespace velmor
