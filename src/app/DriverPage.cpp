/*
 * Edits one modem of the driver database. A "common" tab holds the timing fields and the GPRS
 * switch, and a "sections" tab has a section list that chooses what the string grid shows.
 * LoadModemPage fills the widgets from an MDMData and StoreModemPage writes them back. Between the
 * two, user edits set touched_ and emit Edited, while loading_ keeps text set by the code from
 * counting as an edit. sectTable_ decides which sections are listed, under the GPRS filter, and
 * which one strTable_ shows. strTable_ holds the strings of every section, hidden ones included.
 * Every user command runs through guard_, which the owner passes in.
 */
#include "app/DriverPage.h"

#include "app/AppIcons.h"
#include "app/NumberField.h"
#include "app/StringClipboard.h"
#include "support/Codec1251.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace mdrv {
namespace {

// This is the answer wait for new strings when the answer-timeout field holds no number.
constexpr int FallbackWait = 2;
// SetFreeSlot switches the grid to no triggers and back to this set, so both places must use the
// same value.
constexpr QAbstractItemView::EditTriggers StringEditTriggers = QAbstractItemView::DoubleClicked |
                                                               QAbstractItemView::EditKeyPressed |
                                                               QAbstractItemView::AnyKeyPressed;

} // namespace

DriverPage::DriverPage(CommandGuard guard, QWidget* parent)
    : QWidget(parent), guard_(std::move(guard)), sectTable_(this), strTable_(this) {
    setObjectName("pg_Common");
    // A new string row asks the page at that moment, so it takes whatever the answer-timeout field
    // holds when the row is created.
    strTable_.DefaultWait = [this] { return DefaultWait(); };
    // A grid edit reports at once, whereas the number fields wait for editingFinished.
    connect(&strTable_, &StrTableModel::Edited, this, [this] {
        touched_ = true;
        emit Edited();
    });
    pgc_Mdm = new QTabWidget(this);
    pgc_Mdm->setObjectName("pgc_Mdm");
    pgc_Mdm->addTab(ScrollingPage(BuildCommonPage(), this), QStringLiteral("Общие"));
    pgc_Mdm->addTab(BuildSectionsPage(), QStringLiteral("Секции"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgc_Mdm);
}

DriverPage::~DriverPage() {
    // This runs while the child widgets still exist and before the member table models are
    // destroyed. The children go later, with the QWidget base.
    DisconnectChildren(this);
}

QLineEdit* DriverPage::AddNumberEdit(QFormLayout* form, const char* name, const QString& label,
                                     int maximum) {
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setObjectName(name);
    edit->setMaximumWidth(90);
    MakeNumberField(edit, maximum);
    // A field left empty keeps the number the slot holds, and shows it again.
    KeepNumberWhenEmptied(edit);
    form->addRow(label, edit);
    // setText during a load also fires textChanged, and loading_ keeps that out. Once set,
    // touched_ is reset only by LoadModemPage.
    connect(edit, &QLineEdit::textChanged, this, [this] { touched_ = touched_ || !loading_; });
    // Because touched_ stays set until the next load, every editingFinished after the first change
    // emits Edited again.
    connect(edit, &QLineEdit::editingFinished, this, [this] {
        if (touched_) {
            emit Edited();
        }
    });
    return edit;
}

QWidget* DriverPage::BuildCommonPage() {
    auto* page = new QWidget(this);
    page->setObjectName("RzTabSheet1");

    // Framed without a title: the tab above already says "Общие".
    auto* common = new QGroupBox(page);
    common->setObjectName("grp_Common");
    auto* form = new QFormLayout(common);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ed_InitDelay = AddNumberEdit(
        form, "ed_InitDelay", QStringLiteral("Задержка перед инициализацией, с"), TimingFieldMax);
    edDataTimeout = AddNumberEdit(form, "edDataTimeout",
                                  QStringLiteral("Отключение по неактивности, с"), TimingFieldMax);
    ed_AnsTimeout = AddNumberEdit(form, "ed_AnsTimeout",
                                  QStringLiteral("Реакция модема на команду, с"), TimingFieldMax);
    ed_CmdDelay = AddNumberEdit(form, "ed_CmdDelay", QStringLiteral("Интервал между командами, мс"),
                                TimingFieldMax);
    ed_WaitConnect = AddNumberEdit(form, "ed_WaitConnect", QStringLiteral("Ожидание соединения, с"),
                                   TimingFieldMax);

    // The check box heads the GPRS group but stays outside it: the group is disabled
    // exactly when the box is unchecked, and the box must stay clickable.
    cb_GPRS = new QCheckBox(QStringLiteral("GPRS модем"), page);
    cb_GPRS->setObjectName("cb_GPRS");
    // clicked fires only on the user's click. The setChecked call in LoadModemPage therefore
    // neither re-filters the sections nor marks the page touched.
    connect(cb_GPRS, &QCheckBox::clicked, this, [this] {
        guard_([this] { cb_GPRSClick(); });
        touched_ = true;
        emit Edited();
    });
    grp_GPRSPrm = new QGroupBox(page);
    grp_GPRSPrm->setObjectName("grp_GPRSPrm");
    auto* gprsForm = new QFormLayout(grp_GPRSPrm);
    gprsForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ed_GPRSInitDel =
        AddNumberEdit(gprsForm, "ed_GPRSInitDel",
                      QStringLiteral("Задержка перед включением GPRS, с"), ByteFieldMax);
    ed_GPRSInitDel->setToolTip(
        QStringLiteral("Задержка перед включением GPRS после внешнего звонка, сек"));

    lbl_FreeSlot = new QLabel(QStringLiteral("Ячейка свободна. Чтобы записать в неё модем, задайте "
                                             "ему имя кнопкой «Редактировать имя модема»."),
                              page);
    // SetFreeSlot shows this label for a free slot and hides it otherwise.
    lbl_FreeSlot->setObjectName("lbl_FreeSlot");
    lbl_FreeSlot->setWordWrap(true);
    lbl_FreeSlot->hide();

    auto* column = new QVBoxLayout;
    column->addWidget(lbl_FreeSlot);
    column->addWidget(common);
    column->addSpacing(6);
    column->addWidget(cb_GPRS);
    column->addWidget(grp_GPRSPrm);
    column->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(column);
    layout->addStretch();
    return page;
}

QWidget* DriverPage::BuildSectionsPage() {
    auto* page = new QWidget(this);
    page->setObjectName("RzTabSheet2");
    auto* splitter = new QSplitter(Qt::Horizontal, page);

    tb_ViewSect = new QTableView(splitter);
    tb_ViewSect->setObjectName("tb_ViewSect");
    tb_ViewSect->setModel(&sectTable_);
    tb_ViewSect->setSelectionBehavior(QAbstractItemView::SelectRows);
    tb_ViewSect->setSelectionMode(QAbstractItemView::SingleSelection);
    // The section list is read-only. Moving its current row switches the string grid to that
    // section through the connection below.
    tb_ViewSect->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tb_ViewSect->verticalHeader()->hide();
    tb_ViewSect->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tb_ViewSect->horizontalHeader()->setSectionsClickable(false);
    tb_ViewSect->setMinimumWidth(144);
    // Arrows move inside the lists; Tab moves on to the next control.
    tb_ViewSect->setTabKeyNavigation(false);
    connect(tb_ViewSect->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { guard_([this] { tb_ViewSectFocusedRecordChanged(); }); });

    auto* right = new QWidget(splitter);
    tb_ViewStr = new QTableView(right);
    tb_ViewStr->setObjectName("tb_ViewStr");
    tb_ViewStr->setModel(&strTable_);
    tb_ViewStr->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several strings are selected to be copied at once; the commands on one string act on
    // the current one.
    tb_ViewStr->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tb_ViewStr->setTabKeyNavigation(false);
    tb_ViewStr->setEditTriggers(StringEditTriggers);
    tb_ViewStr->setItemDelegate(new StrGridDelegate(this));
    tb_ViewStr->verticalHeader()->hide();
    QHeaderView* header = tb_ViewStr->horizontalHeader();
    header->setSectionResizeMode(StrTableModel::ColText, QHeaderView::Stretch);
    // Wide enough for their captions in whatever font the system substitutes.
    header->setSectionResizeMode(StrTableModel::ColAnswerType, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(StrTableModel::ColWait, QHeaderView::ResizeToContents);
    header->setDefaultAlignment(Qt::AlignCenter);

    auto* shift = new QWidget(right);
    // The two arrows are kept under one widget so SetFreeSlot can disable both at once.
    shift_ = shift;
    shift->setObjectName("btn_Shift");
    auto* up = new QToolButton(shift);
    up->setObjectName("btn_ShiftUp");
    up->setIcon(AppIcon("up", palette()));
    up->setToolTip(QStringLiteral("Переместить строку вверх"));
    auto* down = new QToolButton(shift);
    down->setObjectName("btn_ShiftDown");
    down->setIcon(AppIcon("down", palette()));
    down->setToolTip(QStringLiteral("Переместить строку вниз"));
    // Reached by Tab, but a click leaves the focus, and an open cell editor, in the grid.
    up->setFocusPolicy(Qt::TabFocus);
    down->setFocusPolicy(Qt::TabFocus);
    auto* shiftLayout = new QVBoxLayout(shift);
    shiftLayout->setContentsMargins(0, 0, 0, 0);
    shiftLayout->addWidget(up);
    shiftLayout->addWidget(down);
    shiftLayout->addStretch();
    connect(up, &QToolButton::clicked, this,
            [this] { guard_([this] { btn_ShiftUpRightClick(); }); });
    connect(down, &QToolButton::clicked, this,
            [this] { guard_([this] { btn_ShiftDownLeftClick(); }); });

    auto* grid = new QGridLayout(right);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(tb_ViewStr, 0, 0);
    grid->addWidget(shift, 0, 1);
    navigator_ = BuildStringNavigator(right);
    // The navigator sits under the grid and spans both the grid's column and the arrows' column.
    grid->addWidget(navigator_, 1, 0, 1, 2);
    BuildGridCommands();

    // Tab runs from the section list to the grid, the arrows, and then each navigator button in
    // toolbar order. Separators have no button and are skipped.
    QWidget::setTabOrder(tb_ViewSect, tb_ViewStr);
    QWidget::setTabOrder(tb_ViewStr, up);
    QWidget::setTabOrder(up, down);
    QWidget* previous = down;
    for (QAction* action : navigator_->actions()) {
        if (QWidget* button = qobject_cast<QToolBar*>(navigator_)->widgetForAction(action);
            button != nullptr && !action->isSeparator()) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }

    splitter->addWidget(tb_ViewSect);
    splitter->addWidget(right);
    // These are the initial widths. The 32:68 stretch factors share any later resize between the
    // list and the grid.
    splitter->setStretchFactor(0, 32);
    splitter->setStretchFactor(1, 68);
    splitter->setSizes({226, 480});
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(splitter);
    return page;
}

QWidget* DriverPage::BuildStringNavigator(QWidget* parent) {
    auto* navigator = new QToolBar(parent);
    navigator->setObjectName("nav_Str");
    navigator->setIconSize(QSize(16, 16));
    // Every navigator action runs through guard_. Like the arrows, its button is reached by Tab,
    // but a click leaves the focus in the grid.
    const auto navigate = [this, navigator](const char* name, const char* icon, const QString& hint,
                                            const std::function<void()>& step) {
        QAction* action = navigator->addAction(AppIcon(icon, palette()), hint);
        action->setObjectName(name);
        action->setToolTip(hint);
        connect(action, &QAction::triggered, this, [this, step] { guard_(step); });
        navigator->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
    };
    // The row being edited is posted before moving, so its text goes with it. The target is
    // computed from the current row. Example: on row 0, Prior gives max(-1, 0) = 0. On the last
    // row, Next gives rowCount, which SetCurrentStrRow ignores. With no current row (-1), Next
    // selects row 0.
    const auto moveTo = [this](const std::function<int(int)>& target) {
        return [this, target] {
            strTable_.PostPending();
            SetCurrentStrRow(target(CurrentStrRow()));
        };
    };
    navigate("nav_First", "nav-first", QStringLiteral("Первая запись"),
             moveTo([](int) { return 0; }));
    navigate("nav_Prior", "nav-prior", QStringLiteral("Предыдущая запись"),
             moveTo([](int row) { return std::max(row - 1, 0); }));
    navigate("nav_Next", "nav-next", QStringLiteral("Следующая запись"),
             moveTo([](int row) { return row + 1; }));
    // On an empty table this gives -1, which SetCurrentStrRow ignores.
    navigate("nav_Last", "nav-last", QStringLiteral("Последняя запись"),
             moveTo([this](int) { return strTable_.rowCount() - 1; }));
    navigator->addSeparator();
    navigate("nav_Insert", "nav-insert", QStringLiteral("Вставить запись"),
             [this] { InsertString(); });
    navigate("nav_Delete", "nav-delete", QStringLiteral("Удалить запись"),
             [this] { DeleteString(); });
    // Ins and Del act on the grid while it or the bar has the focus; a cell being edited
    // keeps them for its text.
    for (const auto& [name, key] :
         {std::pair{"nav_Insert", Qt::Key_Insert}, std::pair{"nav_Delete", Qt::Key_Delete}}) {
        // The lookup goes by the object names navigate set just above, so this loop must follow
        // those two calls.
        QAction* action = navigator->findChild<QAction*>(name);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        tb_ViewStr->addAction(action);
    }
    // This opens the editor of the current cell. Without a current cell it does nothing.
    navigate("nav_Edit", "edit", QStringLiteral("Редактировать запись"), [this] {
        const QModelIndex current = tb_ViewStr->currentIndex();
        if (current.isValid()) {
            tb_ViewStr->edit(current);
        }
    });
    navigate("nav_Post", "nav-post", QStringLiteral("Сохранить изменения"),
             [this] { strTable_.PostPending(); });
    navigate("nav_Cancel", "nav-cancel", QStringLiteral("Отменить изменения"),
             [this] { strTable_.CancelPending(); });
    return navigator;
}

void DriverPage::BuildGridCommands() {
    // The page's, not the grid's: the navigator's Ins and Del must not also answer in it.
    gridMenu_ = new QMenu(this);
    gridMenu_->setObjectName("mnu_Strings");
    struct Command {
        const char* name;
        QString text;
        QKeySequence key;
        void (DriverPage::*step)();
        // Its key acts on the grid itself; Ins and Del are the navigator's already.
        bool gridKey;
        bool startsGroup = false;
    };
    const Command commands[] = {
        {"act_StrInsert", QStringLiteral("&Новая строка"), Qt::Key_Insert,
         &DriverPage::InsertString, false},
        {"act_StrDelete", QStringLiteral("&Удалить строку"), Qt::Key_Delete,
         &DriverPage::DeleteString, false},
        {"act_StrMoveUp", QStringLiteral("Переместить &вверх"), Qt::CTRL | Qt::Key_Up,
         &DriverPage::btn_ShiftUpRightClick, true, true},
        {"act_StrMoveDown", QStringLiteral("Переместить вни&з"), Qt::CTRL | Qt::Key_Down,
         &DriverPage::btn_ShiftDownLeftClick, true},
        {"act_StrCopy", QStringLiteral("&Копировать"), QKeySequence::Copy, &DriverPage::CopyStrings,
         true, true},
        {"act_StrPaste", QStringLiteral("Вст&авить"), QKeySequence::Paste,
         &DriverPage::PasteStrings, true},
    };
    // A separator goes before Move up and before Copy. Each trigger runs its member function
    // through guard_.
    for (const Command& command : commands) {
        if (command.startsGroup) {
            gridMenu_->addSeparator();
        }
        auto* action = new QAction(command.text, this);
        action->setObjectName(command.name);
        action->setShortcut(command.key);
        action->setShortcutVisibleInContextMenu(true);
        // Scoped to the grid: in a text field, or in the cell being edited, the same keys
        // stay the field's.
        action->setShortcutContext(command.gridKey ? Qt::WidgetWithChildrenShortcut
                                                   : Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this,
                [this, step = command.step] { guard_([this, step] { (this->*step)(); }); });
        gridMenu_->addAction(action);
        // Only the actions with gridKey set are added to the grid. For Ins and Del the menu only
        // displays the key, and the navigator's actions answer it.
        if (command.gridKey) {
            tb_ViewStr->addAction(action);
        }
    }
    // The mouse's right button, the Menu key where the system turns it into a context menu
    // request, and Shift+F10 and the Menu key where it does not.
    tb_ViewStr->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tb_ViewStr, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowGridMenu(tb_ViewStr->viewport()->mapToGlobal(pos)); });
    auto* menuKey = new QAction(this);
    menuKey->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    menuKey->setShortcutContext(Qt::WidgetShortcut);
    // The menu opens at the bottom-left of the current cell, or at the grid's top-left corner when
    // no cell is current.
    connect(menuKey, &QAction::triggered, this, [this] {
        const QRect cell = tb_ViewStr->visualRect(tb_ViewStr->currentIndex());
        const QPoint at = cell.isValid() ? cell.bottomLeft() : QPoint(0, 0);
        ShowGridMenu(tb_ViewStr->viewport()->mapToGlobal(at));
    });
    tb_ViewStr->addAction(menuKey);
}

void DriverPage::ShowGridMenu(const QPoint& globalPos) {
    if (gridMenu_->isVisible()) {
        return; // the system's own request after the key that opened it
    }
    gridMenu_->popup(globalPos);
}

void DriverPage::InsertString() {
    // A negative result means the section takes no more strings. The tip shows and nothing else
    // changes. Otherwise the new row becomes current and its text cell opens for typing.
    const int row = strTable_.Append();
    if (row < 0) {
        ShowGridTip(SectionFullTip());
        return;
    }
    SetCurrentStrRow(row);
    tb_ViewStr->setFocus();
    tb_ViewStr->edit(strTable_.index(row, StrTableModel::ColText));
}

void DriverPage::DeleteString() {
    strTable_.RemoveViewRow(CurrentStrRow());
}

void DriverPage::ShowGridTip(const QString& text) {
    // The tip appears at the grid's bottom-left corner.
    QToolTip::showText(tb_ViewStr->mapToGlobal(tb_ViewStr->rect().bottomLeft()), text, tb_ViewStr);
}

void DriverPage::CopyStrings() {
    // The cell being typed in is committed first, so the copy includes its text.
    FinishCellEdit();
    // selectedIndexes returns one index per cell, so a selected row of three columns appears three
    // times. The set keeps each row once, in grid order.
    std::set<int> rows;
    for (const QModelIndex& index : tb_ViewStr->selectionModel()->selectedIndexes()) {
        rows.insert(index.row());
    }
    // With nothing selected, the current row alone is copied.
    if (rows.empty() && CurrentStrRow() >= 0) {
        rows.insert(CurrentStrRow());
    }
    std::vector<ClipString> strings;
    for (const int row : rows) {
        const StrRow& str = strTable_.ViewRow(row);
        strings.push_back({str.Text, str.ResMask});
    }
    if (!strings.empty()) {
        QGuiApplication::clipboard()->setText(StringsToText(strings, strTable_.AnswerSection()));
    }
}

