#include "cli/DeviceCommands.h"

#include "cli/Commands.h"
#include "cli/DataFiles.h"
#include "cli/DeviceBatch.h"
#include "cli/DiffCommand.h"
#include "cli/Terminal.h"
#include "device/CommissioningRecord.h"
#include "device/Common.h"
#include "device/DeviceBackup.h"
#include "device/DeviceExchange.h"
#include "device/DmMain.h"
#include "device/ExchangeLog.h"
#include "device/MainFmFunctions.h"
#include "link/KxComPort.h"
#include "link/PortFault.h"
#include "model/Cp1251.h"
#include "model/FileIO.h"
#include "support/Codec1251.h"
#include "support/CommissioningReport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace mdrv::cli {

const OptionSpec DeviceOptions = {
    {"--port", "--modem", "--gprs", "--log", "--backup-dir", "--report"},
    {"--quiet", "--with-secrets", "--no-backup"}};

namespace {

std::string LogFailureText(const std::string& name, const std::string& reason) {
    return "Cannot write the log file \"" + name + "\": " + reason;
}

// The exchange log file of --log: every step and every exchange, one line each, written as
// it happens so that a command that hangs or is killed still leaves its trail.
std::unique_ptr<StreamedFile> OpenLogFile(const std::optional<std::string>& name) {
    if (!name) {
        return nullptr;
    }
    try {
        return std::make_unique<StreamedFile>(PathArg(*name));
    } catch (const FileError& error) {
        throw FileError(LogFailureText(*name, error.what()));
    }
}

// The steps of a command on one port, for a person watching the terminal.
DeviceProgress StepLines(std::ostream& err, bool quiet) {
    if (quiet || !StandardErrorIsTerminal()) {
        return {};
    }
    return [&err](const DeviceStep& step) { err << StepText(step) << '\n'; };
}

// A data module of its own on the named port, for the duration of one command on the
// calling thread.
class DeviceSession {
public:
    DeviceSession(const std::string& port, const std::optional<std::string>& logName)
        : port_(port), logName_(logName.value_or("")), logFile_(OpenLogFile(logName)),
          log_([this](const LogLine& line) { Write(line); }) {
        module_.SelectDevPort(port);
        if (logFile_) {
            log_.Attach(module_);
        }
    }
    ~DeviceSession() { log_.Detach(); }
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Why nothing was exchanged: the port could not be opened. The log keeps the system's
    // own text beside the words the terminal shows.
    // The port is named as the user gave it: a name that selects no port (on Windows one that
    // is not COMn) would otherwise be shown as nothing, with "no port selected".
    std::string PortFailure() {
        const std::string reason = CanonicalPortName(port_).empty()
                                       ? PortFaultText(PortFault::NotFound) + RelativePathHint()
                                       : module_.LastPortError();
        std::string text = "Cannot open the port " + port_ + ": " + reason;
        const std::string& original = module_.LastPortSystemError();
        log_.Add(LogKind::Error, original.empty() ? text : text + " (" + original + ")");
        return text;
    }

    ExchangeLog& Log() { return log_; }
    // Steps go to the log file and to `shown`.
    DeviceProgress Progress(const DeviceProgress& shown) {
        return logFile_ ? log_.Steps(shown) : shown;
    }
    // The device's firmware version, once a command has identified it.
    std::string Firmware() const;
    // Why the log lacks lines: a write to it failed (the disk full). Empty when it has all.
    std::string LogFailure() const {
        return logFile_ && !logFile_->Failure().empty()
                   ? LogFailureText(logName_, logFile_->Failure())
                   : std::string();
    }

private:
    // A bare name is how Windows and Qt spell ports ("ttyUSB0" for /dev/ttyUSB0), so a file
    // of that name in the current folder is not taken for the port: which device was meant is
    // the user's to say. Where ports are paths, the message tells how to name that file.
    std::string RelativePathHint() const {
        const std::string relative = "./" + port_;
        std::error_code error;
        return !CanonicalPortName(relative).empty() && std::filesystem::exists(relative, error)
                   ? "; the file " + port_ + " in the current folder is named " + relative
                   : std::string();
    }

    void Write(const LogLine& line) {
        if (logFile_) {
            logFile_->Write(line.text + '\n');
        }
    }

