// The settings dialog: the download server typed in, the address it gives shown, OK only
// for an address the download can use, whether the last file opens at start, and the answer
// stored for the next runs.
#include "FakePrompts.h"

#include "app/SettingsDialog.h"
#include "device/DeviceBackup.h"
#include "download/DriverDownload.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace mdrv::test {
namespace {

// One row of the table: the text typed into the host field, whether OK should then be enabled, and
// the address the label should show; the address is left empty and unchecked for rows that are
// refused.
struct HostCase {
    const char* typed;
    bool usable;
    QString address; // shown when usable
};

// Each case starts from a dialog that holds a stored host and types the case's text key by key, so
// the dialog reacts to the edits as it would to a user. Then it checks OK's state, the address
// label, and what Enter does.
TEST(SettingsDialog, ShowsTheAddressAndTakesOnlyOneTheDownloadCanUse) {
    const QString path = QString::fromLatin1(DownloadPath);
    const HostCase cases[] = {
        {"", true, "http://" + QString::fromLatin1(DefaultDownloadHost) + path},
        {"mirror.example.org", true, "http://mirror.example.org" + path},
        {"127.0.0.1:8080", true, "http://127.0.0.1:8080" + path},
        {"https://mirror.example.org/drivers.cmdrv", true,
         "https://mirror.example.org/drivers.cmdrv"},
        {"bad host", false, {}},
        {"ftp://mirror.example.org/x.cmdrv", false, {}},
        {"http://", false, {}},
        {"mirror.example.org/drivers", false, {}},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.typed);
        SettingsDialog dialog;
        // The four values are the host, opening the last file, the backup folder and the backup
        // switch, as in the EditorSettings of the next test; the field must show this host before
        // it is cleared.
        dialog.SetSettings({"www.korvex.ru", true, {}, true});
        dialog.show();
        auto* field = dialog.findChild<QLineEdit*>("edt_DownloadHost");
        auto* ok = dialog.findChild<QPushButton*>("btn_Ok");
        auto* address = dialog.findChild<QLabel*>("lbl_DownloadAddress");
        ASSERT_NE(field, nullptr);
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(field->text(), "www.korvex.ru");
        // Select-all then Delete empties the field through key events rather than setText, so the
        // same change handling runs as for the typed text.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        // OK is enabled exactly when the typed text gives an address the download can use.
        EXPECT_EQ(ok->isEnabled(), c.usable);
        if (c.usable) {
            EXPECT_EQ(address->text(), QStringLiteral("Адрес загрузки: ") + c.address);
        } else {
            EXPECT_TRUE(address->text().startsWith(QStringLiteral("Это не адрес HTTP: ")))
                << address->text().toStdString();
        }
        // Enter is OK: it closes the dialog only with a usable address.
        QTest::keyClick(field, Qt::Key_Return);
        // With a usable address Enter accepts and hides the dialog. Otherwise the dialog stays
        // open, and result() keeps QDialog's initial Rejected.
        EXPECT_EQ(dialog.isVisible(), !c.usable);
        EXPECT_EQ(dialog.result(), c.usable ? QDialog::Accepted : QDialog::Rejected);
    }
}

