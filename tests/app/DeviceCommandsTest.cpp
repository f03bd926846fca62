// The device commands of the window against the simulated device on an in-memory line:
// what the user is told, what both pages show afterwards, what goes out on the line, and how
// the window behaves when the user acts while a command waits on the device.
#include "FakePrompts.h"
#include "app/DeviceActivity.h"
#include "app/ExchangeLogDock.h"
#include "device/DeviceBench.h"
#include "model/FileIO.h"
#include "support/Codec1251.h"
#include "support/ViewLogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

using namespace mdrv;
using namespace mdrv::test;

namespace {

const QString NotConnected = QStringLiteral("Прибор не подключен");
const QString NoModems = QStringLiteral("Этот прибор не поддерживает работу с модемами");
const QString ReadFailed = QStringLiteral("Ошибка чтения параметров модемов из прибора");
const QString WriteFailed = QStringLiteral("Ошибка записи параметров модемов в прибор");
const QString GprsReadFailed = QStringLiteral("Ошибка чтения GPRS параметров из прибора");
const QString GprsWriteFailed = QStringLiteral("Ошибка записи GPRS параметров в прибор");

constexpr int NeverMs = 10'000'000;
// A port as each system names it: Windows takes a COM number, not a device path.
#ifdef _WIN32
const QString PortName = QStringLiteral("COM7");
#else
const QString PortName = QStringLiteral("/dev/ttyUSB7");
#endif

MDMData DeviceDriver() {
    MDMData modem;
    modem.Name = "Device";
    modem.InitDelay = 21;
    modem.GPRSConnTimeHour = 7;
    modem.GPRSConnTimeMin = 45;
    modem.GPRSPeriod = 2;
    modem.GPRSPeriodData = 255;
    MDMSect init;
    init.SectType = skInit;
    init.Strings = {{1, "ATZ"}};
    modem.Sects.push_back(init);
    return modem;
}

sim::SimDeviceConfig Device(std::array<std::uint8_t, 4> type, std::string version = "1.028",
                            sim::ImageFault imageFault = sim::ImageFault::None) {
    sim::SimDeviceConfig config;
    config.typeCode = type;
    config.version = std::move(version);
    config.imageFault = imageFault;
    return config;
}
const std::array<std::uint8_t, 4> FirstType{0, 3, 1, 0};

int NamedSlots(const MDMList& list) {
    int named = 0;
    for (const MDMData& modem : list.Modems) {
        named += modem.Name.empty() ? 0 : 1;
    }
    return named;
}

bool HasText(const MDMData& modem, std::string_view text) {
    for (const MDMSect& sect : modem.Sects) {
        for (const MDMStr& str : sect.Strings) {
            if (str.Text.find(text) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

// The fixture database in the window, the page showing the editor's GPRS settings, and a
// simulated device holding DeviceDriver() and DeviceGprs().
class DeviceCommandTest : public ::testing::Test {
protected:
    void Start(sim::SimDeviceConfig config = {}, sim::SimFaults faults = {}) {
        ClearStoredSettings();
        WriteWithoutBackup();
        window.reset();
        bench.reset();
        // The GPRS settings typed below are the engineer's to send, not to be asked about.
        prompts.unansweredSave = SaveAnswer::Discard;
        bench = std::make_unique<DeviceBench>(std::move(config), faults);
        bench->device.SetModem(DeviceDriver());
        bench->device.SetGprs(DeviceGprs());
        window = std::make_unique<Tfm_ModemEdit>(prompts);
        window->show();
        QCoreApplication::processEvents();
        window->OpenDataFile(MDRV_FIXTURES "/ModemData_28.mdrv");
        ASSERT_EQ(NamedSlots(window->Database()), 3);
        Edit("edt_APN")->setText("internet.mts.ru");
        Edit("edt_Pwd")->setText("mts");
        Find<QComboBox>("cbb_GPRSPeriod")->setCurrentIndex(3);
        Find<QComboBox>("cbb_GPRSPData")->setCurrentIndex(4);
        bench->port.Writes.clear();
        openCount = bench->module.FOpenCount;
    }
    void TearDown() override {
        window.reset();
        bench.reset();
    }

    template <typename T> T* Find(const char* name) {
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
    void Read() { Find<QAction>("act_GetMdmData")->trigger(); }
    void Write(int slot) {
        window->SelectModem(slot);
        Find<QAction>("act_PutMdmData")->trigger();
    }
    void QuickWrite(int slot) {
        window->SelectModem(slot);
        Find<QToolButton>("RzToolButton1")->click();
    }
    const MDMData& Slot(int index) {
        return window->Database().Modems.at(static_cast<std::size_t>(index));
    }
    std::size_t Identifications() const { return bench->RequestsStartingWith(TypeQuery).size(); }
    // Nothing is left held by a command, whatever its end.
    void ExpectSettled(const std::string& where) {
        // The port selector's own hold stays; the command's is given back.
        EXPECT_EQ(bench->module.FOpenCount, openCount) << where;
        EXPECT_FALSE(bench->module.JobActive()) << where;
        EXPECT_EQ(CurrentCursor(), crDefault) << where;
        EXPECT_FALSE(window->Reloading()) << where;
        EXPECT_FALSE(window->DeviceCommandRunning()) << where;
    }

    FakePrompts prompts;
    int openCount = 0;
    std::unique_ptr<DeviceBench> bench;
    std::unique_ptr<Tfm_ModemEdit> window;
};

TEST_F(DeviceCommandTest, ReadShowsTheDevicesDriverAndGprsSettings) {
    Start();
    Read();
    EXPECT_TRUE(prompts.messages.empty());
    ExpectSettled("read");
    EXPECT_EQ(NamedSlots(window->Database()), 1);
    EXPECT_EQ(Slot(0).Name, "Device");
    EXPECT_EQ(window->SelectedModem(), 0);
    EXPECT_TRUE(Find<QComboBox>("cbx_MdmList")->currentText().contains("Device"));
    EXPECT_EQ(Edit("ed_InitDelay")->text(), "21");
    EXPECT_EQ(Edit("edt_APN")->text(), "device.apn");
    EXPECT_EQ(Edit("edt_Pwd")->text(), "secret");
    EXPECT_EQ(Find<QSpinBox>("ed_ConnectTimeHour")->value(), 7);
    EXPECT_EQ(Find<QSpinBox>("ed_ConnectTimeMinute")->value(), 45);
    EXPECT_EQ(Find<QComboBox>("cbb_GPRSPeriod")->currentIndex(), 2);
    EXPECT_EQ(Identifications(), 2u);
}

TEST_F(DeviceCommandTest, WritingTheThirdModemLeavesOnlyItsReadBackInSlotOne) {
    Start();
    const std::string third = Slot(2).Name;
    Write(2);
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ExpectSettled("write");
    EXPECT_EQ(bench->device.Modem().Name, third);
    EXPECT_EQ(NamedSlots(window->Database()), 1);
    EXPECT_EQ(Slot(0).Name, third);
    EXPECT_EQ(window->SelectedModem(), 0);
    // The schedule of the page went with the driver and came back with it.
    EXPECT_EQ(bench->device.Modem().GPRSPeriod, 3);
    EXPECT_EQ(bench->device.Modem().GPRSPeriodData, 4);
    EXPECT_EQ(Find<QComboBox>("cbb_GPRSPData")->currentIndex(), 4);
    EXPECT_EQ(bench->device.Gprs().APN, "internet.mts.ru");
    EXPECT_EQ(Identifications(), 3u);
}

TEST_F(DeviceCommandTest, UndoOfAWriteBringsBackTheFileItsNameAndItsSavedState) {
    Start();
    Write(2);
    ASSERT_EQ(NamedSlots(window->Database()), 1);
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Новая база")));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(NamedSlots(window->Database()), 3);
    EXPECT_TRUE(window->windowTitle().startsWith("ModemData_28.mdrv[*]"))
        << window->windowTitle().toStdString();
    EXPECT_FALSE(window->Session().DatabaseModified());
}

TEST_F(DeviceCommandTest, PlaceholdersAreFilledOnTheWayAndShownAsTemplatesAgain) {
    Start();
    ASSERT_TRUE(HasText(Slot(1), "<apn>"));
    Write(1);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    EXPECT_TRUE(HasText(bench->device.Modem(), "\"internet.mts.ru\""));
    EXPECT_FALSE(HasText(bench->device.Modem(), "<apn>"));
    // The string came back as it was sent: the editor keeps its template.
    EXPECT_TRUE(HasText(Slot(0), "<apn>"));
    EXPECT_FALSE(HasText(Slot(0), "internet.mts.ru"));
}

TEST_F(DeviceCommandTest, APasswordFilledIntoAStringStaysOutOfTheLogAndTheSavedDatabase) {
    Start();
    const QString driver = QDir(QDir::tempPath()).filePath("mdrv-pwd-driver.mdrv");
    WriteFileAtomically(std::filesystem::path(driver.toStdString()),
                        "[ModemList]\r\nItem1=Pwd\r\n[Pwd]\r\nMdmType=1\r\n[Pwd.InitGPRS]\r\n"
                        "String1=\"AT+P=\"<pwd>\"\", 3\r\nString2=\"AT+U=\"<uid>\"\", 3\r\n");
    window->OpenDataFile(driver.toStdString());
    QFile::remove(driver);
    ASSERT_EQ(Slot(0).Name, "Pwd");
    Edit("edt_Pwd")->setText("Zx9q");
    Write(0);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    ASSERT_TRUE(HasText(bench->device.Modem(), "AT+P=\"Zx9q\""));

    // Neither the string write nor its read-back shows the password's bytes.
    QString log;
    const QTextDocument* document = window->LogDock()->View()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        log += block.text() + '\n';
    }
    EXPECT_EQ(log.count(QStringLiteral("41 54 2B 50 3D 22 ** ** ** ** 22 00")), 2)
        << log.toStdString();
    EXPECT_FALSE(log.contains("5A 78 39 71")) << log.toStdString();
    EXPECT_FALSE(log.contains("Zx9q"));

    // The database keeps the template, and so does the file saved from it.
    EXPECT_TRUE(HasText(Slot(0), "AT+P=\"<pwd>\""));
    const QString saved = QDir(QDir::tempPath()).filePath("mdrv-pwd-saved.mdrv");
    prompts.saves.push_back(FileDialogAnswer{saved, 1});
    Find<QAction>("act_WriteFile")->trigger();
    const std::string text = ReadFileBytes(std::filesystem::path(saved.toStdString()));
    QFile::remove(saved);
    EXPECT_NE(text.find("AT+P=\"<pwd>\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Zx9q"), std::string::npos) << text;
}

struct FailureCase {
    const char* name;
    bool write;
    sim::SimDeviceConfig config;
    sim::SimFaults faults;
    std::string slowRequest; // never answered in time when not empty
    QString message;
    int namedSlots; // 3: untouched, 1: read back
};

TEST_F(DeviceCommandTest, EveryFailureIsShownAndLeavesThePagesAsItSays) {
    const FailureCase cases[] = {
        {"read, no device", false, {}, {sim::FaultMode::Silent, 1}, {}, NotConnected, 3},
        {"read, second type code", false, Device({0, 3, 1, 1}), {}, {}, NoModems, 3},
        {"read, firmware 1.0279", false, Device(FirstType, "1.0279"), {}, {}, NoModems, 3},
        {"read, GPRS", false, {}, {}, GprsRead, GprsReadFailed, 3},
        {"read, driver",
         false,
         Device(FirstType, "1.028", sim::ImageFault::SectStrayByte),
         {},
         {},
         ReadFailed,
         3},
        {"write, no device", true, {}, {sim::FaultMode::Silent, 1}, {}, NotConnected, 3},
        {"write, second type code", true, Device({0, 3, 1, 1}), {}, {}, NoModems, 3},
        {"write, driver", true, {}, {}, ParamsWrite, WriteFailed, 3},
        // The driver went in: the message says so before the read's failure.
        {"write, read-back",
         true,
         Device(FirstType, "1.028", sim::ImageFault::SectStrayByte),
         {},
         {},
         QString::fromUtf8(WrittenNotReadBackMessage) + ReadFailed,
         3},
        {"write, GPRS", true, {}, {}, GprsWrite, GprsWriteFailed, 1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        Start(c.config, c.faults);
        const std::string slow = c.slowRequest;
        bench->answerDelay = [slow](std::string_view request) {
            return !slow.empty() && StartsWith(request, slow) ? NeverMs : 0;
        };
        const QString apnBefore = Edit("edt_APN")->text();
        if (c.write) {
            Write(2);
        } else {
            Read();
        }
        // The part's text comes first; the port, the reason and what to check follow it.
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_TRUE(prompts.messages[0].startsWith(c.message)) << prompts.messages[0].toStdString();
        ExpectSettled(c.name);
        EXPECT_EQ(NamedSlots(window->Database()), c.namedSlots);
        if (c.namedSlots == 1) {
            // A GPRS write failure still counts as done: both pages come from the device.
            EXPECT_EQ(window->SelectedModem(), 0);
            EXPECT_EQ(Find<QComboBox>("cbx_MdmList")->itemText(1).contains("Wavecom"), false);
        } else {
            // Failed commands do not refill the page.
            EXPECT_EQ(Edit("edt_APN")->text(), apnBefore);
        }
        window.reset();
    }
}

TEST_F(DeviceCommandTest, AModemThatCannotBeSentStopsBeforeTheLine) {
    struct Case {
        const char* name;
        bool quick;
        bool duplicate; // else a free slot is selected
    };
    for (const Case c : {Case{"write, duplicate", false, true}, Case{"write, free", false, false},
                         Case{"quick, duplicate", true, true}, Case{"quick, free", true, false}}) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        prompts.stops.clear();
        Start();
        int slot = 5;
        if (c.duplicate) {
            // The duplicate is not the selected modem.
            window->SelectModem(1);
            window->Session().RenameModem(1, Slot(0).Name);
            slot = 2;
        }
        if (c.quick) {
            QuickWrite(slot);
        } else {
            Write(slot);
        }
        if (c.duplicate) {
            EXPECT_EQ(prompts.stops.size(), 1u);
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            EXPECT_EQ(prompts.messages, std::vector<QString>{QStringLiteral("Не выбран модем")});
        }
        EXPECT_TRUE(bench->port.Writes.empty());
        EXPECT_EQ(NamedSlots(window->Database()), 3);
        window.reset();
    }
}

// A control character would leave the device holding what no read takes back: the write
// and the quick write stop before the line and name the text. The quick write sends only the
// name, so only the name stops it.
TEST_F(DeviceCommandTest, AControlCharacterStopsTheWriteBeforeTheLineNamingTheText) {
    struct Case {
        const char* button;
        std::string name;
        std::string text;
        const char* named; // in the message; null: the quick write goes out
    };
    const Case cases[] = {
        {"btn_PutMdmData", "M",
         "AT\x1b"
         "c",
         "строка 1 \"AT\\x1bc\" содержит управляющий символ"},
        {"btn_PutMdmData", "M\x1bX", "ATZ", "имя модема \"M\\x1bX\" содержит управляющий символ"},
        {"RzToolButton1", "M\x1bX", "ATZ", "имя модема \"M\\x1bX\" содержит управляющий символ"},
        {"RzToolButton1", "M",
         "AT\x1b"
         "c",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.name);
        Start();
        prompts.messages.clear();
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() /
            ("mdrv-control-" + std::to_string(QCoreApplication::applicationPid()) + ".mdrv");
        WriteFileAtomically(file, "[ModemList]\r\nItem1=" + c.name + "\r\n[" + c.name +
                                      "]\r\nInitDelay=10\r\n[" + c.name + ".Init]\r\nString1=\"" +
                                      c.text + "\", 2\r\n");
        window->OpenDataFile(file);
        std::filesystem::remove(file);
        ASSERT_TRUE(prompts.messages.empty()) << prompts.messages[0].toStdString();
        bench->port.Writes.clear();
        window->SelectModem(0);
        QTest::mouseClick(Find<QToolButton>(c.button), Qt::LeftButton);
        if (c.named == nullptr) {
            EXPECT_FALSE(bench->port.Writes.empty());
            continue;
        }
        EXPECT_TRUE(bench->port.Writes.empty());
        // The quick write tells its failures in the status bar only, the write in a message.
        QString told = window->statusBar()->currentMessage();
        for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
            told += QLatin1Char('|') + label->text();
        }
        for (const QString& message : prompts.messages) {
            told += QLatin1Char('|') + message;
        }
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.named))) << told.toStdString();
        EXPECT_EQ(Slot(0).Name, c.name); // the database as it was
    }
}

TEST_F(DeviceCommandTest, QuickWriteSendsOnlyTheParametersWithTheSchedule) {
    Start();
    const std::string name = Slot(1).Name;
    QuickWrite(1);
    EXPECT_TRUE(prompts.messages.empty());
    ExpectSettled("quick write");
    EXPECT_EQ(bench->module.JobResult(), 1);
    // Reads before and after, for the check; the only writes are the parameters and the end.
    const std::vector<std::string> requests = bench->Requests();
    EXPECT_EQ(bench->RequestsStartingWith(ModemWrite),
              (std::vector<std::string>{bench->RequestsStartingWith(ParamsWrite).at(0),
                                        bench->RequestsStartingWith(EndWrite).at(0)}));
    EXPECT_TRUE(std::all_of(requests.begin(), requests.end(), [](const std::string& request) {
        return StartsWith(request, ModemRead) || StartsWith(request, ModemWrite) ||
               StartsWith(request, GprsRead);
    }));
    EXPECT_TRUE(StartsWith(requests.back(), StringsRead));
    // The slot keeps its strings with the placeholders and takes the page's schedule.
    EXPECT_EQ(Slot(1).Name, name);
    EXPECT_TRUE(HasText(Slot(1), "<apn>"));
    EXPECT_EQ(Slot(1).GPRSPeriod, 3);
    EXPECT_EQ(Slot(1).GPRSPeriodData, 4);
    EXPECT_EQ(NamedSlots(window->Database()), 3);
}

TEST_F(DeviceCommandTest, AFailedQuickWriteEndsSilentlyWithAFailedJob) {
    Start();
    bench->answerDelay = [](std::string_view request) {
        return StartsWith(request, EndWrite) ? NeverMs : 0;
    };
    QuickWrite(1);
    EXPECT_TRUE(prompts.messages.empty());
    ExpectSettled("quick write");
    EXPECT_EQ(bench->module.JobResult(), -1);
}

TEST_F(DeviceCommandTest, ASecondCommandWhileOneWaitsIsRefusedByTheJob) {
    Start();
    bool nested = false;
    bool busyAfterNested = false;
    std::size_t requestsBefore = 0;
    std::size_t requestsAfter = 0;
    bench->answerDelay = [&](std::string_view request) {
        if (!nested && StartsWith(request, GprsRead)) {
            nested = true;
            requestsBefore = bench->port.Writes.size();
            Find<QAction>("act_PutMdmData")->trigger();
            window->act_GetMdmDataExecute();
            requestsAfter = bench->port.Writes.size();
            busyAfterNested = window->DeviceCommandRunning();
        }
        return 0;
    };
    Read();
    ASSERT_TRUE(nested);
    EXPECT_EQ(requestsAfter, requestsBefore);
    EXPECT_TRUE(busyAfterNested);
    EXPECT_TRUE(prompts.messages.empty());
    ExpectSettled("read");
    EXPECT_EQ(Slot(0).Name, "Device");
}

TEST_F(DeviceCommandTest, WhileOneWaitsNothingThatStoresSavesOrChangesCanBeUsed) {
    Start();
    const char* const actions[] = {"act_New",           "act_OpenFile",    "act_Save",
                                   "act_WriteFile",     "act_EditMdmName", "act_DelMdm",
                                   "act_GetMdmData",    "act_PutMdmData",  "act_GPRSOpenFile",
                                   "act_GPRSWriteFile", "act_OpenDevFile", "act_WriteDevFile",
                                   "act_Undo",          "act_Redo"};
    const char* const widgets[] = {"btn_GetFromHTTP", "btn_CopyMdm", "cbx_COMPort",
                                   "RzToolButton1",   "pg_Common",   "RzGroupBox2"};
    bool checked = false;
    bench->answerDelay = [&](std::string_view request) {
        if (!checked && StartsWith(request, GprsRead)) {
            checked = true;
            for (const char* name : actions) {
                EXPECT_FALSE(Find<QAction>(name)->isEnabled()) << name;
            }
            for (const char* name : widgets) {
                EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;
            }
            // A click on a button that is off does nothing: no dialog, no stored page.
            Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
            QTest::mouseClick(Find<QToolButton>("btn_GPRSWriteFile"), Qt::LeftButton);
            QTest::mouseClick(Find<QToolButton>("RzToolButton1"), Qt::LeftButton);
            Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(0);
            QTest::mouseClick(Find<QToolButton>("btn_WriteFile"), Qt::LeftButton);
        }
        return 0;
    };
    Read();
    ASSERT_TRUE(checked);
    EXPECT_TRUE(prompts.saveRequests.empty());
    EXPECT_TRUE(prompts.messages.empty());
    // The settings read from the device stand: nothing stored the page over them.
    EXPECT_EQ(Edit("edt_APN")->text(), "device.apn");
    EXPECT_EQ(window->Session().Gprs().APN, "device.apn");
    EXPECT_TRUE(Find<QAction>("act_WriteFile")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("pg_Common")->isEnabled());
}

TEST_F(DeviceCommandTest, ClosingDuringAnExchangeCancelsItAndThenCloses) {
    Start();
    bool closedMidway = false;
    bench->answerDelay = [&](std::string_view request) {
        if (!closedMidway && StartsWith(request, GprsRead)) {
            closedMidway = true;
            window->close();
            EXPECT_TRUE(window->isVisible()); // not while the command still runs
        }
        return 0;
    };
    Read();
    ASSERT_TRUE(closedMidway);
    ExpectSettled("closed read");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(bench->module.DevPort().Cancelled());
    // The database is not replaced by a cancelled read.
    EXPECT_EQ(NamedSlots(window->Database()), 3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

} // namespace

// --- exchange log, progress and cancel ------------------------------------------------------

namespace {

struct ShownLine {
    QString text;
    QColor color;
};

std::vector<ShownLine> LogLines(Tfm_ModemEdit& window) {
    std::vector<ShownLine> lines;
    const QTextDocument* document = window.LogDock()->View()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty()) {
            lines.push_back({block.text(), block.charFormat().foreground().color()});
        }
    }
    return lines;
}

using DeviceLogTest = DeviceCommandTest;

TEST_F(DeviceLogTest, ReadAndWriteAreLoggedInColourWithThePasswordHiddenAndProgressToTheEnd) {
    Start();
    auto* progress = Find<QProgressBar>("pb_Activity");
    std::vector<int> seen;
    bool cancelShown = true;
    bench->answerDelay = [&](std::string_view) {
        seen.push_back(progress->value());
        cancelShown =
            cancelShown && Find<QToolButton>("btn_CancelActivity")->isVisibleTo(window.get());
        return 0;
    };
    Read();
    EXPECT_EQ(progress->value(), progress->maximum());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    seen.clear();
    Edit("edt_Pwd")->setText("Pa55w");
    Write(0); // the driver just read
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    EXPECT_EQ(progress->value(), progress->maximum());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.size(), 10u);
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(Find<QToolButton>("btn_CancelActivity")->isVisibleTo(window.get()));

