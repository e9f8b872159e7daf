// Where the shell gets its menu window: the windows code installs its factory; until then a plain
// window lists the televisions and offers quitting, so the application is never unreachable.
#pragma once

#include <QWidget>
#include <functional>

namespace kirova::app::shell {

class AppModel;

// Makes the menu window over the model; `quit` runs the quit path. The shell owns the window it gets.
using MenuWindowFactory = std::function<QWidget*(AppModel& model, std::function<void()> quit)>;

// The factory in force: the installed one, else the plain window.
MenuWindowFactory& menu_window_factory();
QWidget* make_plain_menu_window(AppModel& model, std::function<void()> quit);

}  // namespace kirova::app::shell
