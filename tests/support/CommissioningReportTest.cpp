// The commissioning record saved as HTML and as PDF: what the engineer signs holds the modem
// and the check's result and never the GPRS password; a file it cannot write fails with the
// reason. No application object exists here, as in mdrv: the PDF makes its own.
#include "support/CommissioningReport.h"

#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <utility>

using namespace mdrv;
namespace fs = std::filesystem;

namespace {

// A modem whose strings take the GPRS settings in its second section, as the fixture's do.
MDMData GprsModem() {
    MDMData modem;
    modem.Name = "Siemens MC35i";
    modem.MdmType = 1;
    modem.Sects = {
        {0, 0, {{3, "ATZ"}, {3, "AT+CGDCONT=1,\"IP\",\"<apn>\""}}, skInit},
        {0, 0, {{3, "AT^SICS=0,user,\"<uid>\""}, {3, "AT^SICS=0,passwd,\"<pwd>\""}}, skInitGPRS},
        {0, 0, {{1, "OK"}}, skResult},
    };
    return modem;
}

Mdm28_GPRSPrm Gprs(std::string password) {
    Mdm28_GPRSPrm gprs;
    gprs.APN = "internet.mts.ru";
    gprs.UID = "mts";
    gprs.Pwd = std::move(password);
    gprs.IP = "10.20.30.40";
    gprs.Port = "8001";
    return gprs;
}

// The record a verified write of `modem` with `gprs` leaves.
CommissioningRecord Record(const MDMData& modem, const Mdm28_GPRSPrm& gprs) {
    SentDriver sent;
    sent.modem = AsWritten(modem, gprs, &sent.fills);
    const DriverComparison check = CompareModems(sent.modem, sent.modem);
    DevInfo info;
    info.TypeCode = {0, 3, 1, 0};
    info.Version = 1.028;
    ExchangeOutcome outcome;
    outcome.ok = true;
    outcome.backupFile = "20261218-013015_COM5_v1.028.dmdrv";
    return MakeCommissioningRecord(
        {outcome, sent, gprs, &check, info, "COM5", std::time_t{1797550215}});
}

fs::path TempFolder() {
    const fs::path folder = fs::temp_directory_path() /
                            ("mdrv-report-" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(folder);
    return folder;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a poppler tool prints for the file; nullopt when the tool is not installed.
std::optional<std::string> Poppler(const char* tool, const QStringList& arguments) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (program.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << tool << " failed: " << process.readAllStandardError().toStdString();
        return std::string();
    }
    return process.readAllStandardOutput().toStdString();
}

QString Native(const fs::path& file) {
    return QString::fromStdU16String(file.u16string());
}

// The PDF's text; skips the test where poppler cannot run, which is only so under Wine.
#define PDF_TEXT_OR_SKIP(text, file)                                                               \
    const std::optional<std::string> text =                                                        \
        Poppler("pdftotext", {QStringLiteral("-layout"), Native(file), QStringLiteral("-")});      \
    if (!text) {                                                                                   \
        SkipWithoutPoppler();                                                                      \
        return;                                                                                    \
    }

void SkipWithoutPoppler() {
#ifdef _WIN32
    GTEST_SKIP() << "pdftotext (poppler-utils) does not exist under Wine: the PDF's text is "
                    "checked by the Linux build";
#else
    FAIL() << "pdftotext is missing: scripts/deps.sh installs poppler-utils";
#endif
}

// An escaped text of the HTML as a PDF shows it.
std::string AsText(std::string html) {
    for (const auto& [entity, character] :
         {std::pair{"&quot;", "\""}, std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}}) {
        for (std::size_t at = html.find(entity); at != std::string::npos; at = html.find(entity)) {
            html.replace(at, std::strlen(entity), character);
        }
    }
    return html;
}

struct PasswordCase {
    const char* name;
    MDMData modem;
    std::string password;
    std::vector<std::string> shown; // texts the report holds
    bool passwordAbsent;            // the password text occurs nowhere in it
};

std::vector<PasswordCase> PasswordCases() {
    MDMData noPlaceholder = GprsModem();
    noPlaceholder.Sects[1].Strings.pop_back();
    return {
        // Only the GPRS record holds it.
        {"in the GPRS record", noPlaceholder, "Qw7-gprs", {"********"}, true},
        // Filled into the second section's string: its place shows the placeholder.
        {"filled into a string", GprsModem(), "Qw7-gprs", {"passwd,&quot;&lt;pwd&gt;&quot;"}, true},
        // A password that other texts hold too is masked where the write put it; the "1" of
        // the other strings and numbers stays, as masking every "1" would show nothing more
        // of the password and make the record unreadable.
        {"a substring of other text",
         GprsModem(),
         "1",
         {"passwd,&quot;&lt;pwd&gt;&quot;", "AT+CGDCONT=1,"},
         false},
    };
}

TEST(CommissioningReport, TheHtmlHoldsTheModemAndTheCheckAndNotThePassword) {
    for (const PasswordCase& c : PasswordCases()) {
        const std::string html = CommissioningReportHtml(Record(c.modem, Gprs(c.password)));
        for (const std::string& text :
             {std::string("Протокол записи"), std::string("Siemens MC35i"),
              std::string(WriteVerifiedMessage), std::string("internet.mts.ru"),
              std::string("20261218-013015_COM5_v1.028.dmdrv"), std::string("Инициализация GPRS"),
              std::string("Инженер: ____"), std::string("Подпись: ____"),
              std::string("Дата: ____")}) {
            EXPECT_NE(html.find(text), std::string::npos) << c.name << ": " << text;
        }
        for (const std::string& text : c.shown) {
            EXPECT_NE(html.find(text), std::string::npos) << c.name << ": " << text;
        }
        if (c.passwordAbsent) {
            EXPECT_EQ(html.find(c.password), std::string::npos) << c.name << "\n" << html;
        }
    }
}

TEST(CommissioningReport, TheHashIsOfTheImageAndChangesWithIt) {
    const std::string html = CommissioningReportHtml(Record(GprsModem(), Gprs("Qw7-gprs")));
    MDMData other = GprsModem();
    other.Sects[0].Strings[0].Text = "ATZ0";
    const std::string changed = CommissioningReportHtml(Record(other, Gprs("Qw7-gprs")));
    // SHA-256 of the bytes, in hex: 64 digits after its caption.
    const auto digest = [](const std::string& page) {
        std::smatch found;
        const std::regex hash("SHA-256 образа</td><td[^>]*>([0-9a-f]{64})</td>");
        return std::regex_search(page, found, hash) ? found[1].str() : std::string();
    };
    EXPECT_EQ(digest(html).size(), 64u) << html;
    EXPECT_NE(digest(html), digest(changed));
    // Another password changes nothing: the image holds its placeholder.
    EXPECT_EQ(digest(html), digest(CommissioningReportHtml(Record(GprsModem(), Gprs("other")))));
}

TEST(CommissioningReport, SavesHtmlAndPdfByTheExtension) {
    const fs::path folder = TempFolder();
    for (const PasswordCase& c : PasswordCases()) {
        const CommissioningRecord record = Record(c.modem, Gprs(c.password));
        std::string error;
        ASSERT_TRUE(SaveCommissioningReport(record, folder / "record.HTM", error)) << error;
        EXPECT_EQ(ReadAll(folder / "record.HTM"), CommissioningReportHtml(record)) << c.name;

        const fs::path pdf = folder / "record.pdf";
        ASSERT_TRUE(SaveCommissioningReport(record, pdf, error)) << c.name << ": " << error;
        EXPECT_EQ(ReadAll(pdf).substr(0, 5), "%PDF-") << c.name;
        PDF_TEXT_OR_SKIP(text, pdf);
        for (const char* shown : {"Протокол записи", "Siemens MC35i", "записано без расхождений",
                                  "Инженер:", "Подпись:"}) {
            EXPECT_NE(text->find(shown), std::string::npos) << c.name << ": " << shown << "\n"
                                                            << *text;
        }
        if (c.passwordAbsent) {
            EXPECT_EQ(text->find(c.password), std::string::npos) << c.name << "\n" << *text;
        }
        for (const std::string& shown : c.shown) {
            EXPECT_NE(text->find(AsText(shown)), std::string::npos) << c.name << ": " << shown;
        }
    }
    fs::remove_all(folder);
}

TEST(CommissioningReport, EachModemOfTheSampleDatabaseFitsOnePage) {
    MDMList list;
    std::string messages;
    ASSERT_TRUE(
        LoadDrvFile(fs::path(MDRV_FIXTURES) / "ModemData_28.mdrv", list, nullptr, messages));
    const fs::path folder = TempFolder();
    int modems = 0;
    for (const MDMData& modem : list.Modems) {
        if (modem.Name.empty()) {
            continue;
        }
        ++modems;
        const fs::path pdf = folder / "page.pdf";
        std::string error;
        ASSERT_TRUE(SaveCommissioningReport(Record(modem, Gprs("Qw7-gprs")), pdf, error)) << error;
        const std::optional<std::string> info = Poppler("pdfinfo", {Native(pdf)});
        if (!info) {
            SkipWithoutPoppler();
            return;
        }
        EXPECT_NE(info->find("Pages:           1\n"), std::string::npos) << modem.Name << *info;
    }
    EXPECT_GT(modems, 1);
    fs::remove_all(folder);
}

TEST(CommissioningReport, WhatCannotBeSavedFailsWithTheReason) {
    const fs::path folder = TempFolder();
    std::ofstream(folder / "plain-file") << "x";
    const CommissioningRecord record = Record(GprsModem(), Gprs("Qw7-gprs"));
    struct Case {
        const char* name;
        fs::path file;
        const char* reason; // begins the text after the file's name
    };
    const Case cases[] = {
        {"unknown extension", folder / "record.txt",
         "протокол сохраняется только в файл .html, .htm или .pdf"},
        {"no extension", folder / "record", "протокол сохраняется только в файл"},
        {"html in a folder that is a file", folder / "plain-file" / "record.html", ""},
        {"pdf in a folder that is a file", folder / "plain-file" / "record.pdf", ""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(SaveCommissioningReport(record, c.file, error)) << c.name;
        const std::string head = "Протокол не сохранён: " + PathText(c.file) + ": ";
        EXPECT_EQ(error.substr(0, head.size()), head) << c.name << ": " << error;
        EXPECT_GT(error.size(), head.size()) << c.name << ": the reason is missing";
        EXPECT_EQ(error.substr(head.size(), std::strlen(c.reason)), c.reason) << c.name;
        EXPECT_FALSE(fs::exists(c.file)) << c.name;
    }
    fs::remove_all(folder);
}

// A command-line tool's plain QCoreApplication cannot draw a PDF, and says so; made as the
// screenless application instead, it can, and an HTML record needs neither.
TEST(CommissioningReport, AToolsApplicationDecidesWhetherAPdfCanBeDrawn) {
    const fs::path folder = TempFolder();
    const CommissioningRecord record = Record(GprsModem(), Gprs("Qw7-gprs"));
    char name[] = "mdrv";
    char* argv[] = {name, nullptr};
    int argc = 1;
    std::string error;
    {
        const QCoreApplication core(argc, argv);
        EXPECT_FALSE(SaveCommissioningReport(record, folder / "core.pdf", error));
        EXPECT_NE(error.find("QGuiApplication"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(folder / "core.pdf"));
        EXPECT_TRUE(SaveCommissioningReport(record, folder / "core.html", error)) << error;
    }
    {
        const std::unique_ptr<QGuiApplication> tool = MakeScreenlessApplication(argc, argv);
        ASSERT_TRUE(SaveCommissioningReport(record, folder / "tool.pdf", error)) << error;
        // Under Wine the host reads it (windows-pdf-text.sh).
        if (const QString keep = qEnvironmentVariable("MDRV_KEEP_PDF"); !keep.isEmpty()) {
            fs::copy_file(folder / "tool.pdf", fs::path(keep.toStdU16String()) / "tool.pdf",
                          fs::copy_options::overwrite_existing);
        }
        PDF_TEXT_OR_SKIP(text, folder / "tool.pdf");
        EXPECT_NE(text->find("Siemens MC35i"), std::string::npos) << *text;
    }
    fs::remove_all(folder);
}

} // namespace
