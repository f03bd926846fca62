/*
 * Implements the mdrv command-line tool. A table built once pairs each command name with its
 * handler, option spec and usage text. RunMdrv finds the command by the first word, parses the
 * remaining words with Args against that spec and calls the handler. A UsageError then becomes
 * exit 2 with the usage text, and any other std::exception becomes exit 1 with its message.
 * Handlers check for contradictory options before reading files, load and save through the
 * DataFiles helpers, and report failed operations by throwing Failure.
 */
#include "cli/Commands.h"

#include "cli/Args.h"
#include "cli/DataFiles.h"
#include "cli/DeviceCommands.h"
#include "cli/DiffCommand.h"
#include "cli/DownloadCommand.h"
#include "cli/ShowText.h"
#include "link/KxUtils.h"
#include "model/CmpStream.h"
#include "model/Cp1251.h"
#include "model/DriverDiff.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"
#include "model/ImageLimits.h"
#include "model/MdmData.h"
#include "sim/SimRunner.h"
#include "support/Codec1251.h"

#include <QCoreApplication>

#include <filesystem>

namespace mdrv::cli {
namespace {

namespace fs = std::filesystem;

// Prints one file in readable form, or as JSON with --json. Read warnings go to the error stream,
// but the contents are still shown.
int Show(const Args& args, std::ostream& out, std::ostream& err) {
    args.ExpectPositional(1);
    const bool withSecrets = args.Flag("--with-secrets");
    // Only the JSON form can carry the password, so the flag means nothing without --json.
    if (withSecrets && !args.Flag("--json")) {
        throw UsageError("--with-secrets applies to --json only");
    }
    const DataFile file = LoadDataFile(PathArg(args.Positional()[0]));
    if (!file.readWarnings.empty()) {
        err << "mdrv: " << file.readWarnings << '\n';
    }
    if (args.Flag("--json")) {
        out << JsonText(file, withSecrets);
        return ExitOk;
    }
    if (file.HasList()) {
        // The masking works on a copy, because the loaded file is const. It masks the GPRS
        // password wherever it was filled into the modem strings.
        MDMList shown = file.list;
        if (file.HasGprs()) {
            MaskPasswordInStrings(shown, file.gprs.Pwd);
        }
        out << ShowDatabase(shown);
    }
    if (file.HasGprs()) {
        out << ShowGprs(file.gprs, file.pwdOmitted);
    }
    return ExitOk;
}

// Turns SaveDrvFile's false result into a Failure carrying the messages it collected. A null gprs
// writes a database without GPRS settings.
void SaveOrFail(const fs::path& path, MDMList& list, Mdm28_GPRSPrm* gprs) {
    std::string messages;
    if (!SaveDrvFile(path, list, gprs, messages)) {
        throw Failure(messages);
    }
}

// Copies IN to OUT, with the output kind chosen by OUT's extension. Every option conflict is
// rejected before IN is read, so a usage error never costs a file read.
int Convert(const Args& args, std::ostream&, std::ostream& err) {
    args.ExpectPositional(2);
    RemoveNewFileOnTerminationSignals();
    const fs::path outPath = PathArg(args.Positional()[1]);
    const bool toJson = IsJsonFile(outPath);
    const bool withSecrets = args.Flag("--with-secrets");
    if (withSecrets && !toJson) {
        throw UsageError("--with-secrets applies to a .json output only");
    }
    const DataFileType outType = ClassifyDataFile(outPath);
    // Device data is meant only for a non-JSON output that classifies as device data.
    const bool toDeviceData = !toJson && outType.kind == DataFileKind::DeviceData;
    // Value reports whether an option was given at all, so even "--modem 1" is refused for other
    // outputs.
    if (!toDeviceData && (args.Value("--modem") || args.Value("--gprs"))) {
        throw UsageError("--modem and --gprs apply to a device-data output only");
    }
    // The slot defaults to 1 and must lie in 1..ModemSlotCount.
    const int slot = args.IntValue("--modem", 1, 1, ModemSlotCount);
    DataFile in = LoadDataFile(PathArg(args.Positional()[0]));
    // A copy without what the read left behind would lose it without a word.
    if (!in.readWarnings.empty()) {
        // Unlike show, convert refuses to write anything when the read left warnings.
        throw Failure(in.readWarnings + "\nnothing written to \"" + PathText(outPath) + '"');
    }

    if (toJson) {
        // Without --with-secrets the JSON holds no password anyway, so only a secret-carrying
        // output needs to know whether the input had one.
        if (withSecrets && in.HasGprs()) {
            CheckPwdKnown(in, &err);
        }
        SaveJsonFile(outPath, in, withSecrets);
        return ExitOk;
    }
    if (outType.kind == DataFileKind::Gprs) {
        if (!in.HasGprs()) {
            throw UsageError("a GPRS settings file needs an input that holds GPRS settings");
        }
        // With a warning stream, a missing password is only warned about, and the GPRS file is
        // written with it empty.
        CheckPwdKnown(in, &err);
        std::string messages;
        if (!SaveGprsFile(outPath, in.gprs, messages)) {
            throw Failure(messages);
        }
        return ExitOk;
    }
    if (!in.HasList()) {
        throw UsageError("a driver file needs an input that holds a driver database");
    }
    if (toDeviceData) {
        // A slot whose modem has an empty name is free.
        if (ModemInSlot(in.list, slot).Name.empty()) {
            throw Failure("slot " + std::to_string(slot) + " is free: nothing to write");
        }
        // The GPRS settings come from --gprs when given, otherwise from the input.
        Mdm28_GPRSPrm gprs = GprsSettings(args, in, &err);
        MakeDeviceData(in.list, slot, gprs);
        SaveOrFail(outPath, in.list, &gprs);
        return ExitOk;
    }
    // Only a database output runs the duplicate-name check; the device-data branch returns first.
    if (!PruneAndCheckModemNames(in.list)) {
        throw Failure(DuplicateNamesText(FindNameClashes(in.list)));
    }
    // A database holds no GPRS settings: a password filled into the strings is left out too.
    if (in.HasGprs()) {
        MaskPasswordInStrings(in.list, in.gprs.Pwd);
    }
    SaveOrFail(outPath, in.list, nullptr);
    return ExitOk;
}

// The GPRS fields as mdrv names them, by field number.
constexpr const char* GprsFieldWords[] = {"APN", "user", "password", "server", "port"};

// Prints one line per GPRS text too long for the device and returns how many there were, so the
// caller can add them to its count.
int CheckGprs(const Mdm28_GPRSPrm& gprs, std::ostream& out) {
    const std::vector<GprsProblem> problems = FindGprsProblems(gprs);
    for (const GprsProblem& problem : problems) {
        out << "GPRS " << GprsFieldWords[problem.field] << ": " << problem.length
            << " characters (the device takes " << GprsTextLimits[problem.field] << ")\n";
    }
    return int(problems.size());
}

// The modems as a device write would send them: with the GPRS settings filled in, if any.
int CheckModems(const DataFile& file, const Mdm28_GPRSPrm* gprs, std::ostream& out) {
    // Counts duplicate names as one problem and each image problem of each occupied slot as one
    // more.
    int reported = 0;
    // Works on a copy, so pruning and checking leave the loaded list untouched.
    MDMList list = file.list;
    if (!PruneAndCheckModemNames(list)) {
        out << DuplicateNamesText(FindNameClashes(list)) << '\n';
        ++reported;
    }
    for (int slot = 1; slot <= ModemSlotCount; ++slot) {
        // Each modem is a local copy, so filling in the GPRS settings changes only what is
        // checked.
        MDMData modem = ModemInSlot(list, slot);
        if (modem.Name.empty()) {
            continue;
        }
        if (gprs != nullptr) {
            // Each slot gets its own copy of the settings and is checked with them filled in, as a
            // device write would send it.
            Mdm28_GPRSPrm settings = *gprs;
            ApplyGPRSToModem(settings, modem);
        }
        for (const ImageProblem& problem : FindImageProblems(modem)) {
            out << "Slot " << slot << ' ' << QuotedForUser(modem.Name) << ": "
                << DescribeImageProblem(modem, problem) << '\n';
            ++reported;
        }
    }
    return reported;
}

// Reports everything the device could not take and exits 1 when anything was found. For example,
// two over-long GPRS texts plus one image problem make 3 reports and exit 1.
int Check(const Args& args, std::ostream& out, std::ostream& err) {
    // Accepted forms: FILE, --gprs FILE, or both. Two files, or no file and no --gprs, are a usage
    // error.
    if (args.Positional().size() > 1 || (args.Positional().empty() && !args.Value("--gprs"))) {
        throw UsageError("check takes a data file, --gprs FILE or both");
    }
    DataFile file;
    file.type.kind = DataFileKind::Gprs; // nothing but what --gprs brings
    if (!args.Positional().empty()) {
        file = LoadDataFile(PathArg(args.Positional()[0]));
    }
    // GPRS texts are checked when --gprs is given or the file itself holds GPRS settings.
    const bool withGprs = args.Value("--gprs") || file.HasGprs();
    const Mdm28_GPRSPrm gprs = GprsSettings(args, file, &err);
    int reported = withGprs ? CheckGprs(gprs, out) : 0;
    // Leftover read warnings count as one problem and are printed on the standard stream with the
    // rest of the report.
    if (!file.readWarnings.empty()) {
        out << file.readWarnings << '\n';
        ++reported;
    }
    if (file.HasList()) {
        // The modems are checked with the placeholders filled in only when there are GPRS settings
        // to fill them with.
        reported += CheckModems(file, withGprs ? &gprs : nullptr, out);
    }
    if (reported == 0) {
        out << (file.HasList() ? "OK: every modem fits the device\n"
                               : "OK: the GPRS settings fit the device\n");
    }
    return reported == 0 ? ExitOk : ExitFailed;
}

// Builds the simulated device's identity and image faults from the options; unset options keep
// SimDeviceConfig's defaults.
sim::SimDeviceConfig SimConfig(const Args& args) {
    sim::SimDeviceConfig config;
    if (const auto version = args.Value("--version")) {
        // The version text is typed as UTF-8 and stored in CP1251, the encoding used for device
        // strings.
        config.version = Utf8ToCp1251(*version);
    }
    if (const auto typeCode = args.Value("--type-code")) {
        const auto parts = ParseDotted(*typeCode);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] < 0 || parts[i] > 255) {
                throw UsageError("--type-code takes four numbers 0..255 such as 0.3.1.0");
            }
            config.typeCode[i] = static_cast<std::uint8_t>(parts[i]);
        }
    }
    // The default is 9 identification fields, and 0 to 10 are allowed.
    config.identificationFields = args.IntValue("--ident-fields", 9, 0, 10);
    if (const auto fault = args.Value("--image-fault")) {
        const auto imageFault = sim::ParseImageFault(*fault);
        if (!imageFault) {
            throw UsageError("--image-fault takes sect-stray-byte, string-no-zero, "
                             "sect-past-list or alter-string-on-write");
        }
        config.imageFault = *imageFault;
    }
    return config;
}