// The real dialog behind Prompts, typed into and clicked as the user would.
TEST(SettingsDialog, TheRealPromptAnswersWithTheTypedSettingsOrNothing) {
    // A button to press and the answer AskSettings must return: the edited settings for OK,
    // nullopt for Cancel even though the same edits are made.
    struct Case {
        const char* name;
        bool accept;
        std::optional<EditorSettings> answer;
    };
    const Case cases[] = {
        {"OK", true, EditorSettings{"mirror.example.org", false, "/srv/backups", false}},
        {"Отмена", false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtPrompts prompts;
        bool answered = false;
        // AskSettings shows a modal dialog and does not return until it closes. The typing and
        // clicking are therefore queued on a zero timer, which runs once the dialog's loop is
        // running.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
            // Without a settings dialog the failure is recorded and every open dialog is rejected,
            // so AskSettings returns instead of hanging the run.
            if (dialog == nullptr) {
                ADD_FAILURE() << "no settings dialog";
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* other = qobject_cast<QDialog*>(widget)) {
                        other->reject();
                    }
                }
                return;
            }
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Настройки"));
            auto* field = dialog->findChild<QLineEdit*>("edt_DownloadHost");
            EXPECT_EQ(field->text(), "old.example.org");
            field->selectAll();
            // The selected old host is replaced, and the spaces around the new one must be
            // trimmed, since the expected answer is "mirror.example.org".
            QTest::keyClicks(field, "  mirror.example.org ");
            auto* openLast = dialog->findChild<QCheckBox*>("cb_OpenLastFile");
            EXPECT_TRUE(openLast->isChecked());
            EXPECT_EQ(openLast->text(), QStringLiteral("Открывать последний файл при запуске"));
            // On its box: a check box takes clicks on its box and words only.
            QTest::mouseClick(openLast, Qt::LeftButton, {}, QPoint(8, openLast->height() / 2));
            // The backup folder: empty shows the default; the switch is on.
            auto* folder = dialog->findChild<QLineEdit*>("edt_BackupFolder");
            EXPECT_TRUE(folder->text().isEmpty());
            EXPECT_EQ(folder->placeholderText(),
                      QDir::toNativeSeparators(NameOf(DefaultBackupFolder())));
            QTest::mouseClick(folder, Qt::LeftButton);
            // The folder is typed with spaces around it too; the answer expects "/srv/backups".
            QTest::keyClicks(folder, " /srv/backups ");
            auto* backup = dialog->findChild<QCheckBox*>("cb_BackupBeforeWrite");
            EXPECT_TRUE(backup->isChecked());
            EXPECT_EQ(backup->text(), QStringLiteral("Резервная копия перед записью"));
            QTest::mouseClick(backup, Qt::LeftButton, {}, QPoint(8, backup->height() / 2));
            QTest::mouseClick(dialog->findChild<QPushButton*>(c.accept ? "btn_Ok" : "btn_Cancel"),
                              Qt::LeftButton);
            answered = true;
        });
        // For OK the answer is the four edited values: the trimmed host, both switches now off,
        // and the trimmed folder.
        EXPECT_EQ(prompts.AskSettings({"old.example.org", true, {}, true}), c.answer);
        // Proves the queued interaction ran at all, not just that AskSettings returned.
        EXPECT_TRUE(answered);
    }
}

using SettingsCommand = EditorFixture;

TEST_F(SettingsCommand, TheMenuItemStoresTheAnswerForTheNextRuns) {
    Show();
    // FakePrompts answers settings questions from settingsAnswers in order and records each
    // question in settingsQuestions, so every menu click below needs an answer queued first.
    window->Store().Set("DownloadHost", "old.example.org");
    auto* settings = Find<QAction>("act_Settings");
    prompts.settingsAnswers.push_back(std::nullopt);
    ClickMenu("mnu_Edit", {settings}); // cancelled
    // A cancelled answer leaves the store as it was.
    EXPECT_EQ(window->Store().Text("DownloadHost"), "old.example.org");

    prompts.settingsAnswers.push_back(EditorSettings{"127.0.0.1:1", false, {}, true});
    ClickMenu("mnu_Edit", {settings});
    ASSERT_EQ(prompts.settingsQuestions.size(), 2u);
    // Fresh settings open the last file at start; the fixture writes without a backup.
    EXPECT_EQ(prompts.settingsQuestions[1], (EditorSettings{"old.example.org", true, {}, false}));
    EXPECT_EQ(window->Store().Text("DownloadHost"), "127.0.0.1:1");
    // Closing the window writes the settings out; StoredValue reads what the next run will find.
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("DownloadHost").toString(), "127.0.0.1:1");
    EXPECT_FALSE(StoredValue("OpenLastFile").toBool());
    // isValid tells a stored false apart from a key that was never written.
    EXPECT_TRUE(StoredValue("OpenLastFile").isValid());

    // The next run asks with what was stored.
    prompts.settingsAnswers.push_back(std::nullopt);
    Show();
    // The action is looked up again in the new window; the old pointer belonged to the destroyed
    // one.
    ClickMenu("mnu_Edit", {settings = Find<QAction>("act_Settings")});
    ASSERT_EQ(prompts.settingsQuestions.size(), 3u);
    // The question carries what the previous run stored: the answered host, opening the last file
    // off, and the backup switch on where the fixture had it off.
    EXPECT_EQ(prompts.settingsQuestions[2], (EditorSettings{"127.0.0.1:1", false, {}, true}));
}

} // namespace
} // namespace mdrv::test
