// The dialogs the editor asks through: the file dialogs show every file a command reads and
// keep the kind a typed name says, the message boxes carry an icon, the program's name and the
// verb of what they offer, and the rename dialog says its limit and refuses a name in use. The
// real dialogs are driven with key and mouse events, as a user works.
#include "FakePrompts.h"

#include "app/DocumentCommands.h"
#include "model/FileIO.h"
#include "support/Codec1251.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace mdrv::test {
namespace {

QString Fixture() {
    return QStringLiteral(MDRV_FIXTURES "/ModemData_28.mdrv");
}

// Answers the next modal dialog of type T once a command has put it up. It looks from the
// event loop without blocking it, so that one dialog may follow another; a dialog that does
// not come within seconds fails the test, and one that the answer leaves open is closed, so
// that no test hangs. Nothing is answered once `context` is gone.
template <typename T>
void AnswerModal(QObject* context, std::function<void(T&)> answer, int triesLeft = 500) {
    QTimer::singleShot(10, context, [context, answer = std::move(answer), triesLeft]() mutable {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (triesLeft == 0) {
                ADD_FAILURE() << "no " << T::staticMetaObject.className() << " came up";
                return;
            }
            AnswerModal<T>(context, std::move(answer), triesLeft - 1);
            return;
        }
        const QPointer<T> shown(dialog);
        answer(*dialog);
        if (shown && shown->isVisible()) {
            ADD_FAILURE() << "the answer left the dialog open";
            shown->reject();
        }
    });
}

// Enter in a field: while the completer's list is open, the key goes to the list, which
// passes it on to the field.
void PressEnterIn(QLineEdit& field) {
    QCompleter* completer = field.completer();
    QWidget* list = completer != nullptr ? completer->popup() : nullptr;
    QTest::keyClick(list != nullptr && list->isVisible() ? list : &field, Qt::Key_Return);
}

// Pastes `text` over what the field holds, as a user pastes a path copied from elsewhere.
// Typed key by key, a path would not do: the dialog selects each folder on the way, and a
// folder it selected stays chosen.
void PasteInto(QLineEdit& field, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
}

// Selects the field's text and types `text` over it, key by key. The test keyboard has keys
// for ASCII only; a Cyrillic letter comes as the text of a key, as a Russian layout gives it.
void Retype(QLineEdit& field, const QString& text) {
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    for (const QChar letter : text) {
        if (letter.unicode() < 0x80) {
            QTest::keyClick(&field, letter.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QString(letter),
                                Qt::NoModifier);
        }
    }
}

// --- the file dialogs' names and filters ---------------------------------------------------------