// Runs a simulated device until the event loop ends. Options not given become empty strings or
// paths.
int Simulate(const Args& args, std::ostream& out, std::ostream&) {
    args.ExpectPositional(0);
    sim::SimOptions options;
    options.port = args.Value("--port").value_or("");
    options.link = PathArg(args.Value("--link").value_or(""));
    options.statePath = PathArg(args.Value("--state").value_or(""));
    options.logPath = PathArg(args.Value("--log").value_or(""));
    // --log may name neither the state file nor the link path.
    RefuseLogOver(args, {options.statePath, options.link});
    options.config = SimConfig(args);
    options.emulateBaud = args.Flag("--baud-emulate");
    if (const auto fault = args.Value("--fault")) {
        const auto faults = sim::ParseFault(*fault);
        if (!faults) {
            throw UsageError("--fault takes silent, bad-crc-first, wrong-pack-id, "
                             "garbage-prefix, split-bytes, drop-N or drop-first-read");
        }
        options.faults = *faults;
    }
    if (const auto hangup = args.Value("--hangup")) {
        const auto phase = sim::ParseHangup(*hangup);
        if (!phase) {
            throw UsageError("--hangup takes ident, params, sects, strings, end or gprs");
        }
        options.hangup = *phase;
    }
    // QCoreApplication::exec below needs an application object created by the caller.
    if (QCoreApplication::instance() == nullptr) {
        throw Failure("simulate needs the application's event loop");
    }
    sim::SimRunner runner(options);
    std::string error;
    if (!runner.Start(error)) {
        throw Failure(error);
    }
    // endl flushes, so a caller reading the first line gets the line's path at once.
    out << runner.LinePath() << std::endl;
    sim::QuitOnTerminationSignals();
    // Blocks in the event loop until it quits; the command then returns ExitOk whatever exec
    // returned.
    QCoreApplication::exec();
    return ExitOk;
}

