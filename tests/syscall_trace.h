// Runs a piece of a test in a child that the test traces at every system call, to act at an
// exact moment of a save (another user swapping a file between two calls) or to make a call
// fail as it does on other file systems. x86-64 only: the calls are read from its registers.
#pragma once

#if defined(__x86_64__)

#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

constexpr const char* kNotTraced = "not traced";

// One stop of the traced child: at the entry of a system call or at its exit. Changes to
// `regs` are given back to the child (at the entry orig_rax = -1 skips the call; at the exit
// rax is what it returns).
struct SyscallStop {
    pid_t pid;
    user_regs_struct& regs;
    bool entry;
};

// Runs `body` in a traced child and calls `onStop` at every stop until it returns false (the
// child then runs on untraced). Returns the child's answer, or kNotTraced where this machine
// does not let a test trace its child.
inline std::string traced(const std::function<std::string()>& body,
                          const std::function<bool(SyscallStop&)>& onStop) {
    int answer[2];
    if (::pipe(answer) != 0) {
        return "pipe failed";
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        return "fork failed";
    }
    if (pid == 0) {
        ::close(answer[0]);
        std::string said = kNotTraced;
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && ::raise(SIGSTOP) == 0) {
            try {
                said = body();
            } catch (const std::exception& e) {
                said = std::string("exception in the child: ") + e.what();
            }
        }
        (void)::write(answer[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        int deliver = 0;
        bool entry = false;
        while (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) == 0 &&
               ::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
            const bool atCall = WSTOPSIG(status) == (SIGTRAP | 0x80);
            deliver = atCall ? 0 : WSTOPSIG(status);
            user_regs_struct regs{};
            if (!atCall || ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) {
                continue;
            }
            entry = !entry;  // stops at calls come in pairs: entry, exit
            SyscallStop stop{pid, regs, entry};
            const bool goOn = onStop(stop);
            ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
            if (!goOn) {
                ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
                break;
            }
        }
    }
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(answer[0]);
    ::waitpid(pid, &status, 0);
    return said;
}

#endif
