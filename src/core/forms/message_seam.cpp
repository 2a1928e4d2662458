/*
 * Routes every message box through one process-wide SeamState. Ask keeps the message when
 * recording, calls the hook, then pops the first queued answer. An empty queue gives nullopt,
 * which leaves the box to the toolkit. AnswerNext, OnAsked and Record set up that state for tests.
 */
#include "core/forms/message_seam.h"

#include "core/forms/program_texts.h"

#include <deque>
#include <utility>

namespace {

struct SeamState {
    std::deque<MessageAnswer> next;
    std::function<void(const Message&)> onAsked;
    bool recording = false;
    std::vector<Message> asked;
};

SeamState& seam() {
    static SeamState state;
    return state;
}

} // namespace

Message ErrorReportMessage(const std::string& text) {
    return {ApplicationTitle, text, MessageButtons::Ok, MessageIcon::Stop};
}

namespace MessageSeam {

std::optional<MessageAnswer> Ask(const Message& message) {
    SeamState& s = seam();
    if (s.recording) {
        s.asked.push_back(message);
    }
    if (s.onAsked) {
        s.onAsked(message);
    }
    if (!s.next.empty()) {
        const MessageAnswer answer = s.next.front();
        s.next.pop_front();
        return answer;
    }
    return std::nullopt;
}

void AnswerNext(MessageAnswer answer) {
    seam().next.push_back(answer);
}

std::size_t AnswersLeft() {
    return seam().next.size();
}

void OnAsked(std::function<void(const Message&)> hook) {
    seam().onAsked = std::move(hook);
}

void Record() {
    seam().recording = true;
}

const std::vector<Message>& Asked() {
    return seam().asked;
}

void Reset() {
    // Assigning a fresh state clears queue, hook, record and flag together.
    seam() = SeamState{};
}

} // namespace MessageSeam