// Pack and unpack write OUT as every save does; their failures name the files: the output
// for what the save refused or could not do, both for the container's own errors, which
// may concern either side.
void ReplaceOutput(const fs::path& in, const fs::path& out,
                   const std::function<void(const fs::path&)>& write) {
    // The write callback receives a temporary path, and ReplaceFileAtomically handles that file
    // and OUT.
    RemoveNewFileOnTerminationSignals();
    try {
        // An output that may hold a GPRS password is created readable by its owner only.
        ReplaceFileAtomically(
            out, write, HoldsGprsPassword(out) ? NewFileAccess::OwnerOnly : NewFileAccess::Default);
    } catch (const FileError& error) {
        throw Failure('"' + PathText(out) + "\": " + error.what());
    } catch (const CmpStreamError& error) {
        throw Failure('"' + PathText(in) + "\" -> \"" + PathText(out) + "\": " + error.what());
    }
}

// The level defaults to 7 and must lie in 1..9.
int Pack(const Args& args, std::ostream&, std::ostream&) {
    args.ExpectPositional(2);
    const int level = args.IntValue("--level", 7, 1, 9);
    // These levels pass the range check but are refused here. For example, "--level 4" exits 2.
    if (level == 3 || level == 4 || level == 6) {
        throw UsageError("levels 3, 4 and 6 can be read but not written");
    }
    const fs::path in = PathArg(args.Positional()[0]);
    // The lambda captures `in` by reference; it is used only during this call.
    ReplaceOutput(in, PathArg(args.Positional()[1]), [&](const fs::path& temp) {
        CmpPackFile(in, temp, static_cast<TCmpCompressionLevel>(level));
    });
    return ExitOk;
}

