#pragma once
// Answers the editor's questions from queues filled by the test and records every question;
// a question without a queued answer is cancelled, so no test ever waits on a dialog.

#include "app/DriverPage.h"
#include "app/FmModemEdit.h"
#include "app/Prompts.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "link/MemoryPort.h"
#include "model/DrvFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace mdrv::test {

template <typename T> std::optional<T> Take(std::deque<std::optional<T>>& queue) {
    std::optional<T> answer;
    if (!queue.empty()) {
        answer.swap(queue.front());
        queue.pop_front();
    }
    return answer;
}

class FakePrompts final : public Prompts {
public:
    void ShowMessage(MessageKind kind, const QString& text) override {
        messages.push_back(text);
        kindedMessages.emplace_back(kind, text);
    }
    void ShowStop(const QString& caption, const QString& text) override {
        stops.push_back(caption + "|" + text);
    }
    bool AskYesNo(const QString& caption, const QString& text, const QString& yesVerb) override {
        questions.push_back(caption + "|" + text);
        yesVerbs.push_back(yesVerb);
        return Take(yesNo).value_or(false);
    }
    std::optional<QString> InputBox(const QString&, const QString& prompt, const QString& initial,
                                    int maxLength) override {
        inputPrompts.push_back(prompt + "|" + initial);
        inputLimits.push_back(maxLength);
        return Take(inputs);
    }
    SaveAnswer AskSaveChanges(const QString& detail) override {
        saveQuestions.push_back(detail);
        return Take(saveAnswers).value_or(unansweredSave);
    }
    std::optional<FileDialogAnswer> OpenFile(const FileDialogRequest& request) override {
        openRequests.push_back(request);
        return Take(opens);
    }
    std::optional<FileDialogAnswer> SaveFile(const FileDialogRequest& request) override {
        saveRequests.push_back(request);
        return Take(saves);
    }
    std::optional<int> ChooseCopySource(const QStringList& lines) override {
        copyLists.push_back(lines);
        return Take(copies);
    }
    std::optional<EditorSettings> AskSettings(const EditorSettings& current) override {
        settingsQuestions.push_back(current);
        return Take(settingsAnswers);
    }

    std::vector<QString> messages;
    // The same with the kind of each, kept when a test clears `messages`.
    std::vector<std::pair<MessageKind, QString>> kindedMessages;
    std::vector<QString> stops;
    std::vector<QString> questions;
    std::vector<QString> yesVerbs; // the verb of each question, kept when `questions` is cleared
    std::vector<QString> inputPrompts;
    std::vector<int> inputLimits;
    std::vector<QString> saveQuestions;
    std::vector<FileDialogRequest> openRequests;
    std::vector<FileDialogRequest> saveRequests;
    std::vector<QStringList> copyLists;
    std::vector<EditorSettings> settingsQuestions;

    std::deque<std::optional<bool>> yesNo;
    std::deque<std::optional<QString>> inputs;
    std::deque<std::optional<SaveAnswer>> saveAnswers;
    // The answer when none is queued: keep the work.
    SaveAnswer unansweredSave = SaveAnswer::Cancel;
    std::deque<std::optional<FileDialogAnswer>> opens;
    std::deque<std::optional<FileDialogAnswer>> saves;
    std::deque<std::optional<int>> copies;
    std::deque<std::optional<EditorSettings>> settingsAnswers;
};

// The strings of a modem's first section of `kind`; none when it has no such section.
inline std::vector<MDMStr> StringsOfKind(const MDMData& modem, std::uint8_t kind) {
    for (const MDMSect& sect : modem.Sects) {
        if (sect.SectType == kind) {
            return sect.Strings;
        }
    }
    return {};
}

// Same driver, whatever order and empty sections the two hold.
inline void ExpectSameDriver(const MDMData& actual, const MDMData& expected) {
    EXPECT_EQ(actual.Name, expected.Name);
    EXPECT_EQ(actual.InitDelay, expected.InitDelay);
    EXPECT_EQ(actual.AnsTimeout, expected.AnsTimeout);
    EXPECT_EQ(actual.ConnectTimeout, expected.ConnectTimeout);
    EXPECT_EQ(actual.MdmType, expected.MdmType);
    for (const SectKindInfo& kind : SectKinds) {
        EXPECT_EQ(StringsOfKind(actual, kind.Value), StringsOfKind(expected, kind.Value))
            << kind.Suffix;
    }
}

// The private settings file the test environment names for the editor: never the user's
// own settings (the registry on Windows).
inline QString PrivateSettingsFile() {
    return qEnvironmentVariable("MDRV_SETTINGS_FOLDER") + "/Korvex/ORMI28_Modem.ini";
}