    const std::vector<ShownLine> lines = LogLines(*window);
    const QColor green(0, 128, 0);
    int exchanges = 0;
    QString all;
    for (const ShownLine& line : lines) {
        all += line.text + '\n';
        if (line.text.contains(" >> ")) {
            ++exchanges;
            EXPECT_EQ(line.color, green) << line.text.toStdString();
        }
        EXPECT_FALSE(line.text.contains("Pa55w") || line.text.contains("50 61 35 35 77"))
            << line.text.toStdString();
        EXPECT_FALSE(line.text.contains("secret") || line.text.contains("73 65 63 72 65 74"))
            << line.text.toStdString();
    }
    EXPECT_EQ(std::size_t(exchanges), bench->Requests().size());
    EXPECT_EQ(window->LogDock()->View()->ErrorCount(), 0);
    EXPECT_TRUE(all.contains("чтение GPRS параметров: >> 2 байта [3A 05]"));
    EXPECT_TRUE(all.contains("02 ** ** ** ** ** ** 00")); // the device's "secret"
    EXPECT_TRUE(all.contains("02 ** ** ** ** ** 00"));    // the page's "Pa55w"
    EXPECT_TRUE(all.contains("Запись в прибор завершена"));
    EXPECT_EQ(lines.back().color, green);
}

