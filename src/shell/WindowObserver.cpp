#include "shell/WindowObserver.h"

#include "toolkit/TThread.h"

#include <utility>

WindowObserver::WindowObserver(QWidget &window, bool keepTexts, Apply apply)
    : window_(&window), keepTexts_(keepTexts), apply_(std::move(apply)) {}

void WindowObserver::Deliver() {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(mutex_);
        events.swap(pending_);
        queued_ = false;
    }
    if (window_ && apply_ && !events.empty())
        apply_(events);
}

void WindowObserver::Detach() {
    apply_ = nullptr;
}

void WindowObserver::Cell(int col, int row, std::string_view text) {
    bool call;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty() || pending_.back().kind != WindowEvent::Cells)
            pending_.push_back({WindowEvent::Cells, 0, {}});
        pending_.back().cells.push_back({col, row, keepTexts_ ? std::string(text) : std::string()});
        call = NeedsCall();
    }
    if (call)
        QueueCall();
}

void WindowObserver::Add(WindowEvent::Kind kind, std::int64_t number) {
    bool call;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back({kind, number, {}});
        call = NeedsCall();
    }
    if (call)
        QueueCall();
}

bool WindowObserver::NeedsCall() {
    return !std::exchange(queued_, true);
}

void WindowObserver::QueueCall() {
    velmor::TThread::Queue([self = shared_from_this()] { self->Deliver(); });
}
