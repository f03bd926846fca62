#include "cli/DeviceCommands.h"

#include "cli/DataFiles.h"
#include "cli/Terminal.h"
#include "device/Common.h"
#include "device/DeviceExchange.h"
#include "device/DmMain.h"
#include "device/ExchangeLog.h"
#include "device/MainFmFunctions.h"
#include "model/Cp1251.h"
#include "model/FileIO.h"
#include "support/Codec1251.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace mdrv::cli {

const OptionSpec DeviceOptions = {{"--port", "--modem", "--gprs", "--log"}, {"--quiet"}};

namespace {

// The exchange log file of --log: every step and every exchange, one line each, written as
// it happens so that a command that hangs or is killed still leaves its trail.
std::unique_ptr<std::ofstream> OpenLogFile(const Args& args) {
    const auto name = args.Value("--log");
    if (!name) {
        return nullptr;
    }
    auto file = std::make_unique<std::ofstream>(PathArg(*name), std::ios::binary | std::ios::trunc);
    if (!*file) {
        throw FileError("Cannot write the log file \"" + *name + "\"");
    }
    return file;
}

// The program's data module on the named port, for the duration of one command.
class DeviceSession {
public:
    DeviceSession(const std::string& port, std::unique_ptr<std::ofstream> logFile)
        : logFile_(std::move(logFile)), log_([this](const LogLine& line) { Write(line); }) {
        SetDataModule(&module_);
        module_.SelectDevPort(port);
        if (logFile_) {
            log_.Attach(module_);
        }
    }
    ~DeviceSession() {
        log_.Detach();
        SetDataModule(nullptr);
    }
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Why nothing was exchanged: the port could not be opened. The log keeps the system's
    // own text beside the words the terminal shows.
    std::string PortFailure() {
        std::string text =
            "Cannot open the port " + module_.DevPort().PortName() + ": " + module_.LastPortError();
        const std::string& original = module_.LastPortSystemError();
        log_.Add(LogKind::Error, original.empty() ? text : text + " (" + original + ")");
        return text;
    }

    ExchangeLog& Log() { return log_; }
    // Steps go to the log file and, for a person watching, to the terminal.
    DeviceProgress Progress(std::ostream& err, bool quiet) {
        DeviceProgress shown = ProgressTo(err, quiet);
        return logFile_ ? log_.Steps(std::move(shown)) : shown;
    }

private:
    static DeviceProgress ProgressTo(std::ostream& err, bool quiet) {
        if (quiet || !StandardErrorIsTerminal()) {
            return {};
        }
        return [&err](const DeviceStep& step) {
            err << step.text;
            if (step.n > 0) {
                err << ": " << step.k << " / " << step.n;
            }
            err << '\n';
        };
    }

    void Write(const LogLine& line) {
        if (logFile_) {
            *logFile_ << line.text << '\n' << std::flush;
        }
    }

    Tfm_Main module_;
    std::unique_ptr<std::ofstream> logFile_;
    ExchangeLog log_;
};

std::string FormatDate(double days) {
    if (days <= 0) {
        return "-";
    }
    // Days since 30 Dec 1899 back to a calendar date and time.
    using namespace std::chrono;
    const auto whole = static_cast<int>(std::floor(days));
    const year_month_day ymd{sys_days(1899y / December / 30) + std::chrono::days(whole)};
    const int minutes = static_cast<int>(std::lround((days - whole) * 1440));
    std::ostringstream out;
    out << std::setfill('0') << std::setw(2) << unsigned(ymd.day()) << '/' << std::setw(2)
        << unsigned(ymd.month()) << '/' << int(ymd.year()) << ' ' << std::setw(2) << minutes / 60
        << ':' << std::setw(2) << minutes % 60;
    return out.str();
}

std::string DescribeDevInfo(const DevInfo& info) {
    std::ostringstream out;
    out << "type code   " << int(info.TypeCode[0]) << '.' << int(info.TypeCode[1]) << '.'
        << int(info.TypeCode[2]) << '.' << int(info.TypeCode[3])
        << (info.Variant1 ? " (no identification text)" : "") << '\n';
    char version[32];
    std::snprintf(version, sizeof version, "%.3f", info.Version);
    out << "version     " << version << Cp1251ToUtf8(info.VersionSuffix) << '\n'
        << "date        " << FormatDate(info.VersionDate) << '\n'
        << "fields      " << info.Item2 << ' ' << info.Item3 << ' ' << int(info.Item4) << ' '
        << info.Item5 << ' ' << info.Item6 << ' ' << info.Item7 << ' ' << info.Item8 << ' '
        << info.Item9 << '\n';
    return out.str();
}

int Fail(std::ostream& err, const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        err << message << '\n';
    }
    return 1;
}

