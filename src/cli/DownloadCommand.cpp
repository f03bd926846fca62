/*
 * Fetches a driver database from `--url` or the default address and writes it to OUT, choosing
 * JSON or the driver format from OUT's extension. It then prints the number of named modems.
 */
#include "cli/DownloadCommand.h"

#include "cli/Commands.h"
#include "cli/DataFiles.h"
#include "download/DriverDownload.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <QString>

namespace mdrv::cli {

int Download(const Args& args, std::ostream& out, std::ostream&) {
    args.ExpectPositional(1);
    RemoveNewFileOnTerminationSignals();
    const std::filesystem::path outPath = PathArg(args.Positional()[0]);
    const QString address = QString::fromStdString(
        args.Value("--url").value_or(DownloadAddress(QString()).toStdString()));

    // Messages name the address in its shown form, not the raw string.
    const std::string shown = ShownDownloadAddress(address).toStdString();

    // Nothing is written unless the body is a driver container that names a modem.
    DownloadResult download = FetchDriverFile(address);
    MDMList list;
    if (!download.ok || !TakeDownloadedDatabase(download, list)) {
        // The reason from the download is appended in parentheses, even when the fetch itself
        // succeeded and only the check failed.
        throw Failure(DownloadFailedMessage + shown + " (" + download.error + ")");
    }
    if (IsJsonFile(outPath)) {
        DataFile file;
        file.path = outPath;
        file.type.kind = DataFileKind::Database;
        file.list = list;
        SaveJsonFile(outPath, file, false);
    } else if (std::string messages; !SaveDrvFile(outPath, list, nullptr, messages)) {
        throw Failure(messages);
    }
    // Only modems with a name are counted, so free slots add nothing to the reported number.
    int named = 0;
    for (const MDMData& modem : list.Modems) {
        named += modem.Name.empty() ? 0 : 1;
    }
    out << "downloaded " << named << " modem driver(s) from " << shown << '\n';
    return ExitOk;
}

} // namespace mdrv::cli