inline void ClearStoredSettings() {
    QSettings settings(PrivateSettingsFile(), QSettings::IniFormat);
    settings.clear();
    settings.sync();
}

inline QVariant StoredValue(const QString& name) {
    QSettings settings(PrivateSettingsFile(), QSettings::IniFormat);
    return settings.value("MdmDrvEdit/" + name);
}

inline void StoreValue(const QString& name, const QVariant& value) {
    QSettings settings(PrivateSettingsFile(), QSettings::IniFormat);
    settings.setValue("MdmDrvEdit/" + name, value);
    settings.sync();
}

// Tests of a write itself count its requests, drop its answers by number and read its log
// and status bar word for word: the backup's reads before it are left out there.
inline void WriteWithoutBackup() {
    StoreValue("BackupBeforeWrite", false);
}

// A window over a data module on an in-memory line, with no stored settings unless the
// test stores some before Create().
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ClearStoredSettings();
        WriteWithoutBackup();
        SetDataModule(&module);
    }
    void TearDown() override {
        window.reset();
        SetDataModule(nullptr);
    }

    Tfm_ModemEdit& Create() {
        window = std::make_unique<Tfm_ModemEdit>(prompts);
        return *window;
    }
    Tfm_ModemEdit& Show() {
        if (!window) {
            Create();
        }
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }
    // Destroys the window, which writes its stored values.
    void CloseAndDestroy() {
        window->close();
        window.reset();
    }

    template <typename T> T* Find(const char* name) {
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QComboBox* ModemList() { return Find<QComboBox>("cbx_MdmList"); }
    // Clicks through the menu bar as a user does: the menu's title, then each item of `path`,
    // opening the submenus on the way.
    void ClickMenu(const char* menu, std::initializer_list<QAction*> path) {
        QMenuBar* bar = window->menuBar();
        QMenu* open = bar->findChild<QMenu*>(menu);
        ASSERT_NE(open, nullptr) << menu;
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(open->menuAction()).center());
        for (QAction* item : path) {
            ASSERT_TRUE(QTest::qWaitFor([open] { return open->isVisible(); })) << menu;
            QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(item).center());
            if (item->menu() != nullptr) {
                open = item->menu();
                ASSERT_TRUE(QTest::qWaitFor([open] { return open->isVisible(); }))
                    << item->text().toStdString();
            }
        }
        QCoreApplication::processEvents();
    }
    QString TempPath(const QString& name) const { return folder.filePath(name); }
    // The status bar's words, wherever its labels put them.
    QString StatusText() {
        QString text = window->statusBar()->currentMessage();
        for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
            text += QLatin1Char('|') + label->text();
        }
        return text;
    }

    // Shows the window and reads `list` as the open command would.
    void OpenDatabase(MDMList list) {
        Show();
        const QString path = TempPath("given.mdrv");
        std::string messages;
        ASSERT_TRUE(SaveDrvFile(path.toStdString(), list, nullptr, messages)) << messages;
        window->OpenDataFile(path.toStdString());
        ASSERT_TRUE(prompts.messages.empty());
    }
    void OpenFixture() {
        Show();
        window->OpenDataFile(MDRV_FIXTURES "/ModemData_28.mdrv");
        ASSERT_TRUE(prompts.messages.empty());
    }
    void SelectSection(int idx) {
        auto* view = Find<QTableView>("tb_ViewSect");
        const int row = window->DriverTab().SectTable().RowOfIdx(idx);
        ASSERT_GE(row, 0);
        view->setCurrentIndex(window->DriverTab().SectTable().index(row, 0));
    }
    void SelectStringRow(int row) {
        auto* view = Find<QTableView>("tb_ViewStr");
        view->setCurrentIndex(window->DriverTab().StrTable().index(row, 0));
    }
    // Types `text` into a new row of the current section.
    void AppendString(const QString& text) {
        StrTableModel& table = window->DriverTab().StrTable();
        const int row = table.Append();
        ASSERT_TRUE(table.setData(table.index(row, StrTableModel::ColText), text, Qt::EditRole));
    }
    const MDMData& Slot(int index) {
        return window->Database().Modems.at(static_cast<std::size_t>(index));
    }

    KxVirtualClock clock;
    KxMemoryPort port{clock};
    Tfm_Main module{port, clock};
    FakePrompts prompts;
    QTemporaryDir folder;
    std::unique_ptr<Tfm_ModemEdit> window;
};

} // namespace mdrv::test