int Unpack(const Args& args, std::ostream&, std::ostream&) {
    args.ExpectPositional(2);
    const fs::path in = PathArg(args.Positional()[0]);
    ReplaceOutput(in, PathArg(args.Positional()[1]),
                  [&](const fs::path& temp) { CmpUnpackFile(in, temp); });
    return ExitOk;
}

} // namespace

// Built on the first call and shared afterwards. The order here is the order of the usage text,
// and FindCommand returns the first entry with a matching name. No spec lists "--help", because
// Args accepts it for every command.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"show",
         Show,
         {{}, {"--json", "--with-secrets"}},
         "  show FILE [--json [--with-secrets]]\n"
         "                            list the database and/or GPRS settings of a file;\n"
         "                            --json prints them in the JSON form (docs/json.md),\n"
         "                            the GPRS password only with --with-secrets\n"},
        {"convert",
         Convert,
         {{"--modem", "--gprs"}, {"--with-secrets"}},
         "  convert IN OUT [--modem N] [--gprs FILE] [--with-secrets]\n"
         "                            read IN and write OUT, each by its extension:\n"
         "                            .mdrv database, .dmdrv device data, .gpdat GPRS,\n"
         "                            .cmdrv .cdmdrv .cgpdat the same compressed, .json\n"
         "                            the JSON form (with the GPRS password only with\n"
         "                            --with-secrets)\n"},
        {"check",
         Check,
         {{"--gprs"}, {}},
         "  check [FILE] [--gprs FILE]\n"
         "                            report modems and GPRS texts the device could not\n"
         "                            take; with GPRS settings (--gprs, or those of a\n"
         "                            device-data FILE) the modems are checked as sent,\n"
         "                            with the placeholders filled in\n"},
        {"diff", Diff, DiffOptions,
         "  diff A B [--modem N]      where two driver files of any kind differ, modem by\n"
         "                            modem (slot N only with --modem; a device-data file\n"
         "                            meets slot N, 1 by default) and in their GPRS texts\n"
         "                            (the password only as equal or not); exit 0 the\n"
         "                            same, 1 different, 2 trouble\n"},
        {"pack",
         Pack,
         {{"--level"}, {}},
         "  pack [--level N] IN OUT   compress IN into a container (levels 1, 2, 5, 7, 8, 9;\n"
         "                            7 is what the editor writes, the default)\n"},
        {"unpack", Unpack, {}, "  unpack IN OUT             the data of a container (any level)\n"},
        {"device", RunDevice, DeviceOptions,
         "  device info --port P [--log FILE]\n"
         "                            identify the device on port P\n"
         "  device read --port P OUT [--with-secrets] [--quiet] [--log FILE]\n"
         "                            read the device's driver and GPRS settings into OUT\n"
         "                            (a .json OUT holds the GPRS password only with\n"
         "                            --with-secrets)\n"
         "  device write --port P IN [--modem N] [--gprs FILE] [--quiet] [--log FILE]\n"
         "               [--backup-dir DIR | --no-backup] [--report OUT]\n"
         "                            write slot N of IN with the GPRS settings into the\n"
         "                            device, read it back and compare; --log writes every\n"
         "                            step and exchange (password masked) to FILE. First\n"
         "                            the device's driver and GPRS settings are read and\n"
         "                            kept as a private device-data file in DIR (by\n"
         "                            default the user's data folder, Korvex/ORMI28_Modem/\n"
         "                            backups), the newest 500 kept; its path is printed.\n"
         "                            When that backup fails nothing is written. --report\n"
         "                            saves the commissioning record of a checked write\n"
         "                            as OUT.html or OUT.pdf (password masked)\n"
         "  device restore --port P BACKUP [--quiet] [--log FILE]\n"
         "               [--backup-dir DIR | --no-backup] [--report OUT]\n"
         "                            write the modem and GPRS settings of a device-data\n"
         "                            file (a backup) into the device and check them as a\n"
         "                            write does, after a backup of its own\n"
         "  device diff --port P IN [--modem N] [--gprs FILE] [--log FILE]\n"
         "                            read the device into a copy and compare it with slot\n"
         "                            N of IN as a write would send it, in the form of diff\n"
         "                            (exit 0 the same, 1 different, 2 trouble)\n"
         "                            several --port: all ports at once, a live line per\n"
         "                            port, then a table of results (exit 0 only when all\n"
         "                            succeeded); %p in --log and in OUT stands for the\n"
         "                            port's name, which several ports need there\n"},
        {"download", Download, DownloadOptions,
         "  download [--url URL] OUT  fetch the maker's current driver database (or the one\n"
         "                            at URL: http or https, status 200 only, at most\n"
         "                            16 MiB, no redirections) and write it to OUT\n"},
        {"simulate",
         Simulate,
         {{"--port", "--link", "--state", "--log", "--version", "--type-code", "--fault",
           "--ident-fields", "--image-fault", "--hangup"},
          {"--baud-emulate"}},
         "  simulate [--port P] [--link PATH] [--state FILE] [--log FILE]\n"
         "           [--version TEXT] [--type-code A.B.C.D] [--fault MODE] [--baud-emulate]\n"
         "           [--ident-fields N] [--image-fault MODE] [--hangup PHASE]\n"
         "                            run a simulated device on a new pseudo-terminal\n"
         "                            (its path is the first line printed) or on port P;\n"
         "                            --hangup closes the line and ends at the first\n"
         "                            request of PHASE: ident, params, sects, strings,\n"
         "                            end or gprs\n"},
    };
    return commands;
}

