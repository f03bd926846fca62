// The settings dialog: the download server typed in, the address it gives shown, OK only
// for an address the download can use, and the answer stored as "DownloadHost".
#include "FakePrompts.h"

#include "app/SettingsDialog.h"
#include "download/DriverDownload.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace mdrv::test {
namespace {

struct HostCase {
    const char* typed;
    bool usable;
    QString address; // shown when usable
};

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
        dialog.SetDownloadHost("www.korvex.ru");
        dialog.show();
        auto* field = dialog.findChild<QLineEdit*>("edt_DownloadHost");
        auto* ok = dialog.findChild<QPushButton*>("btn_Ok");
        auto* address = dialog.findChild<QLabel*>("lbl_DownloadAddress");
        ASSERT_NE(field, nullptr);
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(field->text(), "www.korvex.ru");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        EXPECT_EQ(ok->isEnabled(), c.usable);
        if (c.usable) {
            EXPECT_EQ(address->text(), QStringLiteral("Адрес загрузки: ") + c.address);
        } else {
            EXPECT_TRUE(address->text().startsWith(QStringLiteral("Это не адрес HTTP: ")))
                << address->text().toStdString();
        }
        // Enter is OK: it closes the dialog only with a usable address.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(dialog.isVisible(), !c.usable);
        EXPECT_EQ(dialog.result(), c.usable ? QDialog::Accepted : QDialog::Rejected);
    }
}

// The real dialog behind Prompts, typed into as the user would.
TEST(SettingsDialog, TheRealPromptAnswersWithTheTypedHostOrNothing) {
    struct Case {
        const char* name;
        bool accept;
        std::optional<QString> answer;
    };
    const Case cases[] = {{"OK", true, QStringLiteral("mirror.example.org")},
                          {"Отмена", false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtPrompts prompts;
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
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
            QTest::keyClicks(field, "  mirror.example.org ");
            QTest::mouseClick(dialog->findChild<QPushButton*>(c.accept ? "btn_Ok" : "btn_Cancel"),
                              Qt::LeftButton);
            answered = true;
        });
        EXPECT_EQ(prompts.AskDownloadHost("old.example.org"), c.answer);
        EXPECT_TRUE(answered);
    }
}

using SettingsCommand = EditorFixture;

TEST_F(SettingsCommand, TheMenuItemStoresTheAnswerForTheNextRuns) {
    Show();
    window->Store().Set("DownloadHost", "old.example.org");
    auto* settings = Find<QAction>("act_Settings");
    prompts.downloadHosts.push_back(std::nullopt);
    ClickMenu("mnu_Edit", {settings}); // cancelled
    EXPECT_EQ(window->Store().Text("DownloadHost"), "old.example.org");

    prompts.downloadHosts.push_back(QStringLiteral("127.0.0.1:1"));
    ClickMenu("mnu_Edit", {settings});
    ASSERT_EQ(prompts.hostQuestions.size(), 2u);
    EXPECT_EQ(prompts.hostQuestions[1], "old.example.org");
    EXPECT_EQ(window->Store().Text("DownloadHost"), "127.0.0.1:1");
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("DownloadHost").toString(), "127.0.0.1:1");
}

} // namespace
} // namespace mdrv::test
