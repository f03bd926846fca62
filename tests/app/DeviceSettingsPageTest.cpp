// The device settings page: the schedule controls for each period, the transfer between the
// page and the GPRS record, and the GPRS and device-data file commands.
#include "FakePrompts.h"

#include "app/DevicePage.h"
#include "model/FileIO.h"
#include "support/Codec1251.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// Shows the editor window once the base fixture is set up, then reaches the device page's controls
// by object name. FillPage types values with stray blanks, a tab and a Cyrillic password.
// ExpectFilledRecord checks the same values trimmed in the stored GPRS record.
class DevicePageTest : public EditorFixture {
protected:
    // Shows the window after the base set-up, so every test starts with it on screen. The geometry
    // and isVisible checks below depend on this.
    void SetUp() override {
        EditorFixture::SetUp();
        Show();
    }
    // The period list's index is what storing writes as GPRSPeriod: index c.period is expected
    // back as storedPeriod. The second list's items change with the chosen period.
    QComboBox* Period() { return Find<QComboBox>("cbb_GPRSPeriod"); }
    QComboBox* PeriodData() { return Find<QComboBox>("cbb_GPRSPData"); }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
    QSpinBox* Spin(const char* name) { return Find<QSpinBox>(name); }
    QString Label(const char* name) { return Find<QLabel>(name)->text(); }

    // Every text has blanks, a tab or both around it, so storing must trim it. Period index 3 with
    // item 4 gives a weekly schedule on the fifth weekday.
    void FillPage() {
        Edit("edt_APN")->setText("  internet.mts.ru ");
        Edit("edt_UID")->setText("\tmts");
        Edit("edt_Pwd")->setText("пароль ");
        Edit("edt_IP")->setText(" 10.20.30.40");
        Edit("edt_Port")->setText("5000");
        Spin("ed_ConnectTimeHour")->setValue(7);
        Spin("ed_ConnectTimeMinute")->setValue(45);
        Period()->setCurrentIndex(3);
        PeriodData()->setCurrentIndex(4);
    }
    // The password is compared after conversion from CP1251, so the record holds it as bytes in
    // that code page. Period 3 and data 4 are the indices that FillPage chose.
    void ExpectFilledRecord(const Mdm28_GPRSPrm& prm) {
        EXPECT_EQ(prm.APN, "internet.mts.ru");
        EXPECT_EQ(prm.UID, "mts");
        EXPECT_EQ(FromCp1251(prm.Pwd), QStringLiteral("пароль"));
        EXPECT_EQ(prm.IP, "10.20.30.40");
        EXPECT_EQ(prm.Port, "5000");
        EXPECT_EQ(prm.GPRSConnTimeHour, 7);
        EXPECT_EQ(prm.GPRSConnTimeMin, 45);
        EXPECT_EQ(prm.GPRSPeriod, 3);
        EXPECT_EQ(prm.GPRSPeriodData, 4);
    }
};

// One row for each period choice. Each row gives the labels and controls the choice should show,
// and the contents of the second list. It may pick an item or type a shift, and it gives the two
// bytes the record should hold after storing.
struct PeriodCase {
    int period;
    QString shedLabel;
    QString timeLabel;
    bool panelShown;
    bool listShown;
    int listItems;
    QString firstItem;
    int chooseItem; // -1: leave as the rule left it
    QString shift;  // typed into the shift field when not empty
    int storedPeriod;
    int storedData;
};

