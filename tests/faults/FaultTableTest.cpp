// Every device command of the editor and of mdrv against a simulated device that misbehaves
// in each way it can: a silent or garbled line, a dropped answer, and a line that goes down
// in each stage of an exchange. Each case checks how long the command takes, what it tells
// the user, that the port and the window are free again afterwards, and what the editor's
// database holds. The cases and their outcomes are printed as a table at the end.
#include "app/FakePrompts.h"
#include "common/SimulatorProcess.h"
#include "common/TempDir.h"

#include "device/Common.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mdrv {
// A string as the failure messages show it: its mask and its text.
void PrintTo(const MDMStr& str, std::ostream* out) {
    *out << str.ResMask << " \"" << str.Text << '"';
}
} // namespace mdrv

using namespace mdrv;
using namespace mdrv::test;
namespace fs = std::filesystem;

namespace {

// A command ends well within this, whatever the line does: every wait of the engine is short.
constexpr qint64 CommandLimitMs = 5000;

// How a command ends and what it says.
enum class Expect {
    Done,              // success, nothing shown
    NoDevice,          // the device does not answer its identification
    NoMeter,           // the same, as `mdrv device info` words it
    GprsReadFailed,    // reading the GPRS texts failed
    DriverReadFailed,  // reading the driver failed
    DriverWriteFailed, // writing the driver failed
    GprsWriteFailed,   // the driver went in and came back, the GPRS texts did not go in
    QuietFailure,      // failed with nothing shown (the quick write)
};

// The outcome as expected: the same result and messages, each message beginning with the
// expected text (the rest names the port, the line's reason and what to check).
bool MatchesExpected(const std::string& outcome, const std::string& expected) {
    // "failed: first / second" -> {"failed", "first", "second"}
    const auto parts = [](const std::string& text) {
        const std::size_t colon = text.find(": ");
        std::vector<std::string> split{text.substr(0, colon)};
        if (colon == std::string::npos) {
            return split;
        }
        std::size_t from = colon + 2;
        for (std::size_t at = text.find(" / ", from); at != std::string::npos;
             from = at + 3, at = text.find(" / ", from)) {
            split.push_back(text.substr(from, at - from));
        }
        split.push_back(text.substr(from));
        return split;
    };
    const std::vector<std::string> seen = parts(outcome);
    const std::vector<std::string> wanted = parts(expected);
    if (seen.size() != wanted.size() || seen[0] != wanted[0]) {
        return false;
    }
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].rfind(wanted[i], 0) != 0) {
            return false;
        }
    }
    return true;
}

std::string ExpectedText(Expect expect) {
    switch (expect) {
    case Expect::Done:
        return "ok";
    case Expect::NoDevice:
        return "failed: Прибор не подключен";
    case Expect::NoMeter:
        return "failed: Не подключен счетчик";
    case Expect::GprsReadFailed:
        return "failed: Ошибка чтения GPRS параметров из прибора";
    case Expect::DriverReadFailed:
        return "failed: Ошибка чтения параметров модемов из прибора";
    case Expect::DriverWriteFailed:
        return "failed: Ошибка записи параметров модемов в прибор";
    case Expect::GprsWriteFailed:
        return "ok: Ошибка записи GPRS параметров в прибор";
    case Expect::QuietFailure:
        return "failed";
    }
    return {};
}

bool Succeeds(Expect expect) {
    return expect == Expect::Done || expect == Expect::GprsWriteFailed;
}

// What is wrong with the line: a fault of the simulator or the stage where it hangs up.
struct Line {
    const char* name;
    QStringList options;
};

const std::array<Line, 12> Lines = {{
    {"silent", {"--fault", "silent"}},
    {"bad-crc-first", {"--fault", "bad-crc-first"}},
    {"wrong-pack-id", {"--fault", "wrong-pack-id"}},
    {"garbage-prefix", {"--fault", "garbage-prefix"}},
    {"split-bytes", {"--fault", "split-bytes"}},
    {"drop-3", {"--fault", "drop-3"}},
    {"hangup-ident", {"--hangup", "ident"}},
    {"hangup-params", {"--hangup", "params"}},
    {"hangup-sects", {"--hangup", "sects"}},
    {"hangup-strings", {"--hangup", "strings"}},
    {"hangup-end", {"--hangup", "end"}},
    {"hangup-gprs", {"--hangup", "gprs"}},
}};

