#pragma once

struct ApplicationIdentity {
    const char* name;       // application and display name, the message boxes' caption
    const char* desktopId;  // desktop entry and icon name
    int pointSize;          // the dialog's font size
};

// The program's names, the project's version, its icon and its dialog font.
void SetUpApplication(const ApplicationIdentity& identity);
