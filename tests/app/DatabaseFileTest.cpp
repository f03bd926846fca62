// "Читать файл базы" and "Записать в файл базу": dialogs, stored names, forced extensions,
// failures, and the command-line and drag-and-drop ways of opening a file.

#include "FakePrompts.h"

#include "model/CmpTestSupport.h"
#include "model/FileIO.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace mdrv::test {
namespace {

using DatabaseFiles = EditorFixture;

// The same path serves as the open dialog's answer and as the name the tests expect to be stored
// under DrvFileName and offered by later dialogs.
QString Fixture() {
    return QStringLiteral(MDRV_FIXTURES "/ModemData_28.mdrv");
}

// Opening with WriteOnly truncates an existing file first. ASSERT_TRUE inside a void helper
// returns only from the helper, so a failed open does not stop the calling test.
void WriteText(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as an empty byte array, so a check such as startsWith("[") on
// a missing file is simply false.
QByteArray ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(DatabaseFiles, OpenReadsTheFileAndStoresItsName) {
    Show();
    // Queues the answer for the next open dialog: the fixture path with filter index 1.
    prompts.opens.push_back(FileDialogAnswer{Fixture(), 1});
    Find<QAction>("act_OpenFile")->trigger();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Slot(0).Name, "Siemens MC35i");
    EXPECT_EQ(ModemList()->currentIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>("ed_InitDelay")->text(), QStringLiteral("10"));
    // The stored name is checked only after the window is destroyed, so it must already be in the
    // store by then.
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("DrvFileName").toString(), Fixture());

    // A fresh window with no answer queued: the test checks only that the second open dialog is
    // requested with the stored name.
    Show();
    Find<QAction>("act_OpenFile")->trigger();
    ASSERT_EQ(prompts.openRequests.size(), 2u);
    EXPECT_EQ(prompts.openRequests[1].fileName, Fixture());
}

TEST_F(DatabaseFiles, FailedReadShowsTheMessageAndChangesNothing) {
    OpenFixture();
    // Slot 2 is selected so the test can see whether a failed read moves the selection.
    ModemList()->setCurrentIndex(2);
    const MDMList before = window->Database();
    // Nothing is written at this path, so reading it must fail.
    const QString missing = TempPath("missing.mdrv");
    prompts.opens.push_back(FileDialogAnswer{missing, 1});
    Find<QAction>("act_OpenFile")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(
        prompts.messages[0].startsWith(QStringLiteral("Ошибка чтения файла \"%1\"").arg(missing)))
        << prompts.messages[0].toStdString();
    EXPECT_EQ(prompts.kindedMessages.back().first, MessageKind::Error);
    EXPECT_EQ(ModemList()->count(), ModemSlotCount);
    EXPECT_EQ(ModemList()->currentIndex(), 2);
    EXPECT_EQ(window->Database().Modems, before.Modems);
    EXPECT_FALSE(window->Reloading());
}

