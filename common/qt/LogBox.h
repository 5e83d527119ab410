#pragma once

#include <memory>

class QMenu;
class QPlainTextEdit;

// What every log box of both programs has besides its text: Tab moves on to the next control
// instead of typing a tab character, the context menu offers "Save As…" (the whole text to a
// file) and "Copy All" (the whole text to the clipboard) below the editor's own entries, and
// then the actions the window added to the box, and the box keeps the bounded scrollback of
// common/text/LogScrollback.h (trimmed as soon as the event loop runs after the change that
// went over the bound).
void SetUpLogBox(QPlainTextEdit& box);

// The context menu SetUpLogBox shows; tests look at it instead of opening it.
std::unique_ptr<QMenu> LogBoxMenu(QPlainTextEdit& box);
