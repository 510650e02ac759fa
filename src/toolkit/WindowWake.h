#pragma once

#include <functional>
#include <memory>

class QObject;

namespace velmor {

// Runs a callback on the window's thread soon after any thread asks for it. Wakes that come
// before the callback runs may fold into one run, so the callback takes all that is waiting.
class WindowWake {
public:
    // Made on the window's thread; onWake runs there, and never after receiver is gone.
    WindowWake(QObject *receiver, std::function<void()> onWake);
    ~WindowWake();
    WindowWake(const WindowWake &) = delete;
    WindowWake &operator=(const WindowWake &) = delete;

    // From any thread.
    void Wake();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmor
