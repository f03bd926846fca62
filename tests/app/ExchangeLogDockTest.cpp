// The exchange log dock as the engineer uses it over the simulated device: its context menu
// (copy, select all, clear, save), the line with the time that starts each command, long lines
// that wrap instead of scrolling sideways, and colours that read on light and dark palettes.
#include "app/ExchangeLogDock.h"
#include "FakePrompts.h"
#include "app/DocumentCommands.h"
#include "device/DeviceBench.h"
#include "device/ExchangeLog.h"
#include "model/FileIO.h"
#include "support/ViewLogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <optional>

namespace mdrv::test {
namespace {

const QString CopyItem = QStringLiteral("&Копировать");
const QString SelectAllItem = QStringLiteral("&Выделить всё");
const QString ClearItem = QStringLiteral("&Очистить");
const QString SaveItem = QStringLiteral("&Сохранить журнал…");

const QRegularExpression SeparatorLine(QStringLiteral("^─{8} \\d\\d:\\d\\d:\\d\\d ─{8}$"));

// The password typed on the device page, as text and as the hex bytes the log would show.
const QString Password = QStringLiteral("Qw7Zp");
const QString PasswordHex = QStringLiteral("51 77 37 5A 70");
// The password the simulated device holds before the first write.
const QString DevicePassword = QStringLiteral("secret");
const QString DevicePasswordHex = QStringLiteral("73 65 63 72 65 74");

QAction* ItemOf(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// A window on the fixture database with the log shown, over a simulated device that holds a
// driver and GPRS settings with a password.
class LogDockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearStoredSettings();
        // The page's GPRS settings are the engineer's to send, not to be asked about.
        prompts.unansweredSave = SaveAnswer::Discard;
        bench.device.SetGprs(DeviceGprs());
        window = std::make_unique<Tfm_ModemEdit>(prompts);
        window->resize(900, 700);
        window->show();
        Find<QAction>("act_ShowLog")->trigger();
        QCoreApplication::processEvents();
        window->OpenDataFile(MDRV_FIXTURES "/ModemData_28.mdrv");
        ASSERT_TRUE(prompts.messages.empty());
        ASSERT_TRUE(Log()->isVisible());
    }
    void TearDown() override { window.reset(); }

