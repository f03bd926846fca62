// The floor under the editor's start-up: only the widgets the editor's first frame shows
// (menu titles, the top toolbar with its icons, the two rows of tabs, the common fields of a
// modem and the status bar), built straight in Qt with the editor's font and icons, then
// rendered and written as `mdrv-editor --screenshot` does. Nothing else is built: no hidden page,
// no menu item, no document, no port list. However the editor defers its work, its start-up cannot
// come below this program's.
//
//   bench_first_frame OUT.png
#include "app/AppIcons.h"
#include "app/PageFields.h"
#include "app/Screenshot.h"
#include "model/MdmData.h"
#include "support/CommandLine.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <initializer_list>

namespace {

// Each action is parented to the bar, which owns and deletes it; the icon name also serves as the
// action's text, and the icon is drawn for the bar's palette.
void AddIconButtons(QToolBar& bar, std::initializer_list<const char*> icons) {
    for (const char* icon : icons) {
        bar.addAction(new QAction(mdrv::AppIcon(QString::fromLatin1(icon), bar.palette()),
                                  QString::fromLatin1(icon), &bar));
    }
}

// Builds the fixed, icon-only top bar in the editor's order: file buttons, a separator, the modem
// label and list, edit buttons, a spacer, then the port label, the port list and the log button.
QToolBar* BuildToolbar(QMainWindow& window) {
    QToolBar* bar = window.addToolBar(QStringLiteral("RzToolbar3"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    AddIconButtons(*bar, {"open", "save", "download"});
    bar->addSeparator();
    auto* label = new QLabel(QStringLiteral("Модем"));
    label->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(label);
    auto* modems = new QComboBox;
    // The width follows the longest allowed modem name plus four characters and an icon, not the
    // one sample item, so the bar lays out as wide as it would with any name.
    modems->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    modems->setMinimumContentsLength(mdrv::ModemNameMaxLength + 4);
    modems->addItem(QStringLiteral("1.  Siemens MC35i"));
    bar->addWidget(modems);
    AddIconButtons(*bar, {"edit", "delete", "copy"});
    // An expanding spacer takes all the spare width, which pushes the port controls to the right
    // end of the bar.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto* portLabel = new QLabel(QStringLiteral("COM порт"));
    portLabel->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(portLabel);
    // The port list stays empty, because no port list is built for the first frame.
    bar->addWidget(new QComboBox);
    AddIconButtons(*bar, {"log"});
    return bar;
}

// Builds an untitled group with a right-aligned form. Labels are read as UTF-8 for the Cyrillic
// text and values as Latin-1. Each edit is capped at 90 pixels so the fields do not stretch with
// the window.
QGroupBox* NumberGroup(std::initializer_list<std::pair<const char*, const char*>> rows) {
    auto* group = new QGroupBox;
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (const auto& [label, value] : rows) {
        auto* edit = new QLineEdit(QString::fromLatin1(value));
        edit->setMaximumWidth(90);
        form->addRow(QString::fromUtf8(label), edit);
    }
    return group;
}

// The trailing stretch of the column keeps the groups at the top. The stretch after the column in
// the row keeps the column at its natural width on the left.
QWidget* BuildCommonPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout;
    column->addWidget(NumberGroup({{"Задержка перед инициализацией, с", "10"},
                                   {"Отключение по неактивности, с", "60"},
                                   {"Реакция модема на команду, с", "20"},
                                   {"Интервал между командами, мс", "5"},
                                   {"Ожидание соединения, с", "60"}}));
    column->addSpacing(6);
    auto* gprs = new QCheckBox(QStringLiteral("GPRS модем"));
    gprs->setChecked(true);
    column->addWidget(gprs);
    column->addWidget(NumberGroup({{"Задержка перед включением GPRS, с", "5"}}));
    column->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(column);
    layout->addStretch();
    return page;
}

// Builds the two rows of tabs. Only the common page has content; every other tab is an empty
// widget, so no hidden page costs anything.
QTabWidget* BuildPages() {
    auto* driverTabs = new QTabWidget;
    driverTabs->addTab(mdrv::ScrollingPage(BuildCommonPage(), nullptr), QStringLiteral("Общие"));
    driverTabs->addTab(new QWidget, QStringLiteral("Секции"));
    auto* driver = new QWidget;
    (new QVBoxLayout(driver))->addWidget(driverTabs);
    auto* pages = new QTabWidget;
    pages->addTab(driver, QStringLiteral("Драйвер модема"));
    pages->addTab(new QWidget, QStringLiteral("Настройки прибора"));
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The argument count is checked after QApplication is built, because QApplication removes the
    // Qt options it recognises from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_first_frame OUT.png\n");
        return 2;
    }
    QMainWindow window;
    window.setFont(mdrv::WindowFont());
    for (const char* title : {"&Файл", "&Правка", "П&рибор", "&Вид", "&Справка"}) {
        window.menuBar()->addMenu(QString::fromUtf8(title));
    }
    BuildToolbar(window);
    window.setCentralWidget(BuildPages());
    window.statusBar()->addWidget(
        new QLabel(QStringLiteral("База драйверов прочитана: ModemData_28.mdrv")), 1);
    window.statusBar()->addPermanentWidget(new QLabel(QStringLiteral("Порт не выбран")));
    // The size is fixed so that every screenshot and timing is taken on the same area.
    window.resize(734, 529);
    window.show();
    int status = 0;
    // A zero-delay timer fires only once exec() runs the event loop, so the window has been shown
    // before it is rendered. Closing the only window then ends the loop.
    QTimer::singleShot(0, &window, [&] {
        status = mdrv::SavePng(mdrv::RenderLaidOut(window), mdrv::PathFromWord(argv[1])) ? 0 : 1;
        window.close();
    });
    const int loop = QApplication::exec();
    // A failed render or save overrides the loop's own exit code.
    return status != 0 ? status : loop;
}
