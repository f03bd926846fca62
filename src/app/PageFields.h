#pragma once
// Helpers the window and its pages share for their controls.

#include <functional>

class QAction;
class QFont;
class QObject;
class QLineEdit;
class QToolBar;
class QToolButton;
class QWidget;

namespace mdrv {

// The window's font, which its pages and dialogs inherit.
QFont WindowFont();

// Runs a command so that its exception reaches the user as a message.
using CommandGuard = std::function<void(const std::function<void()>&)>;

// The number in the edit, or `fallback` when it holds none.
int NumberOr(const QLineEdit* edit, int fallback);

// Cuts every signal of `owner`'s children to `receiver` (`owner` itself by default).
// Children are destroyed after the owner's own destructor has run; a field that loses its
// focus then must not reach the owner, nor a helper of the owner's that calls back into it.
void DisconnectChildren(QObject* owner, const QObject* receiver = nullptr);

// Puts the action on the bar and names its button.
QToolButton* ToolButtonFor(QToolBar* bar, QAction* action, const char* name);

// `content` in a frameless scroll area that follows the page's width, so that the window can
// be made smaller than the fields need (a small screen, a large font) without cutting them.
QWidget* ScrollingPage(QWidget* content, QWidget* parent);

} // namespace mdrv
