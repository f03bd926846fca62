#include "model/DrvFile.h"

#include "model/CmpStream.h"
#include "model/FileIO.h"
#include "model/IniDocument.h"
#include "model/MdmText.h"

#include <exception>
#include <optional>
#include <vector>

namespace mdrv {
namespace {

std::string QuotedLine(std::string_view prefix, const std::filesystem::path& path) {
    return std::string(prefix) + '"' + PathText(path) + '"';
}

// What LoadDocument saw in the text before it parsed it.
struct TextFacts {
    bool nul = false; // no text of ours holds the byte 0
    bool cut = false; // the writer ends every line, so a last line without its end was cut
};

// The document of a file, or nullopt with the reason added to the messages.
std::optional<IniDocument> LoadDocument(const std::filesystem::path& path, std::string& messages,
                                        TextFacts* facts = nullptr) {
    try {
        std::string text = ReadDataFileText(path);
        if (facts != nullptr) {
            facts->nul = text.find('\0') != std::string::npos;
            facts->cut = !text.empty() && text.back() != '\n' && text.back() != '\r';
        }
        return IniDocument::ParseOwned(std::move(text));
    } catch (const std::exception& error) {
        messages += ReadFailureLine(path) + ": " + error.what();
        return std::nullopt;
    }
}

// Why a text is no driver database or device-data text at all, or empty. The reader takes
// any text, so a picture or a letter would otherwise open as fifteen free slots.
std::string NotADatabaseReason(const TextFacts& facts, const IniDocument& document) {
    if (facts.nul) {
        return "в нём есть нулевые байты";
    }
    if (!document.SectionExists(ModemListSection)) {
        return "в нём нет секции [" + std::string(ModemListSection) + "]";
    }
    return {};
}

// What a read could not take from the file, after the file's name, one line each.
void AddReadWarnings(const std::filesystem::path& path, const std::vector<std::string>& warnings,
                     std::string& messages) {
    if (warnings.empty()) {
        return;
    }
    messages += QuotedLine("Файл ", path) + " прочитан не полностью:";
    for (const std::string& warning : warnings) {
        messages += "\n" + warning;
    }
}

bool StoreDocument(const std::filesystem::path& path, const IniDocument& document,
                   std::string& messages) {
    try {
        WriteDataFileText(path, document.Serialize());
        return true;
    } catch (const std::exception& error) {
        messages += WriteFailureLine(path) + ": " + error.what();
        return false;
    }
}

} // namespace

DataFileType ClassifyDataFile(const std::filesystem::path& path) {
    const std::filesystem::path extension = path.extension();
    if (extension == ".cmdrv") {
        return {DataFileKind::Database, true};
    }
    if (extension == ".dmdrv") {
        return {DataFileKind::DeviceData, false};
    }
    if (extension == ".cdmdrv") {
        return {DataFileKind::DeviceData, true};
    }
    if (extension == ".gpdat") {
        return {DataFileKind::Gprs, false};
    }
    if (extension == ".cgpdat") {
        return {DataFileKind::Gprs, true};
    }
    return {DataFileKind::Database, false};
}

bool HoldsGprsPassword(const std::filesystem::path& path) {
    return ClassifyDataFile(path).kind != DataFileKind::Database;
}

// The container is read and written whole in memory: a database is small, and the file on
// disk is then replaced in one step like a text file, with no temporary file in a shared
// folder that another user could plant or read.
std::string ReadDataFileText(const std::filesystem::path& path) {
    const std::string bytes = ReadFileBytes(path, MaxDocumentSize);
    return ClassifyDataFile(path).compressed ? CmpUnpack(bytes, 0, MaxDocumentSize) : bytes;
}

void WriteDataFileText(const std::filesystem::path& path, const std::string& text) {
    WriteFileAtomically(
        path,
        ClassifyDataFile(path).compressed ? CmpPack(text, TCmpCompressionLevel::bzipFastest) : text,
        HoldsGprsPassword(path) ? NewFileAccess::OwnerOnly : NewFileAccess::Default);
}

std::string ReadFailureLine(const std::filesystem::path& path) {
    return QuotedLine("Ошибка чтения файла ", path);
}

std::string WriteFailureLine(const std::filesystem::path& path) {
    return QuotedLine("Ошибка записи файла ", path);
}

bool LoadDrvFile(const std::filesystem::path& path, MDMList& list, Mdm28_GPRSPrm* gprs,
                 std::string& messages) {
    TextFacts facts;
    const std::optional<IniDocument> document = LoadDocument(path, messages, &facts);
    if (!document) {
        return false;
    }
    if (const std::string reason = NotADatabaseReason(facts, *document); !reason.empty()) {
        messages += ReadFailureLine(path) + ": это не база драйверов модемов (" + reason + ")";
        return false;
    }
    std::vector<std::string> warnings;
    if (facts.cut) {
        warnings.push_back("файл обрывается посреди строки: его конец потерян");
    }
    if (!ReadModemList(list, *document, &warnings)) {
        messages += list.ErrorText + ReadFailureLine(path);
        return false;
    }
    if (gprs != nullptr && !ReadGPRSPrm(*gprs, *document)) {
        messages += gprs->ErrorText + ReadFailureLine(path);
        return false;
    }
    AddReadWarnings(path, warnings, messages);
    return true;
}

bool SaveDrvFile(const std::filesystem::path& path, MDMList& list, Mdm28_GPRSPrm* gprs,
                 std::string& messages) {
    IniDocument document;
    if (!WriteModemList(list, document)) {
        messages += list.ErrorText + "\r\n" + WriteFailureLine(path);
        return false;
    }
    if (gprs != nullptr && !WriteGPRSPrm(*gprs, document)) {
        messages += gprs->ErrorText + "\r\n" + WriteFailureLine(path);
        return false;
    }
    return StoreDocument(path, document, messages);
}

bool LoadGprsFile(const std::filesystem::path& path, Mdm28_GPRSPrm& gprs, std::string& messages) {
    const std::optional<IniDocument> document = LoadDocument(path, messages);
    if (!document) {
        return false;
    }
    if (!ReadGPRSPrm(gprs, *document)) {
        messages += gprs.ErrorText + ReadFailureLine(path);
        return false;
    }
    return true;
}

bool SaveGprsFile(const std::filesystem::path& path, Mdm28_GPRSPrm& gprs, std::string& messages) {
    IniDocument document;
    if (!WriteGPRSPrm(gprs, document)) {
        messages += gprs.ErrorText + "\r\n" + WriteFailureLine(path);
        return false;
    }
    return StoreDocument(path, document, messages);
}

void MakeDeviceData(MDMList& list, int slot, Mdm28_GPRSPrm& gprs) {
    MDMData copy = list.Modems.at(static_cast<std::size_t>(slot - 1));
    ApplyGPRSToModem(gprs, copy);
    ClearModems(list);
    list.Modems[0] = std::move(copy);
}

} // namespace mdrv
