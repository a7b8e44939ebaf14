// One of the kernel's protections (fs.protected_symlinks, fs.protected_regular) set for a test
// and put back as it was afterwards. The setting is the whole machine's, and only root may
// change it; a test that depends on it sets it, or skips with the reason. Tests that run at
// the same time (ctest -j) take turns through a lock file, so that one never puts back the
// value under another.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

class KernelSetting {
  public:
    KernelSetting(const std::string& name, const std::string& value)
        : path_("/proc/sys/fs/" + name),
          lock_(::open(("/tmp/felm-test-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                       0600)) {
        if (lock_ >= 0) {
            ::flock(lock_, LOCK_EX);
        }
        old_ = read();
        set_ = !old_.empty() && write(value) && read() == value;
    }
    ~KernelSetting() {
        if (!old_.empty()) {
            write(old_);
        }
        if (lock_ >= 0) {
            ::close(lock_);  // lets the next test have its turn
        }
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;

    // Whether the setting now has the value asked for.
    bool set() const { return set_; }
    const std::string& path() const { return path_; }

  private:
    std::string read() const {
        char buffer[32] = {};
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer - 1) : -1;
        if (fd >= 0) {
            ::close(fd);
        }
        std::string value(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        return value;
    }
    bool write(const std::string& value) const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, value.data(), value.size()) ==
                                            static_cast<ssize_t>(value.size());
        return (fd < 0 || ::close(fd) == 0) && written;
    }

    std::string path_;
    int lock_;
    std::string old_;
    bool set_ = false;
};
