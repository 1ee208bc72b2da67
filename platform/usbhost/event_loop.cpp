#include "platform/usbhost/event_loop.h"

#include <libusb.h>

#include <chrono>
#include <future>
#include <memory>

#include "platform/sync/thread_priority.h"

namespace usbhost {

EventLoop::EventLoop() {
    const int result = libusb_init(&context_);
    if (result != LIBUSB_SUCCESS) {
        context_ = nullptr;
        problem_ = std::string("USB cannot be used: ") +
                   libusb_strerror(static_cast<libusb_error>(result)) + ".";
        return;
    }
    thread_ = std::thread([this] { run(); });
}

EventLoop::~EventLoop() {
    if (context_ == nullptr) {
        return;
    }
    stopping_ = true;
    libusb_interrupt_event_handler(context_);
    thread_.join();
    libusb_exit(context_);
}

void EventLoop::run() {
    // The bus is hardware: a busy host must not hold its completions back,
    // or the board's controller waits with a full queue.
    priority::RaiseCurrentThread(priority::ThreadRank::Hardware);
    while (!stopping_) {
        // Bounded, so that a stop is seen even if the interrupt is missed.
        timeval limit{0, 100000};
        libusb_handle_events_timeout_completed(context_, &limit, nullptr);
        run_deferred();
    }
}

void EventLoop::run_deferred() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard guard(deferred_lock_);
        work.swap(deferred_);
    }
    for (auto& job : work) {
        job();
    }
}

void EventLoop::defer(std::function<void()> work) {
    {
        std::lock_guard guard(deferred_lock_);
        deferred_.push_back(std::move(work));
    }
    libusb_interrupt_event_handler(context_);
}

void EventLoop::flush(int limit_ms) {
    if (context_ == nullptr || on_event_thread()) {
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    defer([done] { done->set_value(); });
    ran.wait_for(std::chrono::milliseconds(limit_ms));
}

bool EventLoop::on_event_thread() const {
    return std::this_thread::get_id() == thread_.get_id();
}

} // namespace usbhost