TEST_F(DeviceLogTest, AFailureIsLoggedInRedAndTheBarStopsShort) {
    Start();
    bench->answerDelay = [](std::string_view request) {
        return StartsWith(request, StringsWrite) ? NeverMs : 0;
    };
    Write(1);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].startsWith(WriteFailed));
    const std::vector<ShownLine> lines = LogLines(*window);
    ASSERT_GE(lines.size(), 2u);
    const TViewLogs& log = *window->LogDock()->View();
    const QColor red = ReadableColor(log.ColorError, log.palette().color(QPalette::Base));
    EXPECT_EQ(lines.back().text.mid(14), prompts.messages[0]);
    EXPECT_EQ(lines.back().color, red);
    EXPECT_TRUE(lines[lines.size() - 2].text.contains("запись строк с 0"));
    EXPECT_EQ(lines[lines.size() - 2].color, red);
    EXPECT_EQ(window->LogDock()->View()->ErrorCount(), 2);
    EXPECT_LT(Find<QProgressBar>("pb_Activity")->value(), 100);
    EXPECT_EQ(Find<QLabel>("lbl_Activity")->text(), prompts.messages[0]);
}

TEST_F(DeviceLogTest, ACancelledReadSaysSoAndChangesNothing) {
    Start();
    const std::vector<std::string> before = {Slot(0).Name, Slot(1).Name, Slot(2).Name};
    bench->answerDelay = [&](std::string_view request) {
        if (StartsWith(request, StringsRead)) {
            QTest::mouseClick(Find<QToolButton>("btn_CancelActivity"), Qt::LeftButton);
            return NeverMs;
        }
        return 0;
    };
    const std::int64_t started = bench->Now();
    Read();
    EXPECT_LT(bench->Now() - started, 5000);
    const QString cancelled = QString::fromUtf8(ReadCancelledMessage);
    // What the user asked for needs no box: the status bar and the log say what it left.
    EXPECT_TRUE(prompts.messages.empty());
    ExpectSettled("cancelled read");
    EXPECT_FALSE(bench->module.DevPort().Cancelled());
    // A cancelled read leaves the database as it was.
    EXPECT_EQ(NamedSlots(window->Database()), 3);
    EXPECT_EQ((std::vector<std::string>{Slot(0).Name, Slot(1).Name, Slot(2).Name}), before);
    EXPECT_EQ(Find<QLabel>("lbl_Activity")->text(), cancelled);
    const std::vector<ShownLine> lines = LogLines(*window);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].text.contains("ошибка: отменено"));
    EXPECT_EQ(lines.back().text.mid(14), cancelled);
    EXPECT_NE(lines.back().color, QColor(255, 0, 0)); // what the user asked for is no error

    // The next command runs normally.
    bench->answerDelay = nullptr;
    prompts.messages.clear();
    Read();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Slot(0).Name, "Device");
}

