#pragma once

// A window for presenter tests: the controls of a window's table with their state, the message
// boxes shown (answered from a queue of next answers), the errors reported and the closes. It
// fails the test when a presenter addresses a control its window does not have, or asks a
// control for something of another kind. The user's actions (click, type, step) change the
// control and forward the event by given name, as a toolkit's window does.

#include "core/forms/form_table.h"
#include "core/forms/form_view.h"
#include "core/forms/main_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct FakeControl {
    const ControlRow* row = nullptr;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool bold = false;
    int position = 0;
};

template <class Interface> class FakeView : public Interface {
public:
    explicit FakeView(const FormTable& table) {
        for (const ControlRow& row : table.controls) {
            FakeControl c;
            c.row = &row;
            c.text = row.caption;
            c.checked = (row.flags & Checked) != 0;
            c.enabled = (row.flags & Disabled) == 0;
            c.bold = (row.flags & Bold) != 0;
            c.position = row.position;
            m_controls.emplace(row.name, c);
        }
    }

    // Where the user's events go: the presenter's Event().
    std::function<void(std::string_view)> events;
    // Answers for the next message boxes, in order. A box with OK only is answered OK when none
    // is queued; any other box without a queued answer fails the test.
    std::deque<MessageAnswer> nextAnswers;
    // Runs while a message box is open, before it is answered (a timer, a signal meanwhile).
    std::function<void()> whileMessageOpen;
    std::vector<Message> messages;
    std::vector<std::string> reports;
    int closes = 0;

    FakeControl& control(std::string_view name) { return lookup(name, {}); }

    // The user's actions. Each returns whether the control took it; a disabled control takes
    // nothing, and no event is forwarded then.
    bool click(std::string_view name) {
        FakeControl& c =
            lookup(name, {ControlKind::Button, ControlKind::CheckBox, ControlKind::MenuItem});
        if (!c.enabled) {
            return false;
        }
        if (c.row->kind == ControlKind::CheckBox) {
            c.checked = !c.checked;
        }
        forward(name);
        return true;
    }
    bool type(std::string_view name, std::string_view text) {
        FakeControl& c = lookup(name, {ControlKind::Edit});
        if (!c.enabled) {
            return false;
        }
        const bool changed = c.text != text;
        c.text = text;
        if (changed) {
            forward(name);
        }
        return true;
    }
    // A press on an up-down's arrow (+1 raises, -1 lowers) or a track bar's scroll to a
    // position. The up-down reports only a press that changed its position; the track bar
    // reports every scroll.
    bool step(std::string_view name, int delta) {
        FakeControl& c = lookup(name, {ControlKind::UpDown});
        if (!c.enabled) {
            return false;
        }
        const int next = std::clamp(c.position + delta, c.row->minimum, c.row->maximum);
        if (next != c.position) {
            c.position = next;
            forward(name);
        }
        return true;
    }
    bool scroll(std::string_view name, int position) {
        FakeControl& c = lookup(name, {ControlKind::TrackBar});
        if (!c.enabled) {
            return false;
        }
        c.position = std::clamp(position, c.row->minimum, c.row->maximum);
        forward(name);
        return true;
    }
    void tick(std::string_view timer) {
        lookup(timer, {ControlKind::Timer});
        forward(timer);
    }

    std::string text(std::string_view name) const override {
        return lookup(name, {ControlKind::Label, ControlKind::Edit}).text;
    }
    void setText(std::string_view name, std::string_view text) override {
        lookup(name, {ControlKind::Label, ControlKind::Edit}).text = text;
    }
    bool checked(std::string_view name) const override {
        return lookup(name, {ControlKind::CheckBox}).checked;
    }
    void setChecked(std::string_view name, bool on) override {
        lookup(name, {ControlKind::CheckBox}).checked = on;
    }
    bool enabled(std::string_view name) const override { return lookup(name, {}).enabled; }
    void setEnabled(std::string_view name, bool on) override { lookup(name, {}).enabled = on; }
    void setBold(std::string_view name, bool bold) override {
        lookup(name, {ControlKind::Button}).bold = bold;
    }
    int position(std::string_view name) const override {
        return lookup(name, {ControlKind::UpDown, ControlKind::TrackBar}).position;
    }
    void setPosition(std::string_view name, int position) override {
        FakeControl& c = lookup(name, {ControlKind::UpDown, ControlKind::TrackBar});
        c.position = std::clamp(position, c.row->minimum, c.row->maximum);
    }
    void setFocus(std::string_view name) override {
        lookup(name, {});
        focus = std::string(name);
    }
    std::string focus;

    MessageAnswer showMessage(const Message& message) override {
        messages.push_back(message);
        if (whileMessageOpen) {
            whileMessageOpen();
        }
        if (nextAnswers.empty()) {
            if (message.buttons == MessageButtons::Ok) {
                return MessageAnswer::Ok;
            }
            ADD_FAILURE() << "no answer queued for the message box \"" << message.text << "\"";
            return MessageAnswer::Closed;
        }
        const MessageAnswer answer = nextAnswers.front();
        nextAnswers.pop_front();
        return answer;
    }
    void reportError(const std::string& text) override { reports.push_back(text); }
    void close() override { ++closes; }

protected:
    FakeControl& lookup(std::string_view name, std::initializer_list<ControlKind> kinds) const {
        const auto it = m_controls.find(std::string(name));
        if (it == m_controls.end()) {
            ADD_FAILURE() << "the window has no control " << name;
            return m_unknown;
        }
        if (kinds.size() != 0 &&
            std::find(kinds.begin(), kinds.end(), it->second.row->kind) == kinds.end()) {
            ADD_FAILURE() << "control " << name << " is not of the kind asked for";
        }
        return it->second;
    }
    void forward(std::string_view name) {
        if (events) {
            events(name);
        }
    }

    mutable std::map<std::string, FakeControl> m_controls;
    mutable FakeControl m_unknown;
};

