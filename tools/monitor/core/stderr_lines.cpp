/*
 * Say queues lines under m_mutex, and a detached thread, started by the first Say, writes them to
 * stderr one at a time. Flush waits on the same condition variable until the queue is empty and no
 * write is under way. One StderrLines is made on first use and never deleted. While
 * StderrLinesKept lines wait, further lines are only counted, and the count goes out just ahead of
 * the next line written.
 */
#include "stderr_lines.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

class StderrLines {
public:
    void Say(std::string line) {
        {
            const std::lock_guard lock(m_mutex);
            // If the thread cannot be started, m_started goes back to false so a later Say tries
            // again; this line is neither queued nor counted.
            if (!m_started) {
                m_started = true;
                try {
                    // Never joined: at the end it may still sit in a write nobody takes.
                    std::thread([this] { Run(); }).detach();
                } catch (const std::system_error&) {
                    m_started = false;
                    return;
                }
            }
            if (m_lines.size() >= StderrLinesKept) {
                ++m_dropped;
                return;
            }
            m_lines.push_back(std::move(line) + '\n');
        }
        // Notified outside the lock; it wakes both the writer in Run and any caller waiting in
        // Flush.
        m_changed.notify_all();
    }

    void Flush(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        // Checking m_writing too means a line already taken off the queue but still being written
        // counts as pending.
        m_changed.wait_for(lock, limit, [&] { return m_lines.empty() && !m_writing; });
    }

private:
    void Run() {
        for (;;) {
            std::string text;
            {
                std::unique_lock lock(m_mutex);
                // The previous line has been written or given up, so Flush waiters are woken to
                // see whether the queue is now empty.
                m_writing = false;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_lines.empty(); });
                // The count of dropped lines is written in the same write as the next queued line
                // and then reset.
                if (m_dropped > 0) {
                    text = "quelmor-monitor: " + std::to_string(m_dropped) +
                           " lines were not written while stderr took nothing\n";
                    m_dropped = 0;
                }
                text += m_lines.front();
                m_lines.pop_front();
                m_writing = true;
            }
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
                if (n > 0) {
                    at += static_cast<std::size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    break; // closed or failing: the line is lost, the next one tries again
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;
    std::size_t m_dropped = 0;
    bool m_started = false;
    bool m_writing = false;
};

// Made once and never destroyed: its thread may outlive every static object.
StderrLines& Lines() {
    static auto* lines = new StderrLines;
    return *lines;
}

} // namespace

void SayOnStderr(std::string line) {
    Lines().Say(std::move(line));
}

void FlushStderrLines(std::chrono::milliseconds limit) {
    Lines().Flush(limit);
}