enum class Action { Read, Write, QuickWrite, Info };

struct CommandSpec {
    const char* name;
    Action action;
    // In the order of Lines. Drop-3 loses the third answer: the read's GPRS request, the
    // write's second identification, a read of the quick write's check before it writes;
    // the info never sends a third. The quick write reads the GPRS texts and the driver
    // before it writes, so a line down at any stage but the identification stops it.
    std::array<Expect, 12> expected;
};

using E = Expect;
// clang-format off
//              silent       bad-crc  wrong-id     garbage  split    drop-3
//              ident        params                sects                 strings               end                   gprs
const CommandSpec EditorCommands[] = {
    {"read", Action::Read,
     {E::NoDevice, E::Done, E::NoDevice, E::Done, E::Done, E::GprsReadFailed,
      E::NoDevice, E::DriverReadFailed, E::DriverReadFailed, E::DriverReadFailed, E::Done, E::GprsReadFailed}},
    {"write", Action::Write,
     {E::NoDevice, E::Done, E::NoDevice, E::Done, E::Done, E::NoDevice,
      E::NoDevice, E::DriverWriteFailed, E::DriverWriteFailed, E::DriverWriteFailed, E::DriverWriteFailed, E::GprsWriteFailed}},
    {"quick_write", Action::QuickWrite,
     {E::QuietFailure, E::Done, E::QuietFailure, E::Done, E::Done, E::QuietFailure,
      E::Done, E::QuietFailure, E::QuietFailure, E::QuietFailure, E::QuietFailure, E::QuietFailure}},
};
const CommandSpec MdrvCommands[] = {
    {"info", Action::Info,
     {E::NoMeter, E::Done, E::NoMeter, E::Done, E::Done, E::Done,
      E::NoMeter, E::Done, E::Done, E::Done, E::Done, E::Done}},
    {"read", Action::Read,
     {E::NoDevice, E::Done, E::NoDevice, E::Done, E::Done, E::GprsReadFailed,
      E::NoDevice, E::DriverReadFailed, E::DriverReadFailed, E::DriverReadFailed, E::Done, E::GprsReadFailed}},
    {"write", Action::Write,
     {E::NoDevice, E::Done, E::NoDevice, E::Done, E::Done, E::NoDevice,
      E::NoDevice, E::DriverWriteFailed, E::DriverWriteFailed, E::DriverWriteFailed, E::DriverWriteFailed, E::GprsWriteFailed}},
};
// clang-format on

struct FaultCase {
    const CommandSpec* command;
    const Line* line;
    Expect expected;
};

