#pragma once
// The main window's menu bar MainMenu1 and tool bar ToolBar1: every command
// of the panels, their buttons and pop-up menus in one place, with the
// usual shortcuts. The items that a pop-up menu already has are the same
// actions (N9, N4, Exel2, N10, N11, N1), so either way runs the same code;
// the rest press the button they stand for, which stays where it was.
//
// Shortcuts: Ctrl+1 to Ctrl+5 open the five panels top to bottom and put
// the keyboard in them; F1 About; Ctrl+F search; Ctrl+N new record; F2
// edit the record; F5 refresh; Ctrl+T the tree; Ctrl+M messages; Ctrl+J
// journal; F9 start or stop the server; Ctrl+R the work report; Ctrl+S
// save the settings; Ctrl+Q quit.
#include <QString>

class QAction;
class QIcon;
class QStyle;

namespace pelmora {

class Console;

namespace consolemenus {

// Builds the menu bar and the tool bar of the console's main window. Runs
// once, after every panel is in place.
void install(Console& console);

// An icon of the desktop's theme by its freedesktop name; the style's own
// picture where the theme has none.
QIcon themeIcon(const char* name, const QStyle* style, int fallback);

}  // namespace consolemenus
}  // namespace pelmora
