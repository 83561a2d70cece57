// SPDX-License-Identifier: MIT
#include "support/idle_processes.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

IdleProcesses::IdleProcesses(int count)
{
    char sleep[] = "sleep";
    char tenMinutes[] = "600";
    char* arguments[] = {sleep, tenMinutes, nullptr};
    // They hold none of the caller's descriptors: a pseudo-terminal that
    // one of them kept open would count as a program using it.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    for (int i = 0; i < count; ++i) {
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "sleep", &actions, nullptr, arguments, environ) != 0)
            break;
        pids_ << pid;
    }
    ::posix_spawn_file_actions_destroy(&actions);
}

IdleProcesses::~IdleProcesses()
{
    for (const pid_t pid : pids_)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_)
        ::waitpid(pid, nullptr, 0);
}
