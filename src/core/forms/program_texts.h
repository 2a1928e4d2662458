#pragma once

#include <string>

// The program's title: the main window's caption, the tray icon's tip, the title of its message
// boxes and of the general error report.
inline constexpr const char* ApplicationTitle = "Quelmor";

// The home page of the Dravent family: the caption of its menu item and the page it opens.
inline constexpr const char* HomePageAddress = "https://dravent.example.org";
