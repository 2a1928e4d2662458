#pragma once

// The misuses of a control that its kind cannot serve, on the misc options window's controls,
// for either toolkit's view of it (Qt's QtForm, Win32's Win32Form): each is an error.

#include <functional>
#include <utility>
#include <vector>

using KindMisuses = std::vector<std::pair<const char*, std::function<void()>>>;

template <class View> KindMisuses OptionsKindMisuses(View& view) {
    return {
        {"text of a check box", [&view] { view.text("cbxMini"); }},
        {"text of a track bar", [&view] { view.setText("trbTimeMess", "x"); }},
        {"text of a button", [&view] { view.setText("btnOK", "x"); }},
        {"check of a button", [&view] { view.checked("btnOK"); }},
        {"check of a label", [&view] { view.setChecked("lblTimeMess", false); }},
        {"bold check box", [&view] { view.setBold("cbxMini", true); }},
        {"position of a check box", [&view] { view.position("cbxMini"); }},
        {"position of a label", [&view] { view.setPosition("lblTimeMess", 1); }},
    };
}