TEST(SavedFileName, ATypedKindDecidesAndOnlyOtherNamesTakeTheChosenFilters) {
    const QStringList database{".mdrv", ".cmdrv"};
    const QStringList gprs{".gpdat", ".cgpdat"};
    struct Case {
        const char* typed;
        const QStringList& kinds;
        int filterIndex;
        const char* saved;
    };
    const Case cases[] = {
        {"/d/mysettings.gpdat", gprs, 2, "/d/mysettings.gpdat"},
        // Any letter case names the kind, spelled as the reader and the writer know it.
        {"/d/X.GPDAT", gprs, 2, "/d/X.gpdat"},
        {"/d/X.CGPDAT", gprs, 1, "/d/X.cgpdat"},
        {"/d/name.cmdrv", database, 1, "/d/name.cmdrv"},
        {"/d/name", database, 1, "/d/name.mdrv"},
        {"/d/name", database, 2, "/d/name.cmdrv"},
        // An extension of no kind of this dialog is replaced, another dialog's kind too.
        {"/d/name.txt", database, 1, "/d/name.mdrv"},
        {"/d/name.gpdat", database, 2, "/d/name.cmdrv"},
        // A dot in a folder's name is no extension.
        {"/d/v1.2/name", gprs, 1, "/d/v1.2/name.gpdat"},
        {"C:\\d.x\\name", database, 2, "C:\\d.x\\name.cmdrv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SavedFileName(c.typed, c.kinds, c.filterIndex), c.saved)
            << c.typed << " " << c.filterIndex;
    }
}

TEST(OpenDialogFilter, AllTheKindsComeFirstThenEachAsGivenThenAllFiles) {
    struct Case {
        const char* allKinds;
        const char* filter;
        QStringList names;
    };
    const Case cases[] = {
        {"Все базы драйверов",
         DrvFileFilter,
         {"Все базы драйверов (*.mdrv *.cmdrv)", "Modem driver Files (*.mdrv)",
          "Compressed driver (*.cmdrv)", "Все файлы (*.*)"}},
        {"Все файлы GPRS параметров",
         GprsFileFilter,
         {"Все файлы GPRS параметров (*.gpdat *.cgpdat)", "GPRS Settings Files (*.gpdat)",
          "Compressed GPRS settings (*.cgpdat)", "Все файлы (*.*)"}},
        {"Все файлы данных прибора",
         DevFileFilter,
         {"Все файлы данных прибора (*.dmdrv *.cdmdrv)", "Device modem driver Files (*.dmdrv)",
          "Compressed device driver (*.cdmdrv)", "Все файлы (*.*)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameFiltersOf(OpenDialogFilter(c.allKinds, c.filter)), c.names) << c.filter;
    }
}

// --- which filter each dialog starts with ------------------------------------------------------

class FileDialogs : public EditorFixture {
protected:
    void Start() {
        Show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void ClickOnDevicePage(const char* button) {
        Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
        QTest::mouseClick(Find<QToolButton>(button), Qt::LeftButton);
    }
    void PressOpen() { QTest::keyClick(ModemList(), Qt::Key_O, Qt::ControlModifier); }
};

TEST_F(FileDialogs, AnOpenDialogStartsWithAllItsKindsThenWithTheFilterChosenInItLast) {
    Start();
    prompts.unansweredSave = SaveAnswer::Discard;
    PressOpen(); // cancelled: nothing is remembered
    prompts.opens.push_back(FileDialogAnswer{Fixture(), 2});
    PressOpen();
    ClickOnDevicePage("btn_GPRSReadFile");
    ASSERT_EQ(prompts.openRequests.size(), 3u);
    for (const FileDialogRequest& request : prompts.openRequests) {
        EXPECT_EQ(request.filterIndex, 1);
    }
    EXPECT_EQ(NameFiltersOf(prompts.openRequests[0].filter).value(0),
              QStringLiteral("Все базы драйверов (*.mdrv *.cmdrv)"));
    EXPECT_EQ(NameFiltersOf(prompts.openRequests[2].filter).value(0),
              QStringLiteral("Все файлы GPRS параметров (*.gpdat *.cgpdat)"));

    // The next run: each dialog has its own filter.
    CloseAndDestroy();
    prompts.openRequests.clear();
    Start();
    PressOpen();
    ClickOnDevicePage("btn_GPRSReadFile");
    ASSERT_EQ(prompts.openRequests.size(), 2u);
    EXPECT_EQ(prompts.openRequests[0].filterIndex, 2);
    EXPECT_EQ(prompts.openRequests[1].filterIndex, 1);

    // A stored filter that the dialog does not have is none.
    CloseAndDestroy();
    StoreValue("DrvFileNameFilter", 9);
    prompts.openRequests.clear();
    Start();
    PressOpen();
    ASSERT_EQ(prompts.openRequests.size(), 1u);
    EXPECT_EQ(prompts.openRequests[0].filterIndex, 1);
}

// A save dialog keeps the two kinds, one of which the file must be; it starts with the kind of
// the file last saved, the compressed one at first.
TEST_F(FileDialogs, ASaveDialogStartsWithTheKindLastSaved) {
    OpenFixture();
    Start();
    ClickOnDevicePage("btn_WriteDevFile"); // cancelled
    prompts.saves.push_back(FileDialogAnswer{TempPath("device.dmdrv"), 2});
    ClickOnDevicePage("btn_WriteDevFile");
    ClickOnDevicePage("btn_WriteDevFile"); // cancelled
    ASSERT_EQ(prompts.saveRequests.size(), 3u);
    EXPECT_EQ(prompts.saveRequests[0].filterIndex, 2);
    EXPECT_EQ(NameFiltersOf(prompts.saveRequests[0].filter),
              NameFiltersOf(QString::fromUtf8(DevFileFilter)));
    EXPECT_TRUE(ReadFileBytes(TempPath("device.dmdrv").toStdString()).starts_with("["));
    EXPECT_EQ(prompts.saveRequests[2].fileName, TempPath("device.dmdrv"));
    EXPECT_EQ(prompts.saveRequests[2].filterIndex, 1);
}

// --- the real dialogs --------------------------------------------------------------------------

// The window with the dialogs a user sees.
class RealDialogs : public FileDialogs {
protected:
    void StartWithDialogs() {
        window = std::make_unique<Tfm_ModemEdit>(dialogs);
        dialogs.SetParent(window.get());
        Start();
    }
    // The names the dialog's list shows.
    static QStringList Listed(QFileDialog& dialog) {
        auto* view = dialog.findChild<QListView*>("listView");
        QStringList names;
        if (view == nullptr) {
            return names;
        }
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names << view->model()->index(row, 0, root).data().toString();
        }
        return names;
    }
    static QModelIndex ListedItem(QListView& view, const QString& name) {
        const QModelIndex root = view.rootIndex();
        for (int row = 0; row < view.model()->rowCount(root); ++row) {
            const QModelIndex item = view.model()->index(row, 0, root);
            if (item.data().toString() == name) {
                return item;
            }
        }
        return {};
    }
    static QLineEdit* NameField(QFileDialog& dialog) {
        return dialog.findChild<QLineEdit*>("fileNameEdit");
    }

    QtPrompts dialogs;
};

TEST_F(RealDialogs, WithFreshSettingsTheOpenDialogListsEveryDatabaseAndOpensOne) {
    ASSERT_TRUE(QFile::copy(Fixture(), TempPath("ModemData_28.mdrv")));
    WriteFileAtomically(TempPath("packed.cmdrv").toStdString(), "not read");
    WriteFileAtomically(TempPath("notes.txt").toStdString(), "not read");
    StartWithDialogs();
    bool answered = false;
    AnswerModal<QFileDialog>(window.get(), [&](QFileDialog& dialog) {
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->currentText(), QStringLiteral("Все базы драйверов (*.mdrv *.cmdrv)"));
        EXPECT_EQ(types->count(), 4);
        QLineEdit* field = NameField(dialog);
        ASSERT_NE(field, nullptr);
        // Into the folder.
        PasteInto(*field, QDir::toNativeSeparators(folder.path()));
        PressEnterIn(*field);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QStringList names = Listed(dialog);
            return names.contains("ModemData_28.mdrv") && names.contains("packed.cmdrv");
        })) << Listed(dialog).join(' ').toStdString();
        EXPECT_FALSE(Listed(dialog).contains("notes.txt"));
        // The last filter shows every file.
        types->setFocus();
        QTest::keyClick(types, Qt::Key_End);
        EXPECT_EQ(types->currentText(), QStringLiteral("Все файлы (*.*)"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog).contains("notes.txt"); }));
        QTest::keyClick(types, Qt::Key_Home);
        // The file clicked in the list, then its name typed.
        auto* view = dialog.findChild<QListView*>("listView");
        QModelIndex item;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            item = ListedItem(*view, "ModemData_28.mdrv");
            return item.isValid() && !ListedItem(*view, "notes.txt").isValid();
        }));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        Retype(*field, "ModemData_28.mdrv");
        PressEnterIn(*field);
        answered = true;
    });
    PressOpen();
    EXPECT_TRUE(answered);
    EXPECT_EQ(Slot(0).Name, "Siemens MC35i");
    EXPECT_EQ(window->Store().Text("DrvFileName"), TempPath("ModemData_28.mdrv"));
}

