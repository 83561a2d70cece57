// SPDX-License-Identifier: MIT
// Prints how long the panel takes from process start to its first painted window, and its
// peak memory, next to a minimal Qt window of the same size started the same way.
//
// Method: both programs run on a private Xvfb, started here, so no window manager or
// compositor stands between them and the display. Each run starts the program with
// posix_spawn; the clock starts just before the spawn and stops when the X server reports
// the first pixels drawn into the program's top-level window (FirstPaintWatch, DAMAGE).
// Neither program is changed or told it is being timed. Peak memory is the child's maximum
// resident set (wait4's ru_maxrss), taken after the program is sent SIGTERM at its first
// paint, so it covers start-up only.
// One untimed run of each warms the file cache; the timed runs alternate the programs.
#include "first_paint_watch.h"
#include "support/pty_pair.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = FirstPaintWatch::Clock;

constexpr int kRuns = 10;
constexpr auto kRunTimeout = std::chrono::seconds(30);

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[(samples.size() - 1) / 2];
}

class Child
{
  public:
    // Starts argv[0] with `environment`, its output going to `logPath`.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& environment,
               const char* logPath)
    {
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        started_ = Clock::now();
        const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return error == 0;
    }

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }

    bool exited()
    {
        if (!reaped_ && wait4(pid_, &status_, WNOHANG, &usage_) == pid_)
            reaped_ = true;
        return reaped_;
    }

    // Ends the program if it still runs and returns its peak resident set in MiB.
    double stop()
    {
        if (!exited()) {
            kill(pid_, SIGTERM);
            while (wait4(pid_, &status_, 0, &usage_) < 0 && errno == EINTR) {
            }
            reaped_ = true;
        }
        return usage_.ru_maxrss / 1024.0;
    }

  private:
    pid_t pid_ = -1;
    Clock::time_point started_;
    bool reaped_ = false;
    int status_ = 0;
    rusage usage_{};
};

// A private X server; the display it chose is in display().
class XServer
{
  public:
    bool start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        // Only the write end goes to Xvfb, which names its display there.
        fcntl(fds[1], F_SETFD, 0);
        const std::string fd = std::to_string(fds[1]);
        const std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                               "0",    "1280x1024x24", "-nolisten", "tcp"};
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        const bool spawned = server_.start(args, environment, "/dev/null");
        close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        char c = 0;
        while (spawned && poll(&pfd, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        display_ = ":" + number;
        running_ = true;
        return true;
    }

    ~XServer()
    {
        if (running_)
            server_.stop();
    }

    const std::string& display() const { return display_; }

  private:
    Child server_;
    std::string display_;
    bool running_ = false;
};

struct Program
{
    const char* label;
    std::vector<std::string> args;
    std::vector<double> startupMs;
    std::vector<double> mappedMs;
    std::vector<double> peakMiB;
    int failures = 0;
};

std::optional<std::string> runOnce(Program& program, FirstPaintWatch& watch,
                                   const std::vector<std::string>& environment, bool record)
{
    PtyPair board; // a fresh device for every panel run; the minimal window ignores it
    std::vector<std::string> args = program.args;
    for (std::string& arg : args) {
        if (arg == "@DEVICE@")
            arg = board.devicePath().toStdString();
    }
    const char* log = "/tmp/bench_startup_child.log";
    Child child;
    if (!child.start(args, environment, log))
        return "cannot start " + args[0];
    const auto seen = watch.waitForPaint(child.pid(), child.started() + kRunTimeout,
                                         [&] { return child.exited(); });
    const double peak = child.stop();
    if (!seen) {
        std::string output;
        if (FILE* f = std::fopen(log, "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, f))
                output += line;
            std::fclose(f);
        }
        return std::string(program.label) + " showed no painted window; its output:\n" + output;
    }
    if (record) {
        program.startupMs.push_back(msBetween(child.started(), seen->painted));
        program.mappedMs.push_back(msBetween(child.started(), seen->mapped));
        program.peakMiB.push_back(peak);
    }
    return std::nullopt;
}

} // namespace

int main()
{
    XServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_startup: cannot start Xvfb. The first painted window can only "
                             "be observed on an X display; install the xvfb package.\n");
        return 1;
    }
    FirstPaintWatch watch(server.display().c_str());
    if (!watch.isConnected()) {
        std::fprintf(stderr, "bench_startup: cannot watch display %s (no DAMAGE extension?)\n",
                     server.display().c_str());
        return 1;
    }

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view e(*entry);
        if (!e.starts_with("DISPLAY=") && !e.starts_with("QT_QPA_PLATFORM=") &&
            !e.starts_with("WAYLAND_DISPLAY="))
            environment.emplace_back(e);
    }
    environment.push_back("DISPLAY=" + server.display());
    environment.push_back("QT_QPA_PLATFORM=xcb");

    Program panel{"relay-panel", {RELAY_PANEL_PATH, "--port", "@DEVICE@"}, {}, {}, {}, 0};
    Program minimal{"minimal window", {MINIMAL_WINDOW_PATH}, {}, {}, {}, 0};
    // Not a goal, an attribution: how much of the gap is simply drawing text at all.
    Program minimalText{"minimal + text", {MINIMAL_WINDOW_PATH, "--with-text"}, {}, {}, {}, 0};

    for (Program* program : {&panel, &minimal, &minimalText}) {
        if (const auto failure = runOnce(*program, watch, environment, false)) {
            std::fprintf(stderr, "bench_startup: %s\n", failure->c_str());
            return 1;
        }
    }
    for (int run = 0; run < kRuns; ++run) {
        for (Program* program : {&panel, &minimal, &minimalText}) {
            if (const auto failure = runOnce(*program, watch, environment, true)) {
                std::fprintf(stderr, "bench_startup: %s\n", failure->c_str());
                ++program->failures;
            }
        }
    }

    std::printf("start-up on a private Xvfb (%s), %d runs each after one warm-up run:\n",
                server.display().c_str(), kRuns);
    std::printf("%-16s %18s %14s %16s\n", "", "first paint ms", "(mapped ms)", "peak RSS MiB");
    for (const Program* program : {&panel, &minimal, &minimalText}) {
        std::printf("%-16s %18.1f %14.1f %16.1f", program->label, median(program->startupMs),
                    median(program->mappedMs), median(program->peakMiB));
        if (program->failures)
            std::printf("  (%d runs failed)", program->failures);
        std::printf("\n");
    }
    const double timeRatio = median(panel.startupMs) / median(minimal.startupMs);
    const double memoryRatio = median(panel.peakMiB) / median(minimal.peakMiB);
    std::printf("panel / minimal: start-up %.2fx, peak memory %.2fx (goal: within 1.2x)\n",
                timeRatio, memoryRatio);
    std::printf("panel / minimal + text: start-up %.2fx, peak memory %.2fx\n",
                median(panel.startupMs) / median(minimalText.startupMs),
                median(panel.peakMiB) / median(minimalText.peakMiB));
    std::printf("figures are medians; first paint = the X server's first damage report on the "
                "program's window\n");
    return panel.failures + minimal.failures + minimalText.failures == 0 ? 0 : 1;
}