void DriverPage::PasteStrings() {
    // A negative section means the grid shows none, so there is nowhere to insert.
    if (strTable_.Section() < 0) {
        return;
    }
    FinishCellEdit();
    const ClipParse parse =
        StringsFromText(QGuiApplication::clipboard()->text(), strTable_.AnswerSection());
    if (!parse.error.isEmpty()) {
        ShowGridTip(parse.error);
        return;
    }
    if (parse.strings.empty()) {
        return; // nothing but blank lines
    }
    std::vector<StrRow> added;
    for (const ClipString& string : parse.strings) {
        added.push_back({0, strTable_.Section(), string.text, string.value, 0});
    }
    // The pasted rows go after the current row. A negative result shows the section-full tip.
    const int first = strTable_.InsertAfter(CurrentStrRow(), added);
    if (first < 0) {
        ShowGridTip(SectionFullTip());
        return;
    }
    // Example: three strings pasted with first = 5 select rows 5 to 7 across all columns, with row
    // 5 current.
    const int last = first + static_cast<int>(added.size()) - 1;
    SetCurrentStrRow(first);
    tb_ViewStr->selectionModel()->select(
        QItemSelection(strTable_.index(first, 0),
                       strTable_.index(last, StrTableModel::ColumnCount - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DriverPage::FinishCellEdit() {
    // Unlike CommitEdits, this also closes the open editor. The copy, paste and move commands then
    // work on committed text with no editor left over a row.
    CommitEdits();
    const QModelIndex current = tb_ViewStr->currentIndex();
    if (QWidget* editor = current.isValid() ? tb_ViewStr->indexWidget(current) : nullptr) {
        emit tb_ViewStr->itemDelegateForIndex(current)->closeEditor(editor);
    }
}

void DriverPage::FillSections() {
    // SelectSect(0) selects the section of index 0, or the first listed row when that section is
    // hidden.
    sectTable_.Fill();
    SelectSect(0);
}

void DriverPage::StoreModemPage(MDMData& modem) {
    // Any nonzero MdmType means a GPRS modem.
    modem.MdmType = cb_GPRS->isChecked() ? 1 : 0;
    // A field left empty keeps the number the slot holds and shows it; showing it is no edit.
    {
        // The rollback gives loading_ back its previous value when the block ends.
        const QScopedValueRollback<bool> showing(loading_, true);
        modem.InitDelay = StoredNumber(ed_InitDelay, modem.InitDelay);
        modem.DataTimeout = StoredNumber(edDataTimeout, modem.DataTimeout);
        modem.AnsTimeout = StoredNumber(ed_AnsTimeout, modem.AnsTimeout);
        modem.CmdDelay = StoredNumber(ed_CmdDelay, modem.CmdDelay);
        modem.ConnectTimeout = StoredNumber(ed_WaitConnect, modem.ConnectTimeout);
        modem.GPRSInitDel =
            static_cast<std::uint8_t>(StoredNumber(ed_GPRSInitDel, modem.GPRSInitDel));
    }

    // Sections are rebuilt in EditorSectOrder, so the stored order follows that list, not the
    // order the data was loaded in. Each string's text goes back to CP1251 and its ResMask is
    // narrowed to 16 bits.
    modem.Sects.clear();
    for (std::size_t idx = 0; idx < EditorSectOrder.size(); ++idx) {
        MDMSect sect;
        sect.SectType = EditorSectOrder[idx];
        for (const StrRow& row : strTable_.RowsOfSection(static_cast<int>(idx))) {
            sect.Strings.push_back({static_cast<std::uint16_t>(row.ResMask), ToCp1251(row.Text)});
        }
        // A listed section is kept even without strings; a hidden one only with strings.
        if (!sect.Strings.empty() || sectTable_.RowOfIdx(static_cast<int>(idx)) >= 0) {
            modem.Sects.push_back(std::move(sect));
        }
    }
}

void DriverPage::LoadModemPage(const MDMData& modem) {
    // loading_ stays true for the whole load, so the setText calls below do not mark the page
    // touched.
    const QScopedValueRollback<bool> loading(loading_, true);
    // The current section is read before the strings are cleared, so the same section is selected
    // again afterwards when it is still listed.
    const int sectIdx = CurrentSectIdx();
    strTable_.Clear();
    ApplySectFilter(modem.MdmType != 0);
    cb_GPRS->setChecked(modem.MdmType != 0);
    ed_InitDelay->setText(QString::number(modem.InitDelay));
    edDataTimeout->setText(QString::number(modem.DataTimeout));
    ed_AnsTimeout->setText(QString::number(modem.AnsTimeout));
    ed_WaitConnect->setText(QString::number(modem.ConnectTimeout));
    ed_CmdDelay->setText(QString::number(modem.CmdDelay));
    ed_GPRSInitDel->setText(QString::number(modem.GPRSInitDel));
    // The sections the filter hides are loaded too: unchecking "GPRS модем" hides them and
    // keeps them.
    for (std::size_t idx = 0; idx < EditorSectOrder.size(); ++idx) {
        const std::uint8_t kind = EditorSectOrder[idx];
        // Only the first section of each type is loaded. A later section of the same type, or one
        // whose type is not in EditorSectOrder, does not reach the grid, and StoreModemPage writes
        // only what the grid holds.
        const auto sect = std::find_if(modem.Sects.begin(), modem.Sects.end(),
                                       [kind](const MDMSect& s) { return s.SectType == kind; });
        if (sect == modem.Sects.end()) {
            continue;
        }
        for (const MDMStr& str : sect->Strings) {
            // Strings of the result section are added as answer strings.
            strTable_.AddLoaded(static_cast<int>(idx), kind == skResult, FromCp1251(str.Text),
                                str.ResMask);
        }
    }
    UpdateGPRSGroup();
    SelectSect(sectIdx);
    // touched_ is reset last, after every widget has been filled.
    touched_ = false;
}

void DriverPage::ClearModemPage() {
    // Only the strings are cleared. The number fields and the GPRS box keep what they show.
    const int sectIdx = CurrentSectIdx();
    strTable_.Clear();
    UpdateGPRSGroup();
    SelectSect(sectIdx);
}

void DriverPage::SetFreeSlot(bool free) {
    // The fields become read-only rather than disabled, so a free slot still shows its numbers.
    for (QLineEdit* edit : {ed_InitDelay, edDataTimeout, ed_AnsTimeout, ed_CmdDelay, ed_WaitConnect,
                            ed_GPRSInitDel}) {
        edit->setReadOnly(free);
    }
    cb_GPRS->setEnabled(!free);
    tb_ViewStr->setEditTriggers(free ? QAbstractItemView::NoEditTriggers : StringEditTriggers);
    navigator_->setEnabled(!free);
    shift_->setEnabled(!free);
    // A free slot's strings can be copied (there are none) but not changed.
    for (QAction* action : gridMenu_->actions()) {
        action->setEnabled(!free || action->objectName() == QLatin1String("act_StrCopy"));
    }
    lbl_FreeSlot->setVisible(free);
}

void DriverPage::CommitEdits() {
    const QModelIndex current = tb_ViewStr->currentIndex();
    QWidget* editor = current.isValid() ? tb_ViewStr->indexWidget(current) : nullptr;
    if (editor != nullptr) {
        // What the cell shows goes into its row, as a focus change would put it; the editor
        // stays open for the user, and a reload of the page closes it.
        emit tb_ViewStr->itemDelegateForIndex(current)->commitData(editor);
    }
    // PostPending then puts the pending row into the table's data.
    strTable_.PostPending();
}

void DriverPage::ApplySectFilter(bool gprsModem) {
    const int sectIdx = CurrentSectIdx();
    sectTable_.SetGprsFilter(gprsModem);
    SelectSect(sectIdx);
}

void DriverPage::UpdateGPRSGroup() {
    grp_GPRSPrm->setEnabled(cb_GPRS->isChecked());
}

void DriverPage::cb_GPRSClick() {
    ApplySectFilter(cb_GPRS->isChecked());
    UpdateGPRSGroup();
}

int DriverPage::CurrentSectIdx() const {
    const int row = tb_ViewSect->currentIndex().row();
    // No current row, or one beyond the listed sections after the filter shrank the list, gives
    // -1.
    if (row < 0 || row >= static_cast<int>(sectTable_.Visible().size())) {
        return -1;
    }
    return sectTable_.Visible()[static_cast<std::size_t>(row)].Idx;
}

void DriverPage::SelectSect(int idx) {
    // A hidden or unknown index falls back to row 0, and an empty list selects nothing. The
    // refresh below runs even when the current index did not change, because setting the same
    // index emits no currentRowChanged.
    const int row = std::max(sectTable_.RowOfIdx(idx), 0);
    if (row < sectTable_.rowCount()) {
        tb_ViewSect->setCurrentIndex(sectTable_.index(row, 0));
    }
    tb_ViewSectFocusedRecordChanged();
}

void DriverPage::tb_ViewSectFocusedRecordChanged() {
    const int idx = CurrentSectIdx();
    const int row = sectTable_.RowOfIdx(idx);
    // The result section shows the answer-type column and hides the wait column. Every other
    // section shows the reverse.
    const bool answers =
        row >= 0 && sectTable_.Visible()[static_cast<std::size_t>(row)].SectType == skResult;
    tb_ViewStr->setColumnHidden(StrTableModel::ColAnswerType, !answers);
    tb_ViewStr->setColumnHidden(StrTableModel::ColWait, answers);
    // The table is switched only when the section or its kind changed, so re-selecting the same
    // section leaves its state as it is.
    if (idx != strTable_.Section() || answers != strTable_.AnswerSection()) {
        strTable_.SetSection(idx, answers);
    }
}

int DriverPage::CurrentStrRow() const {
    return tb_ViewStr->currentIndex().row();
}

void DriverPage::SetCurrentStrRow(int row) {
    if (row >= 0 && row < strTable_.rowCount()) {
        // Rows out of range are ignored. The current column is kept, so moving up or down does not
        // jump back to the first column.
        const int column = std::max(tb_ViewStr->currentIndex().column(), 0);
        tb_ViewStr->setCurrentIndex(strTable_.index(row, column));
    }
}

int DriverPage::DefaultWait() const {
    return NumberOr(ed_AnsTimeout, FallbackWait);
}

void DriverPage::MoveString(int direction) {
    FinishCellEdit();
    // The row MoveViewRow returns becomes the current row.
    SetCurrentStrRow(strTable_.MoveViewRow(CurrentStrRow(), direction));
}

void DriverPage::btn_ShiftDownLeftClick() {
    MoveString(+1);
}

void DriverPage::btn_ShiftUpRightClick() {
    MoveString(-1);
}

} // namespace mdrv