// The rows work out as follows. Periods 0 and 2 store data 255. Period 1 stores the typed shift:
// "15" gives 15, "300" wraps into a byte as 300 − 256 = 44, and "abc" gives 0. Period 3 gives a
// 7-day list that starts on its first item and stores the chosen index (6 stores 6). Period 4
// gives 31 days numbered from "1", and index 30 stores 30.
TEST_F(DevicePageTest, PeriodRuleShapesTheControlsAndStoresTheSchedule) {
    const QString connect = QStringLiteral("Время соединения");
    const PeriodCase cases[] = {
        {0, "1", connect, false, true, 0, {}, -1, {}, 0, 255},
        {1,
         QStringLiteral("Сдвиг начала отсчета, мин"),
         QStringLiteral("Интервал соединения"),
         true,
         false,
         0,
         {},
         -1,
         "15",
         1,
         15},
        {1,
         QStringLiteral("Сдвиг начала отсчета, мин"),
         QStringLiteral("Интервал соединения"),
         true,
         false,
         0,
         {},
         -1,
         "300",
         1,
         44},
        {1,
         QStringLiteral("Сдвиг начала отсчета, мин"),
         QStringLiteral("Интервал соединения"),
         true,
         false,
         0,
         {},
         -1,
         "abc",
         1,
         0},
        {2, "", connect, false, true, 0, {}, -1, {}, 2, 255},
        {3,
         QStringLiteral("День недели"),
         connect,
         true,
         true,
         7,
         QStringLiteral("Понедельник"),
         -1,
         {},
         3,
         0},
        {3,
         QStringLiteral("День недели"),
         connect,
         true,
         true,
         7,
         QStringLiteral("Понедельник"),
         6,
         {},
         3,
         6},
        {4, QStringLiteral("День месяца"), connect, true, true, 31, "1", 30, {}, 4, 30},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.period);
        SCOPED_TRACE(c.shift.toStdString());
        // Clearing the index first makes every case a real change, even when it repeats the last
        // period. This matters for the consecutive period-1 rows, whose shift must be reset to "0"
        // each time.
        Period()->setCurrentIndex(-1);
        Period()->setCurrentIndex(c.period);
        if (c.period != 0) { // "Отключено" leaves the label as it was
            EXPECT_EQ(Label("lbl9"), c.shedLabel);
        }
        EXPECT_EQ(Label("txt_GPRSTime"), c.timeLabel);
        // isHidden tests the widget's own flag, whatever the state of the tab that holds it.
        // isVisible would also depend on whether the device tab is current.
        EXPECT_EQ(!Find<QWidget>("pnl_GPRSShed")->isHidden(), c.panelShown);
        EXPECT_EQ(!PeriodData()->isHidden(), c.listShown);
        // The shift field belongs to period 1 alone.
        EXPECT_EQ(!Edit("ed_Shift")->isHidden(), c.period == 1);
        EXPECT_EQ(PeriodData()->count(), c.listItems);
        // Each refilled list starts on its first item.
        if (c.listItems > 0) {
            EXPECT_EQ(PeriodData()->itemText(0), c.firstItem);
            EXPECT_EQ(PeriodData()->currentIndex(), 0);
        }
        if (c.period == 1) {
            EXPECT_EQ(Edit("ed_Shift")->text(), "0");
        }
        if (c.chooseItem >= 0) {
            PeriodData()->setCurrentIndex(c.chooseItem);
        }
        if (!c.shift.isEmpty()) {
            Edit("ed_Shift")->setText(c.shift);
        }
        // Copies the page into the session's GPRS record, which is then read back field by field.
        window->StoreGPRSPage();
        EXPECT_EQ(window->Session().Gprs().GPRSPeriod, c.storedPeriod);
        EXPECT_EQ(window->Session().Gprs().GPRSPeriodData, c.storedData);
    }
}

// The schedule's labels stand in one column and its fields in another, each row level with the
// link field beside it.
TEST_F(DevicePageTest, ScheduleRowsLineUpWithEachOtherAndTheLinkFields) {
    // The device tab is made current and events are processed, so the page is laid out before any
    // geometry is measured.
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
    Period()->setCurrentIndex(3);
    QCoreApplication::processEvents();
    auto* page = window->findChild<DevicePage*>();
    // Rectangles are mapped into page coordinates, so widgets that sit in different parent panels
    // can be compared directly.
    const auto rect = [page](QWidget* widget) {
        return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
    };
    QWidget* label = Find<QLabel>("lbl9");
    ASSERT_TRUE(label->isVisible());
    // The two labels share a right edge, and the second list shares a left edge with the period
    // list, so each column lines up.
    EXPECT_EQ(rect(label).right(), rect(Find<QLabel>("txt_GPRSTime")).right());
    EXPECT_EQ(rect(PeriodData()).left(), rect(Period()).left());
    // Each schedule field is paired with the link field on its row, and their vertical centres
    // must match.
    const std::pair<QWidget*, const char*> rows[] = {
        {Spin("ed_ConnectTimeHour"), "edt_APN"}, {Period(), "edt_UID"}, {PeriodData(), "edt_Pwd"}};
    for (const auto& [field, beside] : rows) {
        EXPECT_EQ(rect(field).center().y(), rect(Edit(beside)).center().y()) << beside;
    }
}

