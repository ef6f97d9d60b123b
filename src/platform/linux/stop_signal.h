#pragma once

// Wakes a thread that waits on a file descriptor, so a watch can end its
// thread at once. Linux only; used by the watch implementations beside it.

namespace orvane::platform {

class StopSignal {
public:
    StopSignal(); // fd() < 0 when the signal could not be made
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    int fd() const { return m_fd; }
    void raise();
    // Waits until `fd` can be read (true) or the signal is raised (false).
    bool wait_readable(int fd) const;

private:
    int m_fd;
};

}