using FakeFormView = FakeView<IFormView>;

// The main window: the window's state besides its controls. close() takes the window's close
// path through closePath (the presenter's RequestClose), as the real window does.
class FakeMainView : public FakeView<IMainView> {
public:
    explicit FakeMainView(const FormTable& table) : FakeView<IMainView>(table) {}

    bool tray = true; // the desktop shows tray icons
    bool trayIcon = false;
    bool isShown = false;
    bool isMinimized = false;
    int raised = 0;
    int activations = 0;
    int programEnded = 0;
    std::vector<ModalDialog> dialogs;
    std::vector<std::string> links;
    std::string program = "/usr/bin/quelmor";
    std::vector<std::string> documents;
    bool documentsOpen = true; // whether a program is there to open a document
    std::function<bool()> closePath;
    // Runs a dialog's modal loop (a test's stand-in for the dialog and its user).
    std::function<void(ModalDialog)> modal;

    bool trayAvailable() const override { return tray; }
    void addTrayIcon() override { trayIcon = true; }
    void removeTrayIcon() override { trayIcon = false; }
    bool shown() const override { return isShown; }
    bool minimized() const override { return isMinimized; }
    void show() override { isShown = true; }
    void hide() override { isShown = false; }
    void showMinimized() override { isShown = isMinimized = true; }
    void restore() override { isMinimized = false; }
    void bringToFront() override { ++raised; }
    void activateLastActive() override { ++activations; }
    void runModal(ModalDialog dialog) override {
        dialogs.push_back(dialog);
        if (modal) {
            modal(dialog);
        }
    }
    void openLink(const std::string& address) override { links.push_back(address); }
    std::string programFile() const override { return program; }
    bool openDocument(const std::string& path) override {
        documents.push_back(path);
        return documentsOpen;
    }
    void programEnds() override { ++programEnded; }
    void close() override {
        ++closes;
        if (closePath && closePath()) {
            isShown = false;
        }
    }
};