// With no period chosen, the index is -1 and the schedule panel and list are empty. Storing then
// gives the same 0/255 pair as the disabled period.
TEST_F(DevicePageTest, BeforeAnyPeriodNothingStandsBesideIt) {
    EXPECT_EQ(Period()->currentIndex(), -1);
    EXPECT_EQ(Label("lbl9"), QString());
    EXPECT_TRUE(Find<QWidget>("pnl_GPRSShed")->isHidden());
    EXPECT_EQ(PeriodData()->count(), 0);
    Edit("edt_APN")->setText("apn");
    window->StoreGPRSPage();
    EXPECT_EQ(window->Session().Gprs().GPRSPeriod, 0);
    EXPECT_EQ(window->Session().Gprs().GPRSPeriodData, 255);
}

// The password field is masked from the start. Storing also writes the trimmed texts back into the
// fields, as the checks that follow show.
TEST_F(DevicePageTest, StoringTrimsTheTextsOnThePageAndMasksThePassword) {
    EXPECT_EQ(Edit("edt_Pwd")->echoMode(), QLineEdit::Password);
    FillPage();
    window->StoreGPRSPage();
    ExpectFilledRecord(window->Session().Gprs());
    EXPECT_EQ(Edit("edt_APN")->text(), "internet.mts.ru");
    EXPECT_EQ(Edit("edt_UID")->text(), "mts");
    EXPECT_EQ(Edit("edt_IP")->text(), "10.20.30.40");
}

// The eye in the password field shows the password and hides it again; every load of the
// page hides it, and nothing of it is kept for the next run.
TEST_F(DevicePageTest, TheEyeShowsThePasswordUntilThePageIsLoadedAgain) {
    // Finds the tool button inside the field whose default action is act_ShowPwd. It returns
    // nullptr when there is none, which the ASSERT_NE checks catch before any use.
    const auto eyeOf = [](QLineEdit* field) -> QToolButton* {
        for (QToolButton* button : field->findChildren<QToolButton*>()) {
            if (button->defaultAction() != nullptr &&
                button->defaultAction()->objectName() == "act_ShowPwd") {
                return button;
            }
        }
        return nullptr;
    };
    // The echo mode and the tooltip must change together: a masked field offers to show, and a
    // plain one offers to hide.
    const auto expectHidden = [this, &eyeOf](bool hidden) {
        QLineEdit* field = Edit("edt_Pwd");
        EXPECT_EQ(field->echoMode(), hidden ? QLineEdit::Password : QLineEdit::Normal);
        EXPECT_EQ(eyeOf(field)->toolTip(),
                  hidden ? QStringLiteral("Показать пароль") : QStringLiteral("Скрыть пароль"));
    };
    const auto clickEye = [this, &eyeOf] {
        QTest::mouseClick(eyeOf(Edit("edt_Pwd")), Qt::LeftButton);
    };
    // The tab is made current so the eye button can pass isVisible, which needs every ancestor
    // shown.
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
    Edit("edt_Pwd")->setText("secret");
    ASSERT_NE(eyeOf(Edit("edt_Pwd")), nullptr);
    EXPECT_TRUE(eyeOf(Edit("edt_Pwd"))->isVisible());
    expectHidden(true);
    clickEye();
    expectHidden(false);
    EXPECT_EQ(Edit("edt_Pwd")->displayText(), "secret");
    clickEye();
    expectHidden(true);

    // Shows the password, then reloads the page: loading must mask it again.
    clickEye();
    window->LoadGPRSPage();
    expectHidden(true);

    // Shows the password, destroys the window and builds a new one. The new window's field must
    // start masked, so the shown state was kept nowhere.
    clickEye();
    CloseAndDestroy();
    Show();
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
    ASSERT_NE(eyeOf(Edit("edt_Pwd")), nullptr);
    expectHidden(true);
}

