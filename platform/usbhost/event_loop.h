// One libusb context and the one thread that handles its events: every
// asynchronous transfer of the real bus completes on that thread, as a
// host controller's interrupt would complete it. Work that must run there
// too (handing over a reply that arrived before it was asked for) is
// queued with defer().
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct libusb_context;

namespace usbhost {

class EventLoop {
  public:
    // Starts libusb and the event thread; check ok() (problem() says why not).
    EventLoop();
    // Stops the thread (work still queued is dropped) and ends libusb.
    // Devices opened on the context are closed first by their owners.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool ok() const { return context_ != nullptr; }
    const std::string& problem() const { return problem_; }
    libusb_context* context() const { return context_; }

    // Runs `work` on the event thread, soon.
    void defer(std::function<void()> work);
    // Returns once the work deferred before it has run (at most `limit_ms`);
    // at once on the event thread itself.
    void flush(int limit_ms = 2000);
    bool on_event_thread() const;

  private:
    void run();
    void run_deferred();

    libusb_context* context_ = nullptr;
    std::string problem_;
    std::atomic<bool> stopping_{false};
    std::mutex deferred_lock_;
    std::deque<std::function<void()>> deferred_;
    std::thread thread_;
};

} // namespace usbhost