// Ctrl+O on what is no database refuses it and keeps the open one; a cut database opens with
// a message that lists what it lacks.
TEST_F(DatabaseFiles, OpeningWhatIsNoDatabaseIsRefusedAndACutOneSaysWhatIsMissing) {
    const QByteArray sample = [] {
        QFile file(Fixture());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The cut case keeps the first 900 bytes, which is only a real cut if the fixture is longer
    // than that.
    ASSERT_GT(sample.size(), 900);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message; // its start after the file's name
        bool opened;
    };
    // The first case gives an explicit length so the bytes after the first zero stay in the array;
    // a plain char pointer would end it there. The third case is the fixture cut mid-line.
    const Case cases[] = {
        {"Drivers.CMDRV", QByteArray("AACS\x01\x00\x00\x00\xff\xfe binary", 18),
         ": это не база драйверов модемов (в нём есть нулевые байты)", false},
        {"notes.mdrv", "Modems to order:\r\nSiemens MC35i\r\n",
         ": это не база драйверов модемов (в нём нет секции [ModemList])", false},
        {"cut.mdrv", sample.left(900),
         " прочитан не полностью:\nфайл обрывается посреди строки: его конец потерян\n"
         "слот 2: нет секций модема \"Wavecom Fastrack\"",
         true},
    };
    // Joins the status bar's current message with the text of every label in it, separated by '|',
    // so a text shown either way is found.
    const auto statusText = [this] {
        QString text = window->statusBar()->currentMessage();
        for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
            text += QLatin1Char('|') + label->text();
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        // Each case starts from the fixture again, so one case's result cannot leak into the next.
        OpenFixture();
        ModemList()->setCurrentIndex(1);
        const QString path = TempPath(c.name);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        prompts.opens.push_back(FileDialogAnswer{path, 1});
        // Ctrl+O is sent to the modem list and reaches the open action from there, as the user's
        // key would.
        QTest::keyClick(ModemList(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(prompts.messages.size(), 1u);
        // For example, cut.mdrv is opened, so its message must begin "Файл \"<path>\"" followed by
        // " прочитан не полностью:…". The refused files begin with the read error instead.
        const QString prefix = c.opened ? QStringLiteral("Файл \"%1\"").arg(path)
                                        : QStringLiteral("Ошибка чтения файла \"%1\"").arg(path);
        EXPECT_TRUE(prompts.messages[0].startsWith(prefix + QString::fromUtf8(c.message)))
            << prompts.messages[0].toStdString();
        // What could not be read is a failure; what was read in part, a warning.
        EXPECT_EQ(prompts.kindedMessages.back().first,
                  c.opened ? MessageKind::Warning : MessageKind::Error);
        EXPECT_EQ(statusText().contains(QStringLiteral("База драйверов прочитана")), c.opened)
            << statusText().toStdString();
        // A refused file leaves the fixture's slot 1, and the cut file names the same modem, so
        // the name holds in every case.
        EXPECT_EQ(Slot(1).Name, "Wavecom Fastrack"); // listed in the cut file too
        // True only when no section of slot 1 has strings. The fixture's slot 1 has strings, so
        // this can be true only after the cut file is read.
        const bool noStrings =
            std::all_of(Slot(1).Sects.begin(), Slot(1).Sects.end(),
                        [](const MDMSect& sect) { return sect.Strings.empty(); });
        EXPECT_EQ(noStrings, c.opened); // the cut file lacks slot 2's sections
    }
}

// A few kilobytes that decode to 4 GiB: refused on the sizes its blocks declare, so the
// window answers at once with a message instead of freezing while gigabytes are decoded.
TEST_F(DatabaseFiles, ADecompressionBombIsRefusedWithTheCapInTheMessage) {
    OpenFixture();
    const QString path = TempPath("bomb.cmdrv");
    // Filter index 2 selects the compressed kind for the open dialog below.
    WriteFileAtomically(path.toStdString(), ZeroBomb(256));
    prompts.opens.push_back(FileDialogAnswer{path, 2});
    Find<QAction>("act_OpenFile")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(
        prompts.messages[0].contains(QStringLiteral("Ошибка чтения файла \"%1\"").arg(path)));
    // The refusal must name the cap, 64 MiB.
    EXPECT_TRUE(prompts.messages[0].contains("64 MiB")) << prompts.messages[0].toStdString();
    // A refused file leaves the full set of slots.
    EXPECT_EQ(ModemList()->count(), ModemSlotCount);
}

TEST_F(DatabaseFiles, WriteTakesTheTypedKindOrTheExtensionOfTheChosenFilter) {
    OpenFixture();
    const MDMList before = window->Database();
    // The name is typed without an extension, and filter 1 adds .mdrv, giving copy.mdrv.
    prompts.saves.push_back(FileDialogAnswer{TempPath("copy"), 1});
    Find<QAction>("act_WriteFile")->trigger();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages[0].toStdString();
    ASSERT_TRUE(QFile::exists(TempPath("copy.mdrv")));

    MDMList reread;
    std::string messages;
    // The written copy is read back with the model's own loader and compared slot by slot with the
    // database before the write.
    ASSERT_TRUE(LoadDrvFile(TempPath("copy.mdrv").toStdString(), reread, nullptr, messages));
    for (std::size_t i = 0; i < ModemSlotCount; ++i) {
        ExpectSameDriver(reread.Modems[i], before.Modems[i]);
    }

    // A typed kind wins over the filter, in any letter case; another extension gives way to
    // the filter's.
    struct Case {
        const char* typed;
        int filterIndex;
        const char* written;
        const char* start;
    };
    // "name.txt" with filter 2 becomes name.cmdrv, starting "AACS". "typed.MDRV" keeps its kind
    // whatever the filter and is written in lower case as text starting "[". "packed.Cmdrv" wins
    // over filter 1.
    const Case cases[] = {{"name.txt", 2, "name.cmdrv", "AACS"},
                          {"typed.MDRV", 2, "typed.mdrv", "["},
                          {"packed.Cmdrv", 1, "packed.cmdrv", "AACS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts.saves.push_back(FileDialogAnswer{TempPath(c.typed), c.filterIndex});
        Find<QAction>("act_WriteFile")->trigger();
        EXPECT_TRUE(ReadText(TempPath(c.written)).startsWith(c.start));
        // The store's save name follows each written file, not the typed one.
        EXPECT_EQ(window->Store().Text("DrvSaveFileName"), TempPath(c.written));
    }
    // The extension that gave way to the filter must leave no file behind.
    EXPECT_FALSE(QFile::exists(TempPath("name.txt")));
    CloseAndDestroy();
    // After closing, the last save's name, packed.cmdrv, is what stays stored.
    EXPECT_EQ(StoredValue("DrvSaveFileName").toString(), TempPath("packed.cmdrv"));
}

TEST_F(DatabaseFiles, WritingOverALongerFileLeavesNothingOfIt) {
    OpenFixture();
    const QString path = TempPath("over.mdrv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 200000 bytes of 'x', far longer than the database written over it.
        file.write(QByteArray(200000, 'x'));
    }
    prompts.saves.push_back(FileDialogAnswer{path, 1});
    prompts.yesNo.push_back(true); // replace it
    Find<QAction>("act_WriteFile")->trigger();
    ASSERT_TRUE(prompts.messages.empty());
    const std::string text = ReadFileBytes(path.toStdString());
    // No run of 'x' left and a shorter size show the old file was truncated, not overwritten from
    // its start.
    EXPECT_EQ(text.find("xxxx"), std::string::npos);
    EXPECT_LT(text.size(), 200000u);
}

TEST_F(DatabaseFiles, UnwritableTargetShowsTheWriteLineAndKeepsTheDatabase) {
    OpenFixture();
    const MDMList before = window->Database();
    {
        // A plain file named "file" makes "file/db.mdrv" a path under a non-directory, so the
        // write has to fail.
        QFile notAFolder(TempPath("file"));
        ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    }
    const QString target = TempPath("file/db.mdrv");
    prompts.saves.push_back(FileDialogAnswer{target, 1});
    Find<QAction>("act_WriteFile")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(
        prompts.messages[0].contains(QStringLiteral("Ошибка записи файла \"%1\"").arg(target)));
    // A failed write keeps the window open and the database in it.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Database().Modems[0].Name, before.Modems[0].Name);
}

TEST_F(DatabaseFiles, CancelledDialogsKeepStoredNamesButTheSaveStoresThePage) {
    StoreValue("DrvFileName", "/old/open.mdrv");
    StoreValue("DrvSaveFileName", "/old/save.mdrv");
    Show();
    Find<QAction>("act_WriteFile")->trigger(); // cancelled: a new base offers the last save
    EXPECT_EQ(prompts.saveRequests.at(0).fileName, QStringLiteral("/old/save.mdrv"));
    OpenFixture(); // a command-line read stores its own name
    Find<QLineEdit>("ed_CmdDelay")->setText("77");
    Find<QAction>("act_WriteFile")->trigger(); // cancelled
    // The cancelled save still stores the page, so the typed CmdDelay of 77 reaches slot 0.
    EXPECT_EQ(Slot(0).CmdDelay, 77);
    // The file being edited is offered, in its own format.
    EXPECT_EQ(prompts.saveRequests.at(1).fileName, Fixture());
    // Filter index 1 is the fixture's own .mdrv format.
    EXPECT_EQ(prompts.saveRequests.at(1).filterIndex, 1);
    // Two Discard answers are queued for the save questions the open may raise over the unsaved
    // edit.
    prompts.saveAnswers = {SaveAnswer::Discard, SaveAnswer::Discard};
    Find<QAction>("act_OpenFile")->trigger(); // cancelled
    EXPECT_EQ(prompts.openRequests.at(0).fileName, Fixture());
    CloseAndDestroy();
    // Every save dialog was cancelled, so the stored save name is still the old one.
    EXPECT_EQ(StoredValue("DrvSaveFileName").toString(), QStringLiteral("/old/save.mdrv"));
    // The open name was replaced by the command-line read of the fixture.
    EXPECT_EQ(StoredValue("DrvFileName").toString(), Fixture());
}

// Each save command, as the user gives it: Ctrl+Shift+S, or a click on the page's button.
TEST_F(DatabaseFiles, EverySaveOverAnExistingFileAsksAndNoKeepsIt) {
    OpenFixture();
    // The window is made active and the test waits for it, so the key presses in the cases reach
    // it.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    struct Case {
        const char* what;
        QString target; // already carries the extension the filter forces
        int filterIndex;
        std::function<void()> press;
    };
    auto* pages = Find<QTabWidget>("pgc_MainPrm");
    // Builds a case's press: switch to page 1, where these buttons sit, then click the named
    // button. The name is a string literal, so the inner closure may keep the pointer.
    const auto click = [this, pages](const char* button) {
        return [this, pages, button] {
            pages->setCurrentIndex(1);
            QTest::mouseClick(Find<QToolButton>(button), Qt::LeftButton);
        };
    };
    const Case cases[] = {
        {"database", TempPath("other.mdrv"), 1,
         [this] {
             QTest::keyClick(ModemList(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"GPRS settings", TempPath("other.gpdat"), 1, click("btn_GPRSWriteFile")},
        {"device data", TempPath("other.dmdrv"), 1, click("btn_WriteDevFile")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each target is first filled with foreign text that must survive the "No" answer.
        WriteText(c.target, "another program's work");
        prompts.questions.clear();
        prompts.saveRequests.clear();
        // "No": the dialog comes back on the refused name; cancelling it writes nothing.
        prompts.saves = {FileDialogAnswer{c.target, c.filterIndex}};
        prompts.yesNo = {false};
        c.press();
        ASSERT_EQ(prompts.questions.size(), 1u);
        EXPECT_EQ(prompts.questions[0],
                  QStringLiteral("Сохранение файла|Файл \"%1\" уже существует. Заменить?")
                      .arg(QDir::toNativeSeparators(c.target)));
        EXPECT_EQ(prompts.yesVerbs.back(), QStringLiteral("Заменить"));
        // The refused name brings the save dialog back a second time; its queued answers are
        // spent, so nothing is written.
        ASSERT_EQ(prompts.saveRequests.size(), 2u);
        EXPECT_EQ(prompts.saveRequests[1].fileName, c.target);
        EXPECT_EQ(ReadText(c.target), QByteArray("another program's work"));

        prompts.saves = {FileDialogAnswer{c.target, c.filterIndex}};
        prompts.yesNo = {true};
        c.press();
        // The questions are not cleared between the two rounds, so the second "Replace?" makes
        // two.
        EXPECT_EQ(prompts.questions.size(), 2u);
        // All three kinds are checked to be written as text starting "[".
        EXPECT_TRUE(ReadText(c.target).startsWith("["));
        EXPECT_TRUE(prompts.messages.empty());
    }
}

TEST_F(DatabaseFiles, SavingOverWhatAnotherProgramWroteSinceTheReadAsksThat) {
    const QString path = TempPath("shared.mdrv");
    ASSERT_TRUE(QFile::copy(Fixture(), path));
    Show();
    // The file is read straight from a path, as from the command line, so the editor knows its
    // state at the read.
    window->OpenDataFile(path.toStdString());
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The file changes after the read, which the next save must notice.
    WriteText(path, "[ModemList]\r\nItem1=Written by another program\r\n");
    // Each save clears the questions first, so every check sees only the question that save asked.
    const auto save = [this, &path](bool replace) {
        prompts.questions.clear();
        prompts.saves = {FileDialogAnswer{path, 1}};
        prompts.yesNo = {replace};
        QTest::keyClick(ModemList(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    };

    save(false);
    EXPECT_EQ(prompts.questions,
              std::vector<QString>{QStringLiteral(
                  "Сохранение файла|Файл изменён другой программой. Заменить его?")});
    EXPECT_TRUE(ReadText(path).contains("Written by another program"));

    save(true);
    EXPECT_FALSE(ReadText(path).contains("Written by another program"));
    // Now it holds what the editor saved: the plain question again.
    save(false);
    // Once the editor itself wrote the file, only the plain overwrite question is asked.
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_TRUE(prompts.questions[0].endsWith(QStringLiteral("уже существует. Заменить?")));
}

TEST_F(DatabaseFiles, AllUnnamedModemsReadAsFifteenFreeSlots) {
    const QString path = TempPath("empty.mdrv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two modems with empty names make up the whole list.
        file.write("[ModemList]\r\nItem1=\r\nItem2=\r\n");
    }
    Show();
    window->OpenDataFile(path.toStdString());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(ModemList()->count(), ModemSlotCount);
    // A free slot is shown by its number and "(свободно)".
    EXPECT_EQ(ModemList()->itemText(0), QStringLiteral(" 1. (свободно)"));
}

TEST_F(DatabaseFiles, DroppedFileIsOpened) {
    Show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Fixture())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    // The drop counts only if the drag-enter was accepted first.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // The dropped fixture is loaded: its second modem fills slot 1, and the list shows it as " 2.
    // Wavecom Fastrack".
    EXPECT_EQ(Slot(1).Name, "Wavecom Fastrack");
    EXPECT_EQ(ModemList()->itemText(1), QStringLiteral(" 2.  Wavecom Fastrack"));
}

} // namespace
} // namespace mdrv::test