TEST_F(DeviceLogTest, AWriteCancelledBeforeItsEndSaysTheDeviceKeptItsDriver) {
    Start();
    bench->answerDelay = [&](std::string_view request) {
        if (StartsWith(request, StringsWrite)) {
            QTest::mouseClick(Find<QToolButton>("btn_CancelActivity"), Qt::LeftButton);
            return NeverMs;
        }
        return 0;
    };
    Write(2);
    const QString cancelled = QString::fromUtf8(WriteCancelledKeptMessage);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Find<QLabel>("lbl_Activity")->text(), cancelled);
    const std::vector<ShownLine> lines = LogLines(*window);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text.mid(14), cancelled);
    ExpectSettled("cancelled write");
    // The end request never went out, and the simulated device kept its driver.
    EXPECT_TRUE(bench->RequestsStartingWith(EndWrite).empty());
    EXPECT_EQ(bench->device.Modem(), DeviceDriver());
    EXPECT_EQ(NamedSlots(window->Database()), 3);
}

// The write started by a click on its button, as the user starts it, with the window active
// so that its keys reach it.
void ClickWrite(Tfm_ModemEdit& window, int slot) {
    window.SelectModem(slot);
    window.findChild<QTabWidget*>("pgc_MainPrm")->setCurrentIndex(1);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(window.findChild<QToolButton*>("btn_PutMdmData"), Qt::LeftButton);
}