std::vector<FaultCase> CasesOf(const CommandSpec* begin, const CommandSpec* end) {
    std::vector<FaultCase> cases;
    for (const CommandSpec* command = begin; command != end; ++command) {
        for (std::size_t i = 0; i < Lines.size(); ++i) {
            cases.push_back({command, &Lines[i], command->expected[i]});
        }
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    std::string name = std::string(info.param.command->name) + "_" + info.param.line->name;
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
}

// --- the table printed at the end -------------------------------------------------------------

struct Row {
    std::string command;
    std::string line;
    std::string expected;
    std::string outcome;
    qint64 ms = -1;
    bool pass = false;
};

std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

std::size_t Width(const std::string& utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

std::string Pad(const std::string& text, std::size_t width) {
    return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

class FaultTablePrinter final : public ::testing::Environment {
public:
    void TearDown() override {
        if (Rows().empty()) {
            return;
        }
        const std::vector<std::string> heads = {"command", "fault", "expected",
                                                "outcome", "ms",    "result"};
        std::vector<std::vector<std::string>> lines;
        for (const Row& row : Rows()) {
            lines.push_back({row.command, row.line, row.expected, row.outcome,
                             row.ms < 0 ? "-" : std::to_string(row.ms),
                             row.pass ? "PASS" : "FAIL"});
        }
        std::vector<std::size_t> widths;
        for (std::size_t c = 0; c < heads.size(); ++c) {
            widths.push_back(Width(heads[c]));
            for (const auto& line : lines) {
                widths[c] = std::max(widths[c], Width(line[c]));
            }
        }
        const auto print = [&widths](const std::vector<std::string>& cells) {
            std::string text;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                text += (c == 0 ? "" : " | ") + Pad(cells[c], widths[c]);
            }
            std::printf("%s\n", text.c_str());
        };
        std::printf("\nFault table (%zu cases)\n", lines.size());
        print(heads);
        std::string rule;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            rule += (c == 0 ? "" : "-+-") + std::string(widths[c], '-');
        }
        std::printf("%s\n", rule.c_str());
        for (const auto& line : lines) {
            print(line);
        }
        std::fflush(stdout);
    }
};

const auto* const printer = ::testing::AddGlobalTestEnvironment(new FaultTablePrinter);

// --- what the devices hold ---------------------------------------------------------------------

// The fixture database, and two device states made from it: the faulty device holds slot 3
// of the fixture, the healthy one slot 1, each with GPRS texts of its own.
struct Seeds {
    TempDir folder{"fault-seeds"};
    MDMList fixture;
    fs::path faultyState = folder / "faulty.dmdrv";
    fs::path healthyState = folder / "healthy.dmdrv";
    Mdm28_GPRSPrm faultyGprs;
    std::string faultyName;
    std::string healthyName;

    Seeds() {
        std::string messages;
        if (!LoadDrvFile(MDRV_FIXTURES "/ModemData_28.mdrv", fixture, nullptr, messages)) {
            throw std::runtime_error(messages);
        }
        faultyGprs.APN = "device.apn";
        faultyGprs.UID = "meter";
        faultyGprs.Pwd = "secret";
        faultyGprs.IP = "10.1.2.3";
        faultyGprs.Port = "5001";
        faultyGprs.GPRSPeriod = 2;
        faultyGprs.GPRSConnTimeHour = 3;
        faultyName = Save(faultyState, 3, faultyGprs);
        Mdm28_GPRSPrm healthyGprs;
        healthyGprs.APN = "healthy.apn";
        healthyName = Save(healthyState, 1, healthyGprs);
    }

    std::string Save(const fs::path& path, int slot, Mdm28_GPRSPrm gprs) const {
        MDMList list = fixture;
        MakeDeviceData(list, slot, gprs);
        std::string messages;
        if (!SaveDrvFile(path, list, &gprs, messages)) {
            throw std::runtime_error(messages);
        }
        return list.Modems[0].Name;
    }
};

const Seeds& TheSeeds() {
    static const Seeds seeds;
    return seeds;
}

struct DeviceData {
    MDMList list;
    Mdm28_GPRSPrm gprs;
};

DeviceData ReadDeviceData(const fs::path& path) {
    DeviceData data;
    std::string messages;
    EXPECT_TRUE(LoadDrvFile(path, data.list, &data.gprs, messages)) << messages;
    return data;
}

// The same driver as far as the device keeps it: name, parameters and the strings of each
// section in order.
void ExpectSameDriver(const MDMData& actual, const MDMData& expected) {
    EXPECT_EQ(actual.Name, expected.Name);
    const auto params = [](const MDMData& m) {
        return std::array<long, 12>{m.InitDelay,       m.DataTimeout,  m.AnsTimeout,
                                    m.ConnectTimeout,  m.SpareTimeout, m.CmdDelay,
                                    m.GPRSInitDel,     m.MdmType,      m.GPRSConnTimeHour,
                                    m.GPRSConnTimeMin, m.GPRSPeriod,   m.GPRSPeriodData};
    };
    EXPECT_EQ(params(actual), params(expected)) << expected.Name;
    ASSERT_EQ(actual.Sects.size(), expected.Sects.size()) << expected.Name;
    for (std::size_t i = 0; i < actual.Sects.size(); ++i) {
        EXPECT_EQ(actual.Sects[i].SectType, expected.Sects[i].SectType) << "section " << i;
        EXPECT_EQ(actual.Sects[i].Strings, expected.Sects[i].Strings) << "section " << i;
    }
}

// Every slot as it was.
void ExpectSameModems(const MDMList& actual, const MDMList& expected) {
    for (std::size_t slot = 0; slot < actual.Modems.size(); ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot + 1));
        ExpectSameDriver(actual.Modems[slot], expected.Modems[slot]);
        EXPECT_TRUE(actual.Modems[slot] == expected.Modems[slot]);
    }
}

