#pragma once

#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <utility>

// The one owner of a file descriptor: closes it when it goes, moves but never copies, so a
// descriptor is closed exactly once, whichever way its owner ends.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // Gives the descriptor away, unclosed.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the one held (if any) and holds fd instead.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) {
            ::close(old);
        }
    }
    // Closes now, for the close's own error (a file just written may fail only there); 0 when
    // none was held.
    int Close() noexcept {
        const int old = release();
        return old >= 0 ? ::close(old) : 0;
    }

private:
    int fd_ = -1;
};

struct DirClose {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirClose>;

// The folder's entries, read through its descriptor, which the stream then owns; null (with
// errno, and the descriptor closed) when no stream can be had.
inline DirStream OpenDirStream(UniqueFd folder) {
    if (!folder.valid()) {
        return nullptr;
    }
    DIR* dir = ::fdopendir(folder.get());
    if (dir != nullptr) {
        (void)folder.release();
    }
    return DirStream(dir);
}