// The settings were last saved compressed: the dialog starts there, with that filter.
TEST_F(RealDialogs, ATypedTextExtensionIsKeptUnderTheCompressedFilter) {
    StoreValue("GPRSSaveFileName", TempPath("last.cgpdat"));
    StartWithDialogs();
    const QString typed = TempPath("mysettings.gpdat");
    bool answered = false;
    AnswerModal<QFileDialog>(window.get(), [&](QFileDialog& dialog) {
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->currentText(), QStringLiteral("Compressed GPRS settings (*.cgpdat)"));
        QLineEdit* field = NameField(dialog);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("last.cgpdat"));
        Retype(*field, "mysettings.gpdat");
        PressEnterIn(*field);
        answered = true;
    });
    ClickOnDevicePage("btn_GPRSWriteFile");
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ReadFileBytes(typed.toStdString()).starts_with("["));
    EXPECT_FALSE(QFile::exists(TempPath("mysettings.cgpdat")));
    EXPECT_EQ(window->Store().Text("GPRSSaveFileName"), typed);
}

// --- message boxes -----------------------------------------------------------------------------

TEST(MessageBoxes, EachKindHasItsIconAndTheProgramsName) {
    struct Case {
        MessageKind kind;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {{MessageKind::Information, QMessageBox::Information},
                          {MessageKind::Warning, QMessageBox::Warning},
                          {MessageKind::Error, QMessageBox::Critical}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        QObject context;
        QtPrompts prompts;
        bool answered = false;
        AnswerModal<QMessageBox>(&context, [&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), c.icon);
            EXPECT_EQ(box.windowTitle(), QString::fromUtf8(ProgramName));
            EXPECT_EQ(box.text(), QStringLiteral("Текст сообщения"));
            QTest::keyClick(&box, Qt::Key_Return);
            answered = true;
        });
        prompts.ShowMessage(c.kind, QStringLiteral("Текст сообщения"));
        EXPECT_TRUE(answered);
    }
}

