#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs a window's event handlers. An error a handler raises ends that handler there, keeps
// what it did before, and goes to the general error report; the program goes on. While the
// window is being created, errors are collected instead and each distinct text is reported
// once, after creation, so that one cause (a read-only settings file) is not told four times
// and the window's creation runs all its steps.
class HandlerGuard {
public:
    using Report = std::function<void(const std::string& text)>;

    explicit HandlerGuard(Report report) : m_report(std::move(report)) {}

    // Runs the handler; false when it raised an error.
    template <class Handler> bool Run(Handler&& handler) {
        try {
            std::forward<Handler>(handler)();
            return true;
        } catch (const std::exception& error) {
            raised(error.what());
            return false;
        }
    }

    void BeginCollecting() { m_collecting = true; }
    // Ends collecting and reports what was collected, in the order first seen.
    void EndCollecting();

private:
    void raised(std::string text);

    Report m_report;
    bool m_collecting = false;
    std::vector<std::string> m_collected;
};