// The spin boxes' inner line edits are emptied after values were set. Storing then writes the
// defaults, 12 for the hour and 0 for the minute, and not the last values.
TEST_F(DevicePageTest, ClearedTimeFieldsStoreTheirDefaults) {
    Spin("ed_ConnectTimeHour")->setValue(5);
    Spin("ed_ConnectTimeMinute")->setValue(6);
    Spin("ed_ConnectTimeHour")->findChild<QLineEdit*>()->clear();
    Spin("ed_ConnectTimeMinute")->findChild<QLineEdit*>()->clear();
    window->StoreGPRSPage();
    EXPECT_EQ(window->Session().Gprs().GPRSConnTimeHour, 12);
    EXPECT_EQ(window->Session().Gprs().GPRSConnTimeMin, 0);
}

struct LoadCase {
    int period;
    int data;
    int shownPeriod;
    QString shownItem; // empty: nothing selected
};

// An unknown period 9 shows the first entry. Weekly data 4 selects the fifth weekday, and data 7
// lies outside 0–6, so nothing is selected. Monthly data 30 shows day "31". Interval data 200 has
// no list item. In every case the shift field shows the raw data byte.
TEST_F(DevicePageTest, LoadingShowsTheRecord) {
    const LoadCase cases[] = {
        {9, 3, 0, {}}, // an unknown period shows as "Отключено"
        {3, 4, 3, QStringLiteral("Пятница")},
        {3, 7, 3, {}},
        {4, 30, 4, "31"},
        {1, 200, 1, {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.period);
        Mdm28_GPRSPrm prm;
        prm.APN = " apn\t";
        prm.Pwd = "secret";
        prm.GPRSConnTimeHour = 23;
        prm.GPRSConnTimeMin = 5;
        prm.GPRSPeriod = static_cast<std::uint8_t>(c.period);
        prm.GPRSPeriodData = static_cast<std::uint8_t>(c.data);
        window->Session().ChangeGprs(prm, "test");
        window->LoadGPRSPage();
        // The stored " apn\t" comes back trimmed.
        EXPECT_EQ(Edit("edt_APN")->text(), "apn");
        EXPECT_EQ(Edit("edt_Pwd")->text(), "secret");
        EXPECT_EQ(Spin("ed_ConnectTimeHour")->value(), 23);
        EXPECT_EQ(Spin("ed_ConnectTimeMinute")->value(), 5);
        EXPECT_EQ(Period()->currentIndex(), c.shownPeriod);
        EXPECT_EQ(PeriodData()->currentText(), c.shownItem);
        EXPECT_EQ(Edit("ed_Shift")->text(), QString::number(c.data));
    }
    // An interval comes back as it was stored.
    window->StoreGPRSPage();
    // The last case was period 1 with data 200, so storing without any edit keeps both bytes.
    EXPECT_EQ(window->Session().Gprs().GPRSPeriod, 1);
    EXPECT_EQ(window->Session().Gprs().GPRSPeriodData, 200);
}

// Filter 1 writes the text kind, .gpdat, and filter 2 writes the compressed kind, .cgpdat. The
// typed name "gprs.txt" loses its extension either way.
TEST_F(DevicePageTest, GprsFilesRoundTripInBothKinds) {
    struct FileCase {
        int filterIndex;
        const char* extension;
        int startIndex; // the dialog's: the kind last saved, at first the compressed one
    };
    // The order matters: the second save dialog starts at index 1 because the first save wrote a
    // .gpdat file.
    for (const FileCase c : {FileCase{1, ".gpdat", 2}, FileCase{2, ".cgpdat", 1}}) {
        SCOPED_TRACE(c.extension);
        FillPage();
        prompts.saves.push_back(FileDialogAnswer{TempPath("gprs.txt"), c.filterIndex});
        Find<QAction>("act_GPRSWriteFile")->trigger();
        ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
        const QString written = TempPath("gprs") + c.extension;
        ASSERT_TRUE(QFile::exists(written));
        EXPECT_EQ(window->Store().Text("GPRSSaveFileName"), written);
        EXPECT_EQ(prompts.saveRequests.back().filter, QString::fromUtf8(GprsFileFilter));
        EXPECT_EQ(prompts.saveRequests.back().filterIndex, c.startIndex);
        // The text kind holds a "[Link]" section and the compressed bytes do not, which tells the
        // two written files apart.
        const bool container =
            ReadFileBytes(std::filesystem::path(written.toStdString())).find("[Link]") ==
            std::string::npos;
        EXPECT_EQ(container, c.filterIndex == 2);

        // The record and page are reset to defaults first, so every filled value the read brings
        // back must come from the file.
        window->Session().ChangeGprs(Mdm28_GPRSPrm{}, "test");
        window->LoadGPRSPage();
        // Queues a Discard answer in case opening asks about saving first.
        prompts.saveAnswers.push_back(SaveAnswer::Discard);
        prompts.opens.push_back(FileDialogAnswer{written, 1});
        Find<QAction>("act_GPRSOpenFile")->trigger();
        ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
        ExpectFilledRecord(window->Session().Gprs());
        EXPECT_EQ(Edit("edt_APN")->text(), "internet.mts.ru");
        // Item 4 of the weekday list, as FillPage chose it.
        EXPECT_EQ(PeriodData()->currentText(), QStringLiteral("Пятница"));
        EXPECT_EQ(window->Store().Text("GPRSFileName"), written);
    }
}

// Each field is typed one key past its limit, as limit − 1 letters x plus "yz". Only "y" is
// accepted, so the limit is exactly the given count.
TEST_F(DevicePageTest, GprsFieldsTakeNoMoreKeysThanTheDeviceTakes) {
    // The port takes digits only (below).
    const std::pair<const char*, int> fields[] = {
        {"edt_APN", 100},
        {"edt_UID", 32},
        {"edt_Pwd", 32},
        {"edt_IP", 61},
    };
    for (const auto& [name, limit] : fields) {
        QLineEdit* edit = Edit(name);
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, QString(limit - 1, QChar('x')) + "yz");
        EXPECT_EQ(edit->text(), QString(limit - 1, QChar('x')) + "y") << name;
    }
    window->StoreGPRSPage();
    // The stored APN keeps all 100 accepted characters.
    EXPECT_EQ(window->Session().Gprs().APN.size(), 100u);
}