TEST_F(DeviceLogTest, EscCancelsARunningWriteAsTheCancelButtonDoes) {
    Start();
    bool escapeSent = false;
    bench->answerDelay = [&](std::string_view request) {
        if (StartsWith(request, StringsWrite) && !escapeSent) {
            escapeSent = true;
            QTest::keyClick(window.get(), Qt::Key_Escape);
            return NeverMs;
        }
        return 0;
    };
    const std::int64_t started = bench->Now();
    ClickWrite(*window, 2);
    ASSERT_TRUE(escapeSent);
    EXPECT_LT(bench->Now() - started, 5000);
    const QString cancelled = QString::fromUtf8(WriteCancelledKeptMessage);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Find<QLabel>("lbl_Activity")->text(), cancelled);
    ExpectSettled("write cancelled by Esc");
    EXPECT_TRUE(bench->RequestsStartingWith(EndWrite).empty());
    EXPECT_EQ(bench->device.Modem(), DeviceDriver());

    // With nothing running, Esc stops nothing: the next write goes through.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    bench->answerDelay = nullptr;
    ClickWrite(*window, 0);
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    EXPECT_EQ(Find<QLabel>("lbl_Activity")->text(),
              QStringLiteral("Запись в прибор завершена. Проверка: записано без расхождений"));
}