    const std::string port_; // as the user named it
    const std::string logName_;
    Tfm_Main module_;
    const ThreadDataModule moduleOfThisThread_{module_};
    std::unique_ptr<StreamedFile> logFile_;
    ExchangeLog log_;
};

std::string DeviceSession::Firmware() const {
    const DevInfo& info = module_.CurrentDevInfo();
    // Nothing answered, or a device without the identification text that names it.
    const bool identified = !info.NoDevice && info.TypeCode != std::array<std::uint8_t, 4>{};
    return identified && !info.Variant1 ? VersionText(info) : std::string();
}

std::string DescribeDevInfo(const DevInfo& info) {
    std::ostringstream out;
    out << "type code   " << int(info.TypeCode[0]) << '.' << int(info.TypeCode[1]) << '.'
        << int(info.TypeCode[2]) << '.' << int(info.TypeCode[3])
        << (info.Variant1 ? " (no identification text)" : "") << '\n';
    out << "version     " << VersionText(info) << '\n'
        << "date        " << VersionDateText(info.VersionDate) << '\n'
        << "fields      " << info.Item2 << ' ' << info.Item3 << ' ' << int(info.Item4) << ' '
        << info.Item5 << ' ' << info.Item6 << ' ' << info.Item7 << ' ' << info.Item8 << ' '
        << info.Item9 << '\n';
    return out.str();
}

// The line that names a write's backup of the device.
constexpr const char* BackupLine = "Резервная копия: ";

PortResult Failed(std::vector<std::string> messages) {
    PortResult result;
    result.messages = std::move(messages);
    return result;
}

// What a device command does on one port, its input read: `output` is the file it writes
// there, if any.
using PortCommand = std::function<PortResult(DeviceSession& session, const std::string& output,
                                             const DeviceProgress& progress)>;

// A device command with its input read, before any port is touched.
struct PreparedCommand {
    std::vector<std::filesystem::path> inputs; // files it reads, kept from the log
    std::optional<std::string> output;         // the file it writes on each port: a pattern
    PortCommand run;
    int failedStatus = ExitFailed; // for a failure beside what `run` reports
};

PortResult Done(std::string out = {}) {
    PortResult result;
    result.status = 0;
    result.out = std::move(out);
    return result;
}

PortResult InfoOnPort(DeviceSession& session, const std::string&, const DeviceProgress&) {
    if (!OpenDevPort()) {
        return Failed({session.PortFailure()});
    }
    RefreshDevInfo();
    const DevInfo& info = CurrentDevInfo();
    const std::vector<std::string>& messages = JobMessages();
    PortResult result =
        !info.NoDevice
            ? Done(DescribeDevInfo(info))
            : Failed(messages.empty() ? std::vector<std::string>{NoDeviceMessage} : messages);
    DataModule().CloseDevPort();
    return result;
}

PreparedCommand PrepareInfo(const Args&) {
    return {{}, std::nullopt, InfoOnPort};
}

// The files of the ports' reads are written one at a time: a file is saved through a new
// file beside it whose name and clean-up on a termination signal are process-wide.
std::mutex& SaveLock() {
    static std::mutex lock;
    return lock;
}

PortResult ReadOnPort(DeviceSession& session, const std::string& output,
                      const DeviceProgress& progress, bool withPwd) {
    MDMList list;
    Mdm28_GPRSPrm gprs;
    const ExchangeOutcome outcome = GetMdmData(list, gprs, session.Progress(progress));
    session.Log().Outcome(outcome, "Чтение из прибора завершено");
    if (!outcome.started) {
        return Failed({session.PortFailure()});
    }
    if (!outcome.ok) {
        return Failed(outcome.messages);
    }
    const std::lock_guard saving(SaveLock());
    SaveDataFile(PathArg(output), list, gprs, withPwd);
    return Done();
}

PreparedCommand PrepareRead(const Args& args) {
    // The new file of a save holds what the device holds, the GPRS password included.
    RemoveNewFileOnTerminationSignals();
    const std::string& output = args.Positional()[1];
    const bool withPwd = args.Flag("--with-secrets");
    if (withPwd && !IsJsonFile(PathArg(output))) {
        throw UsageError("--with-secrets applies to a .json output only");
    }
    return {
        {},
        output,
        [withPwd](DeviceSession& session, const std::string& out, const DeviceProgress& progress) {
            return ReadOnPort(session, out, progress, withPwd);
        }};
}

// What `device write` sends, read before anything else happens, and where the backup of
// each device goes (no folder: none).
struct WriteInput {
    DataFile file;
    Mdm28_GPRSPrm gprs;
    int slot = 1;
    std::filesystem::path backupFolder;
};

// The folder of --backup-dir, the default one, or none with --no-backup.
std::filesystem::path BackupFolder(const Args& args) {
    const auto folder = args.Value("--backup-dir");
    if (args.Flag("--no-backup")) {
        if (folder) {
            throw UsageError("--no-backup and --backup-dir exclude each other");
        }
        return {};
    }
    if (folder) {
        return PathArg(*folder);
    }
    std::filesystem::path standard = DefaultBackupFolder();
    if (standard.empty()) {
        throw Failure("No folder for the device's backup: neither the user's data folder nor "
                      "the home folder is known. Name one with --backup-dir, or write without "
                      "a backup with --no-backup.");
    }
    return standard;
}

WriteInput ReadWriteInput(const Args& args) {
    WriteInput input;
    input.slot = args.IntValue("--modem", 1, 1, ModemSlotCount);
    input.file = LoadDataFile(PathArg(args.Positional()[1]));
    if (!input.file.HasList()) {
        throw UsageError(args.Positional()[0] + " takes a driver database or device-data file");
    }
    input.gprs = GprsSettings(args, input.file);
    return input;
}

// What `device restore` writes: the modem and GPRS settings of a device-data file, such as a
// backup.
WriteInput ReadRestoreInput(const Args& args) {
    for (const char* option : {"--modem", "--gprs"}) {
        if (args.Value(option)) {
            throw UsageError(std::string(option) +
                             " does not apply to device restore, which writes the file's modem "
                             "and GPRS settings");
        }
    }
    WriteInput input;
    input.file = LoadDataFile(PathArg(args.Positional()[1]));
    if (input.file.type.kind != DataFileKind::DeviceData) {
        throw UsageError("device restore takes a device-data file (.dmdrv, .cdmdrv), such as a "
                         "backup");
    }
    input.gprs = input.file.gprs;
    input.backupFolder = BackupFolder(args);
    return input;
}

// The record of a checked write saved as `reportFile`; a message when it could not be.
std::optional<std::string> SaveReport(const std::string& reportFile, const WriteInput& input,
                                      const ExchangeOutcome& outcome, const SentDriver& sent,
                                      const DriverComparison& check) {
    const CommissioningRecord record = MakeCommissioningRecord(
        {outcome, sent, input.gprs, &check, CurrentDevInfo(), DevPortName(), std::time(nullptr)});
    std::string error;
    const std::lock_guard saving(SaveLock());
    if (SaveCommissioningReport(record, PathArg(reportFile), error)) {
        return std::nullopt;
    }
    return "Cannot write the report \"" + reportFile + "\": " + error;
}

// Writes on one port, reads back and compares; `input` is the port's own copy, which the
// read-back changes. A checked write's record goes to `reportFile` when one is named.
PortResult WriteOnPort(WriteInput input, DeviceSession& session, const DeviceProgress& progress,
                       const std::string& reportFile) {
    MDMList& list = input.file.list;
    SentDriver sent;
    const BackupRequest backup{input.backupFolder, {}};
    const ExchangeOutcome outcome = PutMdmData(list, input.slot - 1, input.gprs, &sent,
                                               session.Progress(progress), nullptr, &backup);
    session.Log().Outcome(outcome, "Запись в прибор завершена");
    // The backup stays whatever became of the write after it.
    const std::string backupLine =
        outcome.backupFile.empty() ? std::string()
                                   : std::string(BackupLine) + PathText(outcome.backupFile) + '\n';
    if (!outcome.ok) {
        PortResult failed = Failed(outcome.started || !outcome.messages.empty()
                                       ? outcome.messages
                                       : std::vector<std::string>{session.PortFailure()});
        failed.out = backupLine;
        if (!reportFile.empty()) {
            failed.messages.push_back("No report written: the write was not read back and "
                                      "checked.");
        }
        return failed;
    }
    // The driver went in; a message left beside the success is the GPRS write's failure.
    PortResult result = Failed(outcome.messages);
    result.out = backupLine;
    const DriverComparison check = CompareSentWithReadBack(sent, list.Modems[0]);
    const std::vector<std::string> differences = DifferenceLines(check);
    if (!differences.empty()) {
        const std::string differ = "The driver read back differs from the one written:";
        for (const std::string& difference : differences) {
            session.Log().Add(LogKind::Error, std::string(differ).append(" ").append(difference));
        }
        result.messages.push_back(differ);
        result.messages.insert(result.messages.end(), differences.begin(), differences.end());
        result.summary =
            "read back differs: " + differences.front() +
            (differences.size() > 1 ? " (" + std::to_string(differences.size() - 1) + " more)"
                                    : "");
    }
    // The record shows the check's differences too: it is written for every checked write.
    if (!reportFile.empty()) {
        if (const auto failure = SaveReport(reportFile, input, outcome, sent, check)) {
            result.messages.push_back(*failure);
        }
    }
    result.status = result.messages.empty() ? 0 : 1;
    return result;
}

// --report's file name, its form checked before anything is sent.
std::optional<std::string> ReportPattern(const Args& args) {
    std::optional<std::string> report = args.Value("--report");
    if (report) {
        std::string extension = PathText(PathArg(*report).extension());
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (extension != ".html" && extension != ".htm" && extension != ".pdf") {
            throw UsageError("--report takes a file named .html, .htm or .pdf");
        }
    }
    return report;
}

// A command that reads IN, and the file of --gprs, and writes `output` on each port.
PreparedCommand ReadingInputs(const Args& args, std::optional<std::string> output) {
    PreparedCommand command{{PathArg(args.Positional()[1])}, std::move(output), {}};
    if (const auto gprsFile = args.Value("--gprs")) {
        command.inputs.push_back(PathArg(*gprsFile));
    }
    return command;
}

PreparedCommand WriteCommand(const Args& args, WriteInput input) {
    PreparedCommand command = ReadingInputs(args, ReportPattern(args));
    command.run = [input = std::move(input)](DeviceSession& session, const std::string& report,
                                             const DeviceProgress& progress) {
        return WriteOnPort(input, session, progress, report);
    };
    return command;
}

PreparedCommand PrepareWrite(const Args& args) {
    WriteInput input = ReadWriteInput(args);
    input.backupFolder = BackupFolder(args);
    return WriteCommand(args, std::move(input));
}

PreparedCommand PrepareRestore(const Args& args) {
    return WriteCommand(args, ReadRestoreInput(args));
}

// Reads the device into a copy of its own and compares the file's modem, as a write would
// send it, with what the device holds. As diff's: 0 the same, 1 different, 2 trouble.
PortResult DiffOnPort(const WriteInput& input, const std::string& fileName, DeviceSession& session,
                      const DeviceProgress& progress) {
    MDMList list;
    Mdm28_GPRSPrm gprs;
    const ExchangeOutcome outcome = GetMdmData(list, gprs, session.Progress(progress));
    session.Log().Outcome(outcome, "Чтение из прибора завершено");
    if (!outcome.ok) {
        PortResult result =
            Failed(outcome.started ? outcome.messages : std::vector{session.PortFailure()});
        result.status = ExitUsage;
        return result;
    }
    std::ostringstream text;
    const ComparisonParts parts =
        CompareWithDevice(input.file.list, input.slot, input.gprs, list, gprs);
    PortResult result = Done();
    result.status = ReportComparison(fileName, "device on " + DevPortName(), parts, text);
    result.out = text.str();
    if (result.status != 0) {
        result.summary = "differs from " + fileName;
    }
    return result;
}

PreparedCommand PrepareDiff(const Args& args) {
    PreparedCommand command = ReadingInputs(args, std::nullopt);
    command.run = [input = ReadWriteInput(args), fileName = args.Positional()[1]](
                      DeviceSession& session, const std::string&, const DeviceProgress& progress) {
        return DiffOnPort(input, fileName, session, progress);
    };
    command.failedStatus = ExitUsage;
    return command;
}

struct DeviceVerb {
    std::size_t positional; // the verb's own word included
    PreparedCommand (*prepare)(const Args& args);
};

const std::map<std::string, DeviceVerb>& DeviceVerbs() {
    static const std::map<std::string, DeviceVerb> verbs = {
        {"diff", {2, PrepareDiff}},       {"info", {1, PrepareInfo}},   {"read", {2, PrepareRead}},
        {"restore", {2, PrepareRestore}}, {"write", {2, PrepareWrite}},
    };
    return verbs;
}

// Where each port's log and output go: the names given, with the port's name in place of
// PortPlaceholder.
struct PortFiles {
    std::vector<std::optional<std::string>> logs;
    std::vector<std::string> outputs;
};

// Several ports need the port's name in every file they write, or the files would
// overwrite each other.
void RequirePlaceholder(const std::string& name, const char* what) {
    if (name.find(PortPlaceholder) == std::string::npos) {
        throw UsageError(std::string("with several ports, ") + what + " needs " +
                         std::string(PortPlaceholder) +
                         " (the port's name) in its file name, or the files would overwrite each "
                         "other");
    }
}

// One port under both names: "com3" and "3" on Windows, a link and its target elsewhere.
// Two jobs on one port would take the line from each other.
bool SamePort(const std::string& a, const std::string& b) {
    const std::string portA = CanonicalPortName(a);
    const std::string portB = CanonicalPortName(b);
    if (portA.empty() || portB.empty()) {
        return a == b;
    }
    const bool devicePaths = portA.find('/') != std::string::npos;
    return portA == portB || (devicePaths && SameFile(PathArg(portA), PathArg(portB)));
}

void RefuseSharedPorts(const std::vector<std::string>& ports) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (ports[i] == ports[j]) {
                throw UsageError("--port " + ports[i] + " is given twice");
            }
            if (SamePort(ports[i], ports[j])) {
                throw UsageError("--port " + ports[j] + " and --port " + ports[i] +
                                 " name the same port");
            }
        }
    }
}