// The port is put into the AT strings as it stands: the field takes a port number only.
TEST_F(DevicePageTest, IpPortTakesOnlyAPortNumber) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Non-digits are dropped, as in "50a01x" → "5001". A digit that would pass 65535 is refused,
    // as in "65536" → "6553". A leading zero or a lone "0" is refused, and so is a blank.
    const Case cases[] = {
        {"50a01x", "5001"}, {"65535", "65535"}, {"65536", "6553"}, {"0", ""},
        {"080", "80"},      {"1", "1"},         {" 21", "21"},
    };
    QLineEdit* port = Edit("edt_Port");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        port->clear();
        port->setFocus();
        QTest::keyClicks(port, c.typed);
        EXPECT_EQ(port->text(), c.shown);
    }
    // Return commits the field, and storing writes "21", the last case typed.
    QTest::keyClick(port, Qt::Key_Return);
    window->StoreGPRSPage();
    EXPECT_EQ(window->Session().Gprs().Port, "21");
}

// A record from elsewhere may hold any text as its port: it is shown and kept as read, and the
// user is told; an empty port is no fault.
TEST_F(DevicePageTest, APortOutsideTheRangeIsShownAsReadWithAWord) {
    // Each pair gives a port and whether loading should warn about it. Invalid ports warn, while
    // the empty port and 8080 load without a word. Every port is shown and stored exactly as read.
    for (const auto& [port, told] :
         {std::pair{"50a01x", true}, std::pair{"0", true}, std::pair{"70000", true},
          std::pair{"", false}, std::pair{"8080", false}}) {
        SCOPED_TRACE(port);
        Mdm28_GPRSPrm prm;
        prm.Port = port;
        window->Session().ChangeGprs(prm, "test");
        // This overload of LoadGPRSPage returns its warnings instead of showing them, so the test
        // can inspect them.
        const std::vector<QString> warnings =
            window->findChild<DevicePage*>()->LoadGPRSPage(window->Session().Gprs());
        const bool said = std::any_of(warnings.begin(), warnings.end(), [](const QString& w) {
            return w.contains(QStringLiteral("IP порт"));
        });
        EXPECT_EQ(said, told);
        EXPECT_EQ(Edit("edt_Port")->text(), port);
        window->StoreGPRSPage();
        EXPECT_EQ(window->Session().Gprs().Port, port);
    }
}