void ExpectOnlySlotOne(const MDMList& list, const std::string& name) {
    EXPECT_EQ(list.Modems[0].Name, name);
    EXPECT_FALSE(list.Modems[0].Sects.empty());
    for (std::size_t slot = 1; slot < list.Modems.size(); ++slot) {
        EXPECT_TRUE(list.Modems[slot].Name.empty()) << "slot " << slot + 1;
        EXPECT_TRUE(list.Modems[slot].Sects.empty()) << "slot " << slot + 1;
    }
}

std::array<std::string, 5> Texts(const Mdm28_GPRSPrm& gprs) {
    return {gprs.APN, gprs.UID, gprs.Pwd, gprs.IP, gprs.Port};
}

// --- the fixture every case shares -------------------------------------------------------------

class FaultCaseTest : public ::testing::TestWithParam<FaultCase> {
protected:
    explicit FaultCaseTest(const char* program) : program_(program) {}

    void SetUp() override {
        const FaultCase& c = GetParam();
        row_.command = program_ + c.command->name;
        row_.line = c.line->name;
        row_.expected = ExpectedText(c.expected);
        ASSERT_NO_THROW(TheSeeds());
        fs::copy_file(TheSeeds().faultyState, StatePath());
        simulator_ = std::make_unique<SimulatorProcess>(
            QStringList{"--state", QString::fromStdString(PathText(StatePath()))} +
            c.line->options);
        ASSERT_FALSE(simulator_->Path().isEmpty());
    }
    void TearDown() override {
        simulator_.reset();
        row_.pass = !HasFailure();
        Rows().push_back(row_);
    }

    fs::path StatePath() const { return folder_ / "state.dmdrv"; }

    // The device's driver after the command: what the simulator stored. The device takes a
    // driver with its end request, so only a write that got that far changed it.
    void ExpectDeviceHolds(Expect expected, const std::string& written) {
        EXPECT_EQ(ReadDeviceData(StatePath()).list.Modems[0].Name,
                  Succeeds(expected) ? written : TheSeeds().faultyName);
    }

    std::string program_;
    TempDir folder_{"fault-case"};
    std::unique_ptr<SimulatorProcess> simulator_;
    Row row_;
};

// --- the editor's commands ---------------------------------------------------------------------

class EditorFaultTest : public FaultCaseTest {
protected:
    EditorFaultTest() : FaultCaseTest("editor ") {}

    static void SetUpTestSuite() {
        healthy_ = std::make_unique<SimulatorProcess>(
            QStringList{"--state", QString::fromStdString(PathText(TheSeeds().healthyState))});
    }
    static void TearDownTestSuite() { healthy_.reset(); }

    void SetUp() override {
        FaultCaseTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_FALSE(healthy_->Path().isEmpty());
        ClearStoredSettings();
        // The table's faults fall on the write's own requests.
        WriteWithoutBackup();
        module_ = std::make_unique<Tfm_Main>();
        SetDataModule(module_.get());
        // The settings typed on the pages are the ones to send, not to be asked about.
        prompts_.unansweredSave = SaveAnswer::Discard;
        window_ = std::make_unique<Tfm_ModemEdit>(prompts_);
        window_->AddCommandLinePort(simulator_->Path());
        window_->show();
        QCoreApplication::processEvents();
        window_->OpenDataFile(MDRV_FIXTURES "/ModemData_28.mdrv");
        ASSERT_TRUE(prompts_.messages.empty());
        // The window holds the port from its first show.
        openCount_ = module_->FOpenCount;
        ASSERT_EQ(openCount_, 1);
    }
    void TearDown() override {
        window_.reset();
        SetDataModule(nullptr);
        module_.reset();
        FaultCaseTest::TearDown();
    }