int Info(DeviceSession& session, std::ostream& out, std::ostream& err) {
    if (!OpenDevPort()) {
        return Fail(err, {session.PortFailure()});
    }
    RefreshDevInfo();
    const DevInfo& info = CurrentDevInfo();
    const std::vector<std::string>& messages = JobMessages();
    DataModule().CloseDevPort();
    if (info.NoDevice) {
        return Fail(err, messages.empty() ? std::vector<std::string>{NoDeviceMessage} : messages);
    }
    out << DescribeDevInfo(info);
    return 0;
}

// What `device write` sends, read before anything else happens.
struct WriteInput {
    DataFile file;
    Mdm28_GPRSPrm gprs;
    int slot = 1;
};

WriteInput ReadWriteInput(const Args& args) {
    args.ExpectPositional(2);
    WriteInput input;
    input.slot = args.IntValue("--modem", 1, 1, ModemSlotCount);
    input.file = LoadDataFile(PathArg(args.Positional()[1]));
    if (!input.file.HasList()) {
        throw UsageError("write takes a driver database or device-data file");
    }
    input.gprs = GprsSettings(args, input.file);
    return input;
}

int Read(const Args& args, DeviceSession& session, std::ostream& err) {
    const auto outPath = PathArg(args.Positional()[1]);
    MDMList list;
    Mdm28_GPRSPrm gprs;
    const ExchangeOutcome outcome =
        GetMdmData(list, gprs, session.Progress(err, args.Flag("--quiet")));
    session.Log().Outcome(outcome, "Чтение из прибора завершено");
    if (!outcome.started) {
        return Fail(err, {session.PortFailure()});
    }
    if (!outcome.ok) {
        return Fail(err, outcome.messages);
    }
    SaveDataFile(outPath, list, gprs);
    return 0;
}

int Write(const Args& args, WriteInput& input, DeviceSession& session, std::ostream& err) {
    MDMList& list = input.file.list;
    SentDriver sent;
    const ExchangeOutcome outcome = PutMdmData(list, input.slot - 1, input.gprs, &sent,
                                               session.Progress(err, args.Flag("--quiet")));
    session.Log().Outcome(outcome, "Запись в прибор завершена");
    if (!outcome.ok) {
        return Fail(err, outcome.started || !outcome.messages.empty()
                             ? outcome.messages
                             : std::vector<std::string>{session.PortFailure()});
    }
    // The driver went in; a message left beside the success is the GPRS write's failure.
    const bool gprsFailed = !outcome.messages.empty();
    Fail(err, outcome.messages);
    const std::vector<std::string> differences = CompareWithSent(sent, list.Modems[0]);
    if (!differences.empty()) {
        err << "The driver read back differs from the one written:\n";
        return Fail(err, differences);
    }
    return gprsFailed ? 1 : 0;
}

} // namespace

int RunDevice(const Args& args, std::ostream& out, std::ostream& err) {
    if (args.Positional().empty()) {
        throw UsageError("device takes info, read or write");
    }
    const auto port = args.Value("--port");
    if (!port) {
        throw UsageError("device commands need --port");
    }
    const std::string& verb = args.Positional()[0];
    if (verb != "info" && verb != "read" && verb != "write") {
        throw UsageError("device takes info, read or write");
    }
    args.ExpectPositional(verb == "info" ? 1 : 2);
    // The log is opened last: naming an input, it would be emptied before being read.
    std::optional<WriteInput> input;
    std::vector<std::filesystem::path> files;
    if (verb == "write") {
        input = ReadWriteInput(args);
        files.push_back(PathArg(args.Positional()[1]));
        if (const auto gprsFile = args.Value("--gprs")) {
            files.push_back(PathArg(*gprsFile));
        }
    } else if (verb == "read") {
        files.push_back(PathArg(args.Positional()[1]));
    }
    RefuseLogOver(args, files);
    DeviceSession session(*port, OpenLogFile(args));
    if (verb == "info") {
        return Info(session, out, err);
    }
    return input ? Write(args, *input, session, err) : Read(args, session, err);
}

} // namespace mdrv::cli