TEST(MessageBoxes, AQuestionOffersItsVerbAndCancelAndOnlyTheVerbAgrees) {
    struct Case {
        const char* how;
        std::function<void(QMessageBox&)> press;
        bool agreed;
    };
    const auto button = [](QMessageBox& box, const QString& text) {
        for (QAbstractButton* b : box.buttons()) {
            if (b->text() == text) {
                return b;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return box.buttons().value(0);
    };
    const Case cases[] = {
        {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"click on Отмена",
         [&](QMessageBox& box) { QTest::mouseClick(button(box, "Отмена"), Qt::LeftButton); },
         false},
        {"click on the verb",
         [&](QMessageBox& box) { QTest::mouseClick(button(box, "Удалить"), Qt::LeftButton); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QObject context;
        QtPrompts prompts;
        bool answered = false;
        AnswerModal<QMessageBox>(&context, [&](QMessageBox& box) {
            QStringList texts;
            for (const QAbstractButton* b : box.buttons()) {
                texts << b->text();
            }
            texts.sort();
            EXPECT_EQ(texts, (QStringList{"Отмена", "Удалить"}));
            EXPECT_EQ(box.icon(), QMessageBox::Question);
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Удаление модема"));
            c.press(box);
            answered = true;
        });
        EXPECT_EQ(prompts.AskYesNo(QStringLiteral("Удаление модема"),
                                   QStringLiteral("Удалить текущий модем из списка?"),
                                   QStringLiteral("Удалить")),
                  c.agreed);
        EXPECT_TRUE(answered);
    }
}

// --- the rename dialog -------------------------------------------------------------------------

TEST_F(RealDialogs, TheRenameDialogSaysWhatItDoesAndItsLimitAndKeepsTwentyCharacters) {
    StartWithDialogs();
    window->OpenDataFile(Fixture().toStdString());
    bool answered = false;
    AnswerModal<QInputDialog>(window.get(), [&](QInputDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Переименование модема"));
        const QLabel* label = dialog.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().startsWith(QStringLiteral("Новое имя модема")));
        EXPECT_TRUE(label->text().contains(QStringLiteral("не более 20 символов")))
            << label->text().toStdString();
        auto* field = dialog.findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Siemens MC35i"));
        Retype(*field, "ABCDEFGHIJKLMNOPQRSTUVWXY");
        EXPECT_EQ(field->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        PressEnterIn(*field);
        answered = true;
    });
    QTest::mouseClick(Find<QToolButton>("btn_EditMdmName"), Qt::LeftButton);
    EXPECT_TRUE(answered);
    EXPECT_EQ(Slot(0).Name, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(RealDialogs, ARenameToANameInUseInAnotherCaseOrWithBlanksIsRefused) {
    MDMList list;
    list.Modems[0].Name = "MODEM A";
    list.Modems[1].Name = "Other";
    list.Modems[2].Name = ToCp1251(QStringLiteral("МОДЕМ Б"));
    const std::string path = TempPath("names.mdrv").toStdString();
    std::string messages;
    ASSERT_TRUE(SaveDrvFile(path, list, nullptr, messages)) << messages;
    StartWithDialogs();
    window->OpenDataFile(path);
    struct Case {
        QString typed;
        QString refusal; // how the message starts
    };
    const Case cases[] = {
        {"modem a", QStringLiteral("Имя совпадает с именем модема 1 «MODEM A»")},
        {"  Modem A  ", QStringLiteral("Имя совпадает с именем модема 1 «MODEM A»")},
        {QStringLiteral("модем б"), QStringLiteral("Имя совпадает с именем модема 3 «МОДЕМ Б»")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ModemList()->setCurrentIndex(1);
        bool refused = false;
        AnswerModal<QInputDialog>(window.get(), [&](QInputDialog& dialog) {
            auto* field = dialog.findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            Retype(*field, c.typed);
            // The refusal comes once the name is given.
            AnswerModal<QMessageBox>(window.get(), [&](QMessageBox& box) {
                EXPECT_EQ(box.icon(), QMessageBox::Warning);
                EXPECT_EQ(box.windowTitle(), QString::fromUtf8(ProgramName));
                EXPECT_TRUE(box.text().startsWith(c.refusal)) << box.text().toStdString();
                QTest::keyClick(&box, Qt::Key_Return);
                refused = true;
            });
            PressEnterIn(*field);
        });
        QTest::mouseClick(Find<QToolButton>("btn_EditMdmName"), Qt::LeftButton);
        EXPECT_TRUE(refused);
        EXPECT_EQ(Slot(1).Name, "Other");
        EXPECT_EQ(ModemList()->itemText(1), QStringLiteral(" 2.  Other"));
    }
}

} // namespace
} // namespace mdrv::test
