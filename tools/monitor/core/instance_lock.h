#pragma once

// One monitor per user. Two locks in the user's runtime folder tell the monitors of one user
// apart: one per kind (window, headless), so that a second of the same kind can tell and leave,
// and one that the active monitor holds, the only one that logs, raises alarms and exports.
// The others show and chart what they read (a window) or wait (a headless one) and try the
// active lock again at every readout, so one of them takes over when the active one ends.
// flock() locks go with their process however it ends, so a crashed monitor never blocks the
// next.

#include <string>

class InstanceLock {
public:
    // `folder`: where the lock files live (RuntimeFolder() for the program).
    explicit InstanceLock(std::string folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes this kind's lock ("window" or "headless"); false when another monitor of the same
    // kind holds it, or when the lock cannot be made (error() says why).
    bool TakeKind(const std::string& kind);
    // Takes the active lock if nobody holds it; true while this monitor holds it.
    bool TakeActive();
    bool active() const { return m_active >= 0; }
    const std::string& error() const { return m_error; }

private:
    int Open(const std::string& name);

    std::string m_folder;
    std::string m_error;
    int m_kind = -1;
    int m_active = -1;
};

// $XDG_RUNTIME_DIR when it is set to an absolute path, else $XDG_CACHE_HOME/quelmor or
// ~/.cache/quelmor (made for the user only when missing); "" when there is none of them.
std::string RuntimeFolder();
