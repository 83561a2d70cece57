// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <sys/types.h>

struct xcb_connection_t;

// Watches an X display for the first pixels a given process draws into one of its top-level
// windows. It asks the server itself (DAMAGE extension) rather than the program, so both
// programs compared are timed by the same outside observer and neither needs changing.
//
// Every new top-level window gets a damage object as soon as it is created; a window counts
// once it is mapped and its _NET_WM_PID names the process; the first damage report on such a
// window is the first paint. Qt creates its windows without a background, so mapping alone
// draws nothing and the report means the program's own pixels arrived.
class FirstPaintWatch
{
  public:
    using Clock = std::chrono::steady_clock;

    struct Seen
    {
        Clock::time_point mapped;
        Clock::time_point painted;
    };

    // Connects to the display (":7"); check isConnected().
    explicit FirstPaintWatch(const char* display);
    ~FirstPaintWatch();
    FirstPaintWatch(const FirstPaintWatch&) = delete;
    FirstPaintWatch& operator=(const FirstPaintWatch&) = delete;

    bool isConnected() const { return connection_ != nullptr; }

    // Waits until process `pid` paints a top-level window, it exits (`exited` is asked
    // between events), or the deadline passes.
    template <typename Exited>
    std::optional<Seen> waitForPaint(pid_t pid, Clock::time_point deadline, Exited exited)
    {
        startWatching(pid);
        while (Clock::now() < deadline) {
            if (const auto seen = handleEvents())
                return seen;
            if (exited())
                return handleEvents(); // its last pixels may still be queued
            waitForEvents(deadline);
        }
        return std::nullopt;
    }

  private:
    void startWatching(pid_t pid);
    std::optional<Seen> handleEvents();
    void waitForEvents(Clock::time_point deadline);
    void createDamage(unsigned window);
    pid_t windowPid(unsigned window);

    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    unsigned pidAtom_ = 0;
    unsigned char damageEvent_ = 0;
    pid_t pid_ = 0;
    unsigned window_ = 0; // the watched process's mapped window, once seen
    Clock::time_point mapped_;
};