    template <typename T> T* Find(const char* name) {
        T* child = window_->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // The device settings page as the user fills it in before a write.
    void FillGprsPage() {
        Find<QLineEdit>("edt_APN")->setText("page.apn");
        Find<QLineEdit>("edt_UID")->setText("user");
        Find<QLineEdit>("edt_Pwd")->setText("pw");
        Find<QLineEdit>("edt_IP")->setText("192.168.0.9");
        Find<QLineEdit>("edt_Port")->setText("4001");
        Find<QSpinBox>("ed_ConnectTimeHour")->setValue(7);
        Find<QSpinBox>("ed_ConnectTimeMinute")->setValue(45);
        Find<QComboBox>("cbb_GPRSPeriod")->setCurrentIndex(3); // weekly
        Find<QComboBox>("cbb_GPRSPData")->setCurrentIndex(2);  // Wednesday
    }
    static Mdm28_GPRSPrm PageGprs() {
        Mdm28_GPRSPrm gprs;
        gprs.APN = "page.apn";
        gprs.UID = "user";
        gprs.Pwd = "pw";
        gprs.IP = "192.168.0.9";
        gprs.Port = "4001";
        gprs.GPRSConnTimeHour = 7;
        gprs.GPRSConnTimeMin = 45;
        gprs.GPRSPeriod = 3;
        gprs.GPRSPeriodData = 2;
        return gprs;
    }

    void Trigger(Action action) {
        if (action == Action::QuickWrite) {
            Find<QToolButton>("RzToolButton1")->click();
        } else {
            Find<QAction>(action == Action::Read ? "act_GetMdmData" : "act_PutMdmData")->trigger();
        }
    }

    std::string Outcome() const {
        std::string text = module_->JobResult() > 0 ? "ok" : "failed";
        for (std::size_t i = 0; i < prompts_.messages.size(); ++i) {
            text += (i == 0 ? ": " : " / ") + prompts_.messages[i].toStdString();
        }
        return text;
    }

    // No command holds the port, the job, the reload flag or the cursor.
    void ExpectSettled(int openCount) {
        EXPECT_EQ(module_->FOpenCount, openCount);
        EXPECT_FALSE(module_->JobActive());
        EXPECT_FALSE(module_->DevPort().Cancelled());
        EXPECT_FALSE(window_->DeviceCommandRunning());
        EXPECT_FALSE(window_->Reloading());
        EXPECT_EQ(CurrentCursor(), crDefault);
    }

    // The database and GPRS record as the failure or success leaves them.
    void ExpectData(Action action, Expect expected, const MDMList& before,
                    const Mdm28_GPRSPrm& gprsBefore) {
        const MDMList& after = window_->Database();
        const Mdm28_GPRSPrm& gprs = window_->Session().Gprs();
        const Seeds& seeds = TheSeeds();
        if (action == Action::QuickWrite) {
            // Once the device has it, the selected slot takes the page's schedule and nothing
            // else; a failure changes nothing.
            MDMList expectedList = before;
            if (expected == Expect::Done) {
                MDMData& slot = expectedList.Modems[1];
                const Mdm28_GPRSPrm page = PageGprs();
                slot.GPRSConnTimeHour = page.GPRSConnTimeHour;
                slot.GPRSConnTimeMin = page.GPRSConnTimeMin;
                slot.GPRSPeriod = page.GPRSPeriod;
                slot.GPRSPeriodData = page.GPRSPeriodData;
            }
            ExpectSameModems(after, expectedList);
            return;
        }
        switch (expected) {
        case Expect::Done:
        case Expect::GprsWriteFailed:
            if (action == Action::Read) {
                ExpectOnlySlotOne(after, seeds.faultyName);
                EXPECT_EQ(Texts(gprs), Texts(seeds.faultyGprs));
            } else {
                // The driver read back replaces the database: the selected modem with the
                // page's schedule, its strings shown as the templates they were filled from.
                ExpectOnlySlotOne(after, before.Modems[1].Name);
                MDMData sent = before.Modems[1];
                // The write's name check drops the sections without strings from what it sends.
                PruneEmptySects(sent);
                Mdm28_GPRSPrm page = PageGprs();
                std::vector<PlaceholderFill> fills;
                ApplyGPRSToModem(page, sent, &fills);
                RestorePlaceholders(sent, sent, fills);
                ExpectSameDriver(after.Modems[0], sent);
            }
            break;
        case Expect::NoDevice:
        case Expect::DriverWriteFailed:
        case Expect::GprsReadFailed:
        case Expect::DriverReadFailed:
            // A failed command leaves the database and the GPRS settings as they were.
            ExpectSameModems(after, before);
            EXPECT_EQ(Texts(gprs), Texts(gprsBefore));
            break;
        default:
            ADD_FAILURE() << "no such outcome for the editor";
        }
    }

    // The same window, moved to a sound device on another line, reads it.
    void ExpectUsableAfterwards() {
        prompts_.messages.clear();
        window_->AddCommandLinePort(healthy_->Path());
        window_->RefreshPortList();
        auto* ports = Find<QComboBox>("cbx_COMPort");
        const int index = ports->findText(healthy_->Path());
        ASSERT_GE(index, 0);
        ports->setCurrentIndex(index);
        ASSERT_EQ(module_->DevPort().PortName(), healthy_->Path().toStdString());
        QElapsedTimer timer;
        timer.start();
        Find<QAction>("act_GetMdmData")->trigger();
        EXPECT_LT(timer.elapsed(), CommandLimitMs);
        EXPECT_TRUE(prompts_.messages.empty()) << Outcome();
        EXPECT_EQ(module_->JobResult(), 1) << "port: " << module_->LastPortError();
        EXPECT_EQ(window_->Database().Modems[0].Name, TheSeeds().healthyName);
        // Choosing another port dropped the window's hold; the command released its own.
        ExpectSettled(0);
    }

    static std::unique_ptr<SimulatorProcess> healthy_;
    FakePrompts prompts_;
    std::unique_ptr<Tfm_Main> module_;
    std::unique_ptr<Tfm_ModemEdit> window_;
    int openCount_ = 0;
};

std::unique_ptr<SimulatorProcess> EditorFaultTest::healthy_;

TEST_P(EditorFaultTest, Case) {
    const FaultCase& c = GetParam();
    const Action action = c.command->action;
    FillGprsPage();
    // The GPRS record holds the page's values before any command, so that a command that
    // leaves it alone can be told from one that empties or refills it.
    window_->StoreGPRSPage();
    window_->SelectModem(1);
    // The write commands store the driver page first, which puts the sections in the page's
    // order; the database as the command finds it is the one to compare with.
    window_->StoreModemPage();
    const MDMList before = window_->Database();
    const Mdm28_GPRSPrm gprsBefore = window_->Session().Gprs();

    QElapsedTimer timer;
    timer.start();
    Trigger(action);
    row_.ms = timer.elapsed();
    row_.outcome = Outcome();

    EXPECT_LT(row_.ms, CommandLimitMs);
    EXPECT_TRUE(MatchesExpected(row_.outcome, row_.expected))
        << row_.outcome << "\n  expected: " << row_.expected;
    ExpectSettled(openCount_);
    if (c.line->options.front() == "--hangup" && c.expected != Expect::Done) {
        // A line gone in the middle (a command that never reaches the stage keeps it) is
        // told as such, with what the device may hold; the status bar shows no firmware of
        // a device no longer there.
        EXPECT_FALSE(Find<QLabel>("lbl_Connection")->text().contains(QStringLiteral("прибор v")));
        if (action == Action::Write && c.expected == Expect::DriverWriteFailed) {
            ASSERT_FALSE(prompts_.messages.empty());
            const QString shown = prompts_.messages.front();
            EXPECT_TRUE(shown.contains(QStringLiteral("порт пропал: адаптер отключён")))
                << shown.toStdString();
            EXPECT_TRUE(shown.contains(c.line->options.back() == "end"
                                           ? QStringLiteral("мог принять новый драйвер")
                                           : QStringLiteral("Прибор сохранил прежний драйвер")))
                << shown.toStdString();
        }
    }
    ExpectData(action, c.expected, before, gprsBefore);
    if (action != Action::Read) {
        ExpectDeviceHolds(c.expected, before.Modems[1].Name);
    }
    ExpectUsableAfterwards();
}

INSTANTIATE_TEST_SUITE_P(Editor, EditorFaultTest,
                         ::testing::ValuesIn(CasesOf(std::begin(EditorCommands),
                                                     std::end(EditorCommands))),
                         CaseName);

// --- mdrv ------------------------------------------------------------------------------------

class MdrvFaultTest : public FaultCaseTest {
protected:
    MdrvFaultTest() : FaultCaseTest("mdrv device ") {}
};

TEST_P(MdrvFaultTest, Case) {
    const FaultCase& c = GetParam();
    const Action action = c.command->action;
    if (c.expected == Expect::GprsWriteFailed) {
        // The editor counts such a write done; mdrv fails it, so that a script notices.
        row_.expected = "failed: Ошибка записи GPRS параметров в прибор";
    }
    const fs::path out = folder_ / "out.dmdrv";
    QStringList args{"device", c.command->name, "--port", simulator_->Path()};
    if (action == Action::Read) {
        args << QString::fromStdString(PathText(out));
    } else if (action == Action::Write) {
        // The faults of the write itself: a backup's read would meet them first, and the
        // read's row has those.
        args << MDRV_FIXTURES "/ModemData_28.mdrv"
             << "--modem"
             << "2"
             << "--no-backup";
    }

    QProcess tool;
    QElapsedTimer timer;
    timer.start();
    tool.start(MDRV_EXE, args);
    const bool exited = tool.waitForFinished(int(CommandLimitMs) * 3);
    row_.ms = timer.elapsed();
    if (!exited) {
        tool.kill();
        tool.waitForFinished(5000);
    }
    const int status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    std::string outcome = status == 0   ? "ok"
                          : status == 1 ? "failed"
                                        : "exit " + std::to_string(status);
    const QStringList messages =
        QString::fromUtf8(tool.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        outcome += (i == 0 ? ": " : " / ") + messages[i].toStdString();
    }
    row_.outcome = exited ? outcome : "did not exit";

    EXPECT_TRUE(exited);
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_LT(row_.ms, CommandLimitMs);
    EXPECT_TRUE(MatchesExpected(row_.outcome, row_.expected))
        << row_.outcome << "\n  expected: " << row_.expected;
    const std::string shown = tool.readAllStandardOutput().toStdString();
    if (action == Action::Info && c.expected == Expect::Done) {
        EXPECT_NE(shown.find("type code   0.3.1.0"), std::string::npos) << shown;
    }
    if (action == Action::Read) {
        // A failed read leaves no file behind; a good one holds the device's driver and texts.
        ASSERT_EQ(fs::exists(out), Succeeds(c.expected));
        if (fs::exists(out)) {
            const DeviceData read = ReadDeviceData(out);
            ExpectOnlySlotOne(read.list, TheSeeds().faultyName);
            EXPECT_EQ(Texts(read.gprs), Texts(TheSeeds().faultyGprs));
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, Succeeds(c.expected)
                            ? (std::vector<std::string>{"out.dmdrv", "state.dmdrv"})
                            : (std::vector<std::string>{"state.dmdrv"}));
    }
    if (action == Action::Write) {
        ExpectDeviceHolds(c.expected, TheSeeds().fixture.Modems[1].Name);
    }
}

INSTANTIATE_TEST_SUITE_P(Mdrv, MdrvFaultTest,
                         ::testing::ValuesIn(CasesOf(std::begin(MdrvCommands),
                                                     std::end(MdrvCommands))),
                         CaseName);

} // namespace