// The APN in the file has 120 characters. It is cut to 100 with one message that names the field,
// the limit and the original length. The other keys of the file, such as IP, are still read.
TEST_F(DevicePageTest, ATextLongerThanItsFieldIsShownCutWithAWord) {
    WriteFileAtomically(std::filesystem::path(TempPath("long.gpdat").toStdString()),
                        "[Scheduler]\nAPN=" + std::string(120, 'a') + "\nIP=server\n");
    prompts.opens.push_back(FileDialogAnswer{TempPath("long.gpdat"), 1});
    Find<QAction>("act_GPRSOpenFile")->trigger();
    EXPECT_EQ(prompts.messages,
              std::vector<QString>{QStringLiteral("GPRS параметры: поле \"Имя точки доступа\" "
                                                  "длиннее 100 символов (120), текст обрезан")});
    EXPECT_EQ(Edit("edt_APN")->text(), QString(100, QChar('a')));
    EXPECT_EQ(Edit("edt_IP")->text(), "server");
}

// A compressed file copied under the text extension is read as text because of its name. It holds
// no keys, so the record falls back to defaults and the period to index 0.
TEST_F(DevicePageTest, AContainerNamedAsTextIsReadAsText) {
    FillPage();
    prompts.saves.push_back(FileDialogAnswer{TempPath("packed"), 2});
    Find<QAction>("act_GPRSWriteFile")->trigger();
    ASSERT_TRUE(QFile::copy(TempPath("packed.cgpdat"), TempPath("plain.gpdat")));

    prompts.opens.push_back(FileDialogAnswer{TempPath("plain.gpdat"), 1});
    Find<QAction>("act_GPRSOpenFile")->trigger();
    // The container's bytes hold no GPRS keys: the record and the page fall back to defaults.
    EXPECT_EQ(window->Session().Gprs().APN, "");
    EXPECT_EQ(Edit("edt_APN")->text(), "");
    EXPECT_EQ(Period()->currentIndex(), 0);
}

// A missing file gives exactly one message, with its path in quotes.
TEST_F(DevicePageTest, AFailedGprsReadNamesTheFileAndChangesNothing) {
    Edit("edt_APN")->setText("typed");
    const QString missing = TempPath("missing.cgpdat");
    prompts.opens.push_back(FileDialogAnswer{missing, 2});
    prompts.saveAnswers.push_back(SaveAnswer::Discard);
    Find<QAction>("act_GPRSOpenFile")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(
        prompts.messages[0].contains(QStringLiteral("Ошибка чтения файла \"") + missing + "\""))
        << prompts.messages[0].toStdString();
    // The record and the page keep what was typed.
    EXPECT_EQ(Edit("edt_APN")->text(), QString::fromStdString(window->Session().Gprs().APN));
}