namespace {

// Linear search over the table; returns nullptr for an unknown name.
const Command* FindCommand(const std::string& name) {
    for (const Command& command : Commands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// What `mdrv COMMAND --help` prints: the usage and option help of that command alone.
std::string CommandUsageText(const Command& command) {
    // Each usage part starts with two spaces, so the program name goes on a line of its own above
    // it.
    return "usage: mdrv\n" + command.usage;
}

} // namespace

std::string UsageText() {
    // The full usage is the header, each command's part in table order, then the global options.
    std::string text = "usage: mdrv COMMAND [ARGS]\n";
    for (const Command& command : Commands()) {
        text += command.usage;
    }
    return text + "  --help, --version\n";
}

// Picks the command by the first word, and handles the global words --version and help before any
// parsing.
int RunMdrv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // With no words at all, the usage goes to the error stream with exit 2.
    if (args.empty()) {
        err << UsageText();
        return ExitUsage;
    }
    const std::string& first = args[0];
    // --version counts only as the first word; after a command name it is left to that command's
    // spec.
    if (first == "--version") {
        out << "mdrv " << MDRV_VERSION << '\n';
        return ExitOk;
    }
    // "mdrv help" prints the whole usage; "mdrv help nope" is a usage error for an unknown
    // command.
    const bool helpWord = first == "--help" || first == "-h" || first == "help";
    // "mdrv help NAME" asks for the help of one command, as "mdrv NAME --help" does.
    const std::string& name = helpWord && args.size() > 1 ? args[1] : first;
    try {
        if (helpWord && args.size() == 1) {
            out << UsageText();
            return ExitOk;
        }
        const Command* command = FindCommand(name);
        if (command == nullptr) {
            throw UsageError("unknown command " + name);
        }
        if (helpWord) {
            out << CommandUsageText(*command);
            return ExitOk;
        }
        // The command name itself is not parsed, only the words after it.
        const Args parsed({args.begin() + 1, args.end()}, command->options);
        // --help takes effect only after the words parse, so "mdrv show --bogus --help" is still a
        // usage error.
        if (parsed.Flag(HelpOption)) {
            out << CommandUsageText(*command);
            return ExitOk;
        }
        return command->run(parsed, out, err);
    } catch (const UsageError& error) {
        err << "mdrv: " << error.what() << '\n' << UsageText();
        return ExitUsage;
    } catch (const std::exception& error) {
        err << error.what() << '\n';
        return ExitFailed;
    }
}

} // namespace mdrv::cli
