#pragma once
// Helpers the window and its pages share for their controls.

#include <functional>

class QAction;
class QLineEdit;
class QToolBar;
class QToolButton;

namespace mdrv {

// Runs a command so that its exception reaches the user as a message.
using CommandGuard = std::function<void(const std::function<void()>&)>;

// The number in the edit, or `fallback` when it holds none.
int NumberOr(const QLineEdit* edit, int fallback);

// Puts the action on the bar and names its button.
QToolButton* ToolButtonFor(QToolBar* bar, QAction* action, const char* name);

} // namespace mdrv