// Exports the selected modem 1 with the page's GPRS settings as a compressed device file.
// "device.bin" with filter 2 becomes device.cdmdrv. The export leaves the open database untouched,
// and the file is then imported into a window reloaded from the fixture.
TEST_F(DevicePageTest, DeviceDataRoundTripKeepsTheSelectedModemWithTheGprsSettings) {
    OpenFixture();
    // The slot is copied before any edit, so it can later be checked for being unchanged.
    const MDMData second = Slot(1); // its strings hold the <apn> placeholder
    ASSERT_FALSE(second.Name.empty());
    window->SelectModem(1);
    FillPage();
    Edit("edt_APN")->setText("apn.example");

    prompts.saves.push_back(FileDialogAnswer{TempPath("device.bin"), 2});
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
    // The write button sits on the device tab, so that tab is made current before the click.
    QTest::mouseClick(Find<QToolButton>("btn_WriteDevFile"), Qt::LeftButton);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    const QString written = TempPath("device.cdmdrv");
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_EQ(window->Store().Text("DevSaveFileName"), written);

    // An export: the database, the selected modem, its templates and the title stay.
    EXPECT_EQ(window->SelectedModem(), 1);
    // The placeholders are replaced in the file only, not in the session's copy of the modem.
    EXPECT_EQ(Slot(1), second);
    EXPECT_EQ(Slot(0).Name, "Siemens MC35i");
    EXPECT_EQ(window->Session().FileName(), MDRV_FIXTURES "/ModemData_28.mdrv");
    EXPECT_TRUE(window->windowTitle().startsWith("ModemData_28.mdrv"));
    EXPECT_FALSE(window->Session().DatabaseModified());

    // The file holds the written modem in slot 1, its placeholders replaced; the rest free.
    MDMList file;
    Mdm28_GPRSPrm fileGprs;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(written.toStdString(), file, &fileGprs, messages)) << messages;
    // The file's first modem entry is compared with the slot that was selected.
    const MDMData& written1 = file.Modems[0];
    EXPECT_EQ(written1.Name, second.Name);
    for (int i = 1; i < ModemSlotCount; ++i) {
        EXPECT_TRUE(file.Modems[static_cast<std::size_t>(i)].Name.empty()) << i;
    }
    // The file carries the GPRS schedule set by FillPage: period 3, data 4.
    EXPECT_EQ(fileGprs.GPRSPeriod, 3);
    EXPECT_EQ(fileGprs.GPRSPeriodData, 4);
    // The flag proves that at least one string now holds the APN. Without it, the "<apn>" check
    // would also pass on a modem with no strings.
    bool substituted = false;
    for (const MDMSect& sect : written1.Sects) {
        for (const MDMStr& str : sect.Strings) {
            EXPECT_EQ(str.Text.find("<apn>"), std::string::npos) << str.Text;
            substituted = substituted || str.Text.find("apn.example") != std::string::npos;
        }
    }
    EXPECT_TRUE(substituted);

    // Read back into a window that has other data.
    window->Session().ChangeGprs(Mdm28_GPRSPrm{}, "test");
    window->LoadGPRSPage();
    // Reloads the fixture so the import lands in a window that holds other data.
    OpenFixture();
    prompts.opens.push_back(FileDialogAnswer{written, 2});
    prompts.saveAnswers.push_back(SaveAnswer::Discard);
    Find<QAction>("act_OpenDevFile")->trigger();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    EXPECT_EQ(window->Store().Text("DevFileName"), written);
    // The imported modem takes the first slot, and every other slot is cleared.
    ExpectSameDriver(Slot(0), written1);
    for (int i = 1; i < ModemSlotCount; ++i) {
        EXPECT_TRUE(Slot(i).Name.empty()) << i;
    }
    EXPECT_EQ(window->Session().Gprs().APN, "apn.example");
    EXPECT_EQ(Edit("edt_APN")->text(), "apn.example");
    EXPECT_EQ(PeriodData()->currentText(), QStringLiteral("Пятница"));
}

// Writing the database stores the page first: the record gets the trimmed APN, and the field shows
// it trimmed too.
TEST_F(DevicePageTest, WritingTheDatabaseStoresTheGprsPage) {
    OpenFixture();
    Edit("edt_APN")->setText("  spaced  ");
    prompts.saves.push_back(FileDialogAnswer{TempPath("db"), 1});
    Find<QAction>("act_WriteFile")->trigger();
    ASSERT_TRUE(prompts.messages.empty());
    EXPECT_EQ(window->Session().Gprs().APN, "spaced");
    EXPECT_EQ(Edit("edt_APN")->text(), "spaced");
}

} // namespace
