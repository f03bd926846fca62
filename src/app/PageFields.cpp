/*
 * Shared control helpers: each function works only on the widgets it is given and keeps no state
 * between calls.
 */
#include "app/PageFields.h"

#include <QAction>
#include <QFont>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>

namespace mdrv {

QFont WindowFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

int NumberOr(const QLineEdit* edit, int fallback) {
    bool ok = false;
    // An empty or non-numeric text such as "4x" leaves ok false, so `fallback` is returned; a
    // value outside the int range fails the same way.
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QToolButton* ToolButtonFor(QToolBar* bar, QAction* action, const char* name) {
    bar->addAction(action);
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    button->setObjectName(name);
    return button;
}

void DisconnectChildren(QObject* owner, const QObject* receiver) {
    for (QObject* child : owner->findChildren<QObject*>()) {
        // disconnect(receiver) cuts every connection from this child to that object; a null
        // receiver means the owner.
        child->disconnect(receiver != nullptr ? receiver : owner);
    }
}

QWidget* ScrollingPage(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(content->objectName() + "_Scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    return scroll;
}

} // namespace mdrv
