#include "gui/win32/message_boxes.h"

#include "core/forms/program_texts.h"
#include "gui/win32/win32_text.h"

#include <windows.h>

MessageBoxes& ProgramMessageBoxes() {
    static MessageBoxes boxes;
    return boxes;
}

MessageAnswer ShowMessageBox(const Message& message) {
    MessageBoxes& boxes = ProgramMessageBoxes();
    if (!boxes.nextAnswers.empty()) {
        const MessageAnswer answer = boxes.nextAnswers.front();
        boxes.nextAnswers.pop_front();
        boxes.answered.push_back(message);
        return answer;
    }
    UINT type = MB_TASKMODAL | MB_SETFOREGROUND;
    type |= message.buttons == MessageButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    if (message.icon == MessageIcon::Stop) {
        type |= MB_ICONSTOP;
    }
    const std::string text = ToAnsi(message.text);
    const std::string title = ToAnsi(message.title);
    ++boxes.shown;
    const int answer = MessageBoxA(nullptr, text.c_str(), title.c_str(), type);
    if (answer == IDOK) {
        return MessageAnswer::Ok;
    }
    // Escape and the close box answer Cancel where there is one: the box cannot tell them apart.
    return answer == IDCANCEL && message.buttons == MessageButtons::OkCancel
               ? MessageAnswer::Cancel
               : MessageAnswer::Closed;
}

void ReportError(const std::string& text) {
    ShowMessageBox({ApplicationTitle, text, MessageButtons::Ok, MessageIcon::Stop});
}
