#pragma once

// Starting the other program (other_program.exe, beside the test program) and meeting it through
// named events, with a bound on every wait.

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

inline constexpr DWORD TestPatience = 20000;

// "quelmor-test-<pid>-<n>": unique across parallel test programs and within one.
inline std::string UniqueName(const std::string& role) {
    static std::atomic<int> counter{0};
    return "quelmor-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "-" + role;
}

class NamedEvent {
public:
    explicit NamedEvent(const std::string& name)
        : m_event(CreateEventA(nullptr, FALSE, FALSE, name.c_str())) {
        if (m_event == nullptr) {
            throw std::runtime_error("cannot make event " + name);
        }
    }
    ~NamedEvent() { CloseHandle(m_event); }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void set() const { SetEvent(m_event); }
    bool wait(DWORD ms = TestPatience) const {
        return WaitForSingleObject(m_event, ms) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_event;
};

// A program that lies beside the test program.
inline std::string BesideUs(const std::string& name) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

inline std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "\"" + program + "\"";
    for (const std::string& arg : args) {
        command += " \"" + arg + "\"";
    }
    return command;
}

// Runs a program beside the test to its end and gives its exit code and standard output
// with plain \n line ends (-1 and what came so far when it did not end in time).
inline std::pair<int, std::string> RunBesideUs(const std::string& name,
                                               const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        throw std::runtime_error("cannot make a pipe");
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    std::string command = CommandLine(BesideUs(name), args);
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &info);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("cannot start " + command);
    }
    CloseHandle(info.hThread);
    // Read while it runs, and what is left once it has ended; not until the pipe's end of
    // file alone, which under the 32-bit wine (qemu) was seen never to come, and never longer
    // than the patience.
    std::string output;
    char buf[4096];
    const DWORD begun = GetTickCount();
    bool gone = false;
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr)) {
            break; // every writer has closed it: all was read
        }
        if (waiting > 0) {
            DWORD got = 0;
            if (!ReadFile(readEnd, buf, waiting < sizeof buf ? waiting : sizeof buf, &got,
                          nullptr) ||
                got == 0) {
                break;
            }
            output.append(buf, got);
        } else if (gone || GetTickCount() - begun > TestPatience) {
            break;
        } else {
            gone = WaitForSingleObject(info.hProcess, 10) == WAIT_OBJECT_0;
        }
    }
    CloseHandle(readEnd);
    std::erase(output, '\r'); // text mode's line ends, as \n
    DWORD code = 0;
    const bool ended = WaitForSingleObject(info.hProcess, TestPatience) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(info.hProcess, &code);
    if (!ended) {
        TerminateProcess(info.hProcess, 99);
    }
    CloseHandle(info.hProcess);
    return {ended ? static_cast<int>(code) : -1, output};
}

class OtherProgram {
public:
    explicit OtherProgram(const std::vector<std::string>& args) {
        std::string command = CommandLine(BesideUs(QUELMOR_OTHER_PROGRAM), args);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info)) {
            throw std::runtime_error("cannot start " + command);
        }
        CloseHandle(info.hThread);
        m_process = info.hProcess;
    }
    ~OtherProgram() {
        if (WaitForSingleObject(m_process, TestPatience) != WAIT_OBJECT_0) {
            TerminateProcess(m_process, 99);
        }
        CloseHandle(m_process);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Ends it at once, wherever it is, as a crash or the task manager would.
    void kill() const {
        TerminateProcess(m_process, 98);
        WaitForSingleObject(m_process, TestPatience);
    }

    // Its exit code once it has ended, or -1 when it did not end in time.
    int exitCode(DWORD ms = TestPatience) const {
        DWORD code = 0;
        if (WaitForSingleObject(m_process, ms) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(m_process, &code)) {
            return -1;
        }
        return static_cast<int>(code);
    }

private:
    HANDLE m_process = nullptr;
};