// The status bar at the design width: a message longer than the bar ends in "…" with the
// whole text in the tooltip and in the log, and the progress bar and the cancel button stay
// where they are whatever the texts beside them say.
TEST_F(DeviceLogTest, ALongMessageIsCutInTheBarAndTheCancelButtonStaysPut) {
    Start();
    bench->port.SetPortName(PortName.toStdString());
    ASSERT_EQ(window->width(), 734);
    auto* cancel = Find<QToolButton>("btn_CancelActivity");
    auto* progress = Find<QProgressBar>("pb_Activity");
    std::vector<QRect> places;
    QStringList connections;
    const auto record = [&](std::string_view) {
        const QString connection = Find<QLabel>("lbl_Connection")->text();
        if (!connections.contains(connection)) {
            connections.append(connection);
        }
        places.push_back(cancel->geometry());
        places.push_back(progress->geometry().translated(0, 1000)); // kept apart from the button's
        return 0;
    };
    bench->answerDelay = record;
    ClickWrite(*window, 2);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    // The second write runs with the device's firmware beside the port, a longer text.
    ClickWrite(*window, 0);
    EXPECT_GE(connections.size(), 2) << connections.join(" | ").toStdString();
    ASSERT_GT(places.size(), 20u);
    for (std::size_t i = 2; i < places.size(); ++i) {
        EXPECT_EQ(places[i], places[i % 2]) << i;
    }

    // A failure's message is longer than the bar at this width.
    bench->answerDelay = [](std::string_view request) {
        return StartsWith(request, StringsWrite) ? NeverMs : 0;
    };
    ClickWrite(*window, 0);
    ASSERT_EQ(prompts.messages.size(), 1u);
    const QString message = prompts.messages[0];
    QCoreApplication::processEvents(); // the bar laid out again without the progress bar
    auto* activity = Find<QLabel>("lbl_Activity");
    EXPECT_EQ(activity->text(), message);
    EXPECT_GT(activity->fontMetrics().horizontalAdvance(message), activity->width());
    EXPECT_EQ(activity->toolTip(), message);
    const QRect bar = window->statusBar()->rect();
    EXPECT_TRUE(bar.contains(activity->geometry())) << activity->geometry().width();
    EXPECT_TRUE(bar.contains(Find<QLabel>("lbl_Connection")->geometry()));
    EXPECT_EQ(window->width(), 734);
    const std::vector<ShownLine> lines = LogLines(*window);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text.mid(14), message);

    // A short text fits and needs no tooltip.
    prompts.messages.clear();
    bench->answerDelay = nullptr;
    QTest::mouseClick(Find<QToolButton>("btn_GetMdmData"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(activity->text(), QStringLiteral("Чтение из прибора завершено"));
    EXPECT_TRUE(activity->toolTip().isEmpty()) << activity->toolTip().toStdString();
}

TEST_F(DeviceCommandTest, ADeviceThatDoesNotAnswerIsToldWithThePortAndWhatToCheck) {
    Start({}, {sim::FaultMode::Silent, 1});
    bench->port.SetPortName(PortName.toStdString());
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
    QTest::mouseClick(Find<QToolButton>("btn_GetMdmData"), Qt::LeftButton);
    EXPECT_EQ(prompts.messages,
              std::vector<QString>{NotConnected + QStringLiteral(" (порт ") + PortName +
                                   QStringLiteral("). Проверьте кабель, питание прибора и выбор "
                                                  "порта.")});
    ExpectSettled("no device");
}

TEST(ProgressPlan, MovesOnlyForwardAndSpreadsPassesOverTheBar) {
    struct Step {
        DevicePhase phase;
        int k, n;
        int percent;
    };
    // A write and its read-back: identification twice, the write, its end, then the read.
    const Step steps[] = {
        {DevicePhase::Identification, 0, 0, 0}, {DevicePhase::Identification, 0, 0, 0},
        {DevicePhase::Params, 0, 0, 10},        {DevicePhase::Sects, 0, 0, 15},
        {DevicePhase::Strings, 1, 2, 32},       {DevicePhase::Strings, 2, 2, 45},
        {DevicePhase::End, 0, 0, 45},           {DevicePhase::Identification, 0, 0, 50},
        {DevicePhase::Params, 0, 0, 60},        {DevicePhase::Strings, 5, 10, 82},
        {DevicePhase::Gprs, 0, 0, 82},
    };
    ProgressPlan plan(2);
    for (const Step& step : steps) {
        EXPECT_EQ(plan.Percent({step.phase, "", step.k, step.n}), step.percent)
            << int(step.phase) << " " << step.k << "/" << step.n;
    }
    // The backup's reads before a write are a pass of their own, ended by the write's first
    // step: the write does not start where the backup's reads left the bar.
    const Step backedUp[] = {
        {DevicePhase::Identification, 0, 0, 0},
        {DevicePhase::Backup, 0, 0, 0},
        {DevicePhase::Backup, 5, 10, 15},
        {DevicePhase::Backup, 0, 0, 15},
        {DevicePhase::Identification, 0, 0, 33},
        {DevicePhase::Params, 0, 0, 40},
        {DevicePhase::End, 0, 0, 63},
        {DevicePhase::Identification, 0, 0, 66},
        {DevicePhase::Strings, 10, 10, 96},
    };
    ProgressPlan threePasses(3);
    for (const Step& step : backedUp) {
        EXPECT_EQ(threePasses.Percent({step.phase, "", step.k, step.n}), step.percent)
            << int(step.phase) << " " << step.k << "/" << step.n;
    }
    ProgressPlan single;
    EXPECT_EQ(single.Percent({DevicePhase::Strings, "", 9, 0}), 40);
    EXPECT_EQ(single.Percent({DevicePhase::Strings, "", 12, 10}), 90); // k past n is the end
}

// The port's trouble at the right of the status bar reads on a dark bar too, and its usual
// text follows the palette the user switches to afterwards.
TEST(DeviceActivityLooks, TheConnectionTextReadsInEitherPaletteAndFollowsAChange) {
    QStatusBar bar;
    DeviceActivity activity(&bar);
    auto* connection = bar.findChild<QLabel*>("lbl_Connection");
    ASSERT_NE(connection, nullptr);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    for (const QPalette& palette : {dark, light}) {
        bar.setPalette(palette);
        activity.SetConnection(QStringLiteral("COM5: не открыт"), true);
        const QPalette shown = connection->palette();
        EXPECT_GE(ContrastRatio(shown.color(QPalette::WindowText), shown.color(QPalette::Window)),
                  4.5);
    }
    activity.SetConnection(QStringLiteral("COM5: открыт"), false);
    bar.setPalette(dark);
    EXPECT_EQ(connection->palette().color(QPalette::WindowText), QColor(0xee, 0xee, 0xee));
}

} // namespace