// The file names that two ports would share, however they are spelt.
void RefuseSharedNames(const std::vector<std::string>& ports,
                       const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (!names[i].empty() &&
                (names[i] == names[j] || SameFile(PathArg(names[i]), PathArg(names[j])))) {
                throw UsageError("ports " + ports[j] + " and " + ports[i] +
                                 " give the same file \"" + names[i] + "\"" +
                                 (names[i] == names[j] ? "" : " (as \"" + names[j] + "\")"));
            }
        }
    }
}

std::vector<std::string> Expanded(const std::optional<std::string>& pattern,
                                  const std::vector<std::string>& ports) {
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (const std::string& port : ports) {
        names.push_back(pattern ? ExpandPortPattern(*pattern, port) : std::string());
    }
    return names;
}

PortFiles PlanPortFiles(const Args& args, const std::vector<std::string>& ports,
                        const PreparedCommand& command) {
    const auto log = args.Value("--log");
    if (ports.size() > 1) {
        if (log) {
            RequirePlaceholder(*log, "--log");
        }
        if (command.output) {
            RequirePlaceholder(*command.output, "the output");
        }
    }
    RefuseSharedPorts(ports);
    const std::vector<std::string> logs = Expanded(log, ports);
    const std::vector<std::string> outputs = Expanded(command.output, ports);
    RefuseSharedNames(ports, logs);
    RefuseSharedNames(ports, outputs);
    std::vector<std::filesystem::path> files = command.inputs;
    for (const std::string& output : outputs) {
        files.push_back(PathArg(output));
    }
    PortFiles planned{{}, outputs};
    for (const std::string& name : logs) {
        if (log) {
            RefuseLogOver(name, files);
        }
        planned.logs.push_back(log ? std::optional(name) : std::nullopt);
    }
    return planned;
}

} // namespace

