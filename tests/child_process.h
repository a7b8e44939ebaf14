// Runs a piece of a test in a forked child, for what must not touch the test process
// itself: lowered resource limits, dropped privileges. The child's answer comes back as a
// string; an exception in the child comes back as its message and fails the test.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <functional>
#include <string>

inline std::string inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        ADD_FAILURE() << "fork failed";
        return {};
    }
    if (pid == 0) {
        // Whatever happens, the child ends here: an exception let out would run the rest of
        // the test suite a second time in it.
        ::close(fds[0]);
        std::string answer;
        int status = 0;
        try {
            answer = body();
        } catch (const std::exception& e) {
            answer = std::string("exception in the child: ") + e.what();
            status = 1;
        } catch (...) {
            answer = "exception in the child";
            status = 1;
        }
        std::size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return answer;
}

// Gives up root for the rest of the child's life, so permission checks apply. Returns false
// when that is impossible.
inline bool becomeNobody() {
    if (::geteuid() != 0) {
        return true;  // already unprivileged
    }
    // Root's own groups go too, or the child could still use files of group root.
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Becomes the given unprivileged user (and group of the same number) for the rest of the
// child's life; no entry in /etc/passwd is needed. Tests take 65533 for a second user beside
// nobody (65534). Returns false when that is impossible.
inline bool becomeUser(uid_t uid) {
    if (::geteuid() != 0) {
        return ::geteuid() == uid;
    }
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// A field of this process's /proc/self/status in KiB (VmRSS, VmHWM: the resident memory and
// its peak, which writing 5 to /proc/self/clear_refs starts again from the present).
inline std::size_t memoryKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    return 0;
}