    template <typename T> T* Find(const char* name) {
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    TViewLogs* Log() { return window->LogDock()->View(); }
    QStringList Lines() { return Log()->toPlainText().split(QLatin1Char('\n')); }

    void TypePassword(const QString& text) {
        auto* edit = Find<QLineEdit>("edt_Pwd");
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void Read() { Find<QAction>("act_GetMdmData")->trigger(); }
    void Write(int slot) {
        window->SelectModem(slot);
        Find<QAction>("act_PutMdmData")->trigger();
    }

    // Right-clicks the middle of the log, through the window as the mouse does, and returns
    // the menu that opened.
    QMenu* RightClickLog() {
        QWidget* viewport = Log()->viewport();
        const QPoint at = viewport->mapTo(window.get(), viewport->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at);
        QCoreApplication::processEvents();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr) << "no context menu";
        return menu;
    }
    // Walks the open menu down to the item with the arrow keys and presses Enter.
    static void ChooseWithKeys(QMenu* menu, const QString& text) {
        QAction* item = ItemOf(menu, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        for (qsizetype i = 0; i < menu->actions().size() && menu->activeAction() != item; ++i) {
            QTest::keyClick(menu, Qt::Key_Down);
        }
        ASSERT_EQ(menu->activeAction(), item) << text.toStdString();
        QTest::keyClick(menu, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    static void ChooseWithMouse(QMenu* menu, const QString& text) {
        QAction* item = ItemOf(menu, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QCoreApplication::processEvents();
    }
    // Saves the log through the context menu into `fileName`, or cancels the dialog.
    void SaveLogAs(std::optional<QString> fileName) {
        prompts.saves.push_back(fileName ? std::optional(FileDialogAnswer{*fileName, 1})
                                         : std::nullopt);
        QMenu* menu = RightClickLog();
        ASSERT_NE(menu, nullptr);
        ChooseWithMouse(menu, SaveItem);
    }

    FakePrompts prompts;
    DeviceBench bench;
    QTemporaryDir folder;
    std::unique_ptr<Tfm_ModemEdit> window;
};

TEST_F(LogDockTest, TheContextMenuIsRussianAndItsItemsCopySelectAndClear) {
    Read();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    QMenu* menu = RightClickLog();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            items << action->text();
        }
    }
    ASSERT_EQ(items.join('|').toStdString(),
              QStringList({CopyItem, SelectAllItem, ClearItem, SaveItem}).join('|').toStdString());
    // Nothing is selected yet, so there is nothing to copy.
    EXPECT_FALSE(ItemOf(menu, CopyItem)->isEnabled());
    ChooseWithKeys(menu, SelectAllItem);
    EXPECT_EQ(Log()->textCursor().selectedText().size(), Log()->toPlainText().size());

    QApplication::clipboard()->clear();
    menu = RightClickLog();
    ASSERT_NE(menu, nullptr);
    ChooseWithKeys(menu, CopyItem);
    EXPECT_EQ(QApplication::clipboard()->text(), Log()->toPlainText());

    menu = RightClickLog();
    ASSERT_NE(menu, nullptr);
    ChooseWithKeys(menu, ClearItem);
    EXPECT_TRUE(Log()->document()->isEmpty());
    EXPECT_EQ(Log()->OkCount(), 0);

    // An empty log has nothing to clear or save.
    menu = RightClickLog();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(ItemOf(menu, ClearItem)->isEnabled());
    EXPECT_FALSE(ItemOf(menu, SaveItem)->isEnabled());
    QTest::keyClick(menu, Qt::Key_Escape);

    // The next command starts the log afresh with its own first line.
    Read();
    EXPECT_TRUE(SeparatorLine.match(Lines().front()).hasMatch()) << Lines().front().toStdString();
}

TEST_F(LogDockTest, TheSavedLogIsTheShownTextWithThePasswordMaskedAndTheCommandsSeparated) {
    TypePassword(Password);
    Write(1); // sends the page's password to the device
    Read();   // reads it back
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ASSERT_EQ(bench.device.Gprs().Pwd, Password.toStdString());

    SaveLogAs(folder.filePath("for-support"));
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ASSERT_EQ(prompts.saveRequests.size(), 1U);
    EXPECT_TRUE(prompts.saveRequests[0].filter.contains("*.txt"));
    EXPECT_FALSE(prompts.saveRequests[0].fileName.isEmpty());
    // Without an extension of its own the file becomes a text file.
    const std::string bytes = ReadFileBytes(ToPath(folder.filePath("for-support.txt")));
    const QString saved = QString::fromUtf8(bytes);
    EXPECT_EQ(saved, Log()->toPlainText() + '\n');
    for (const QString& secret : {Password, PasswordHex, DevicePassword, DevicePasswordHex}) {
        EXPECT_FALSE(saved.contains(secret)) << secret.toStdString();
    }
    // The password's bytes were there, masked: sent in the write and read back after it.
    EXPECT_GE(saved.count(QStringLiteral("02 ** ** ** ** ** 00")), 2) << bytes;

    // Each command begins with the line with its time, then its own first line.
    const QStringList lines = saved.split('\n');
    QStringList commands;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (SeparatorLine.match(lines[i]).hasMatch()) {
            commands << lines[i + 1].section(QStringLiteral("  "), 1);
        }
    }
    EXPECT_TRUE(SeparatorLine.match(lines.front()).hasMatch()) << bytes;
    EXPECT_EQ(commands.join('|').toStdString(),
              "Запись параметров модемов в прибор|Чтение параметров модемов из прибора")
        << bytes;
}

TEST_F(LogDockTest, ASaveThatCannotBeWrittenSaysWhyAndACancelledOneWritesNothing) {
    Read();
    const QString missing = folder.filePath("no-such-folder/log.txt");
    const QString aFolder = folder.filePath("taken.txt");
    ASSERT_TRUE(QDir().mkdir(aFolder));
    struct Case {
        const char* name;
        std::optional<QString> fileName;
        bool reported;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, false},
        {"a folder", aFolder, true},
        {"in a missing folder", missing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        SaveLogAs(c.fileName);
        if (!c.reported) {
            EXPECT_TRUE(prompts.messages.empty());
            continue;
        }
        ASSERT_EQ(prompts.messages.size(), 1U);
        const QString start = QStringLiteral("Ошибка записи файла \"") + *c.fileName + "\": ";
        EXPECT_TRUE(prompts.messages[0].startsWith(start)) << prompts.messages[0].toStdString();
        // The reason follows.
        EXPECT_GT(prompts.messages[0].size(), start.size());
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(QFileInfo(aFolder).isDir());
}

TEST_F(LogDockTest, TheDownloadStartsWithTheSeparatorToo) {
    window->Store().Set("DownloadHost", QStringLiteral("127.0.0.1:1"));
    window->SetDownloadTimeout(2000);
    Read();
    Find<QToolButton>("btn_GetFromHTTP")->click();
    const QStringList lines = Lines();
    qsizetype last = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (SeparatorLine.match(lines[i]).hasMatch()) {
            last = i;
        }
    }
    ASSERT_GT(last, 0) << Log()->toPlainText().toStdString();
    ASSERT_LT(last + 1, lines.size());
    EXPECT_TRUE(lines[last + 1].contains(QStringLiteral("  Загрузка базы драйверов: http://")))
        << lines[last + 1].toStdString();
}

TEST_F(LogDockTest, LongLinesWrapAndNewLinesNeverMoveTheViewSideways) {
    const QString words = QStringLiteral("ответ модема OK ").repeated(19).left(300);
    const QString hexRun = QStringLiteral("3A0402").repeated(50); // no place to break a word
    QScrollBar* sideways = Log()->horizontalScrollBar();
    for (const QString& text : {words, hexRun}) {
        SCOPED_TRACE(text.left(12).toStdString());
        window->LogDock()->AddLine({LogKind::Ok, text.toStdString()});
        QCoreApplication::processEvents();
        EXPECT_EQ(sideways->maximum(), 0);
        EXPECT_EQ(sideways->value(), 0);
        EXPECT_FALSE(sideways->isVisible());
        // The whole line is there, over several rows.
        const QTextBlock last = Log()->document()->lastBlock();
        EXPECT_EQ(last.text(), text);
        EXPECT_GT(last.layout()->lineCount(), 1);
    }
}

// The colour a block's text is drawn in: its own, or the palette's text colour.
QColor DrawnColour(const QTextBlock& block, const QPalette& palette) {
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock);
    const QTextCharFormat format = cursor.charFormat();
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                            : palette.color(QPalette::Text);
}

TEST_F(LogDockTest, EveryKindReadsOnLightAndDarkPalettes) {
    struct PaletteCase {
        const char* name;
        QColor base;
        QColor text;
    };
    const PaletteCase palettes[] = {
        {"light", Qt::white, Qt::black},
        {"dark", QColor(0x1E, 0x1E, 0x1E), QColor(0xDC, 0xDC, 0xDC)},
        {"dark blue", QColor(0x00, 0x2B, 0x36), QColor(0xEE, 0xE8, 0xD5)},
        {"mid grey", QColor(0x77, 0x77, 0x77), Qt::black},
        {"light again", QColor(0xF5, 0xF5, 0xF0), QColor(0x20, 0x20, 0x20)},
    };
    const LogKind kinds[] = {LogKind::Info, LogKind::Ok, LogKind::Warning, LogKind::Error};
    for (const PaletteCase& c : palettes) {
        SCOPED_TRACE(c.name);
        // Lines from before the change are shown anew in the new palette's colours.
        for (const LogKind kind : kinds) {
            window->LogDock()->AddLine({kind, "before"});
        }
        QPalette palette = Log()->palette();
        palette.setColor(QPalette::Base, c.base);
        palette.setColor(QPalette::Text, c.text);
        Log()->setPalette(palette);
        for (const LogKind kind : kinds) {
            window->LogDock()->AddLine({kind, "after"});
        }
        int checked = 0;
        for (QTextBlock block = Log()->document()->begin(); block.isValid(); block = block.next()) {
            const QColor drawn = DrawnColour(block, Log()->palette());
            EXPECT_GE(ContrastRatio(drawn, Log()->palette().color(QPalette::Base)), 4.5)
                << block.text().toStdString() << " in " << drawn.name().toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 8);
    }
}

} // namespace
} // namespace mdrv::test