int RunDevice(const Args& args, std::ostream& out, std::ostream& err) {
    if (args.Positional().empty()) {
        throw UsageError("device takes info, read, write, restore or diff");
    }
    const std::vector<std::string>& ports = args.Values("--port");
    if (ports.empty()) {
        throw UsageError("device commands need --port");
    }
    const auto verb = DeviceVerbs().find(args.Positional()[0]);
    if (verb == DeviceVerbs().end()) {
        throw UsageError("device takes info, read, write, restore or diff");
    }
    args.ExpectPositional(verb->second.positional);
    if (verb->first != "read" && args.Flag("--with-secrets")) {
        throw UsageError("--with-secrets applies to device read only");
    }
    const bool writes = verb->first == "write" || verb->first == "restore";
    if (!writes && (args.Flag("--no-backup") || args.Value("--backup-dir"))) {
        throw UsageError("--no-backup and --backup-dir apply to device write and restore only");
    }
    if (!writes && args.Value("--report")) {
        throw UsageError("--report applies to device write and restore only");
    }
    // The logs are opened last: naming an input, a log would empty it before it was read.
    const PreparedCommand command = verb->second.prepare(args);
    const PortFiles files = PlanPortFiles(args, ports, command);
    const PortJob job = [&](std::size_t index, const DeviceProgress& shown) {
        DeviceSession session(ports[index], files.logs[index]);
        PortResult result = command.run(session, files.outputs[index], shown);
        result.firmware = session.Firmware();
        // The trail the user asked for is part of the command's result.
        if (const std::string failure = session.LogFailure(); !failure.empty()) {
            result.messages.push_back(failure);
            result.status = command.failedStatus;
        }
        return result;
    };
    const bool quiet = args.Flag("--quiet");
    if (ports.size() > 1) {
        return RunOnPorts(ports, job, !quiet && StandardErrorRedraws(), out, err);
    }
    const PortResult result = RunPortJob(job, 0, StepLines(err, quiet));
    out << result.out;
    for (const std::string& message : result.messages) {
        err << message << '\n';
    }
    return result.status;
}

} // namespace mdrv::cli
