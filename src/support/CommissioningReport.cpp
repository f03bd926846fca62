/*
 * Turns a commissioning record into one HTML page and saves it as HTML or PDF.
 * CommissioningReportHtml builds the page from fixed Russian headings, FieldTable grids, the
 * section strings, the check result and a SHA-256 of the written image; every value from the
 * record passes Escaped first. SaveCommissioningReport chooses the form by the file's extension
 * and writes through QSaveFile, so the target file is replaced only when the whole save succeeded.
 * The PDF path lays out the same HTML with QTextDocument onto a QPdfWriter, which needs a
 * QGuiApplication for fonts; when no application object exists, a temporary one is made on the
 * offscreen platform.
 */
#include "support/CommissioningReport.h"

#include "model/FileIO.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <optional>

namespace mdrv {
namespace {

enum class ReportForm { Html, Pdf };

QString Escaped(const std::string& text) {
    // Record text is UTF-8; escaping keeps characters such as < and & from being read as markup.
    return QString::fromStdString(text).toHtmlEscaped();
}

// Label and value pairs, `perRow` of them side by side so that the page holds them all; each
// label takes `labelWidth` percent of the line.
QString FieldTable(const std::vector<RecordField>& fields, std::size_t perRow = 2,
                   int labelWidth = 25) {
    // Each label and value pair gets an equal share of the width. Example: 2 per row with labels
    // of 25 gives values of 100/2-25 = 25; 1 per row with 20 gives 80; 2 per row with 40 gives 10.
    const int valueWidth = 100 / int(perRow) - labelWidth;
    QString html = QStringLiteral(
        "<table class=\"fields\" width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">");
    for (std::size_t i = 0; i < fields.size(); i += perRow) {
        html += QStringLiteral("<tr>");
        // The last row is padded with empty cells: 5 fields at 2 per row make three rows, the
        // third holding one filled pair and one empty pair.
        for (std::size_t k = i; k < i + perRow; ++k) {
            const bool filled = k < fields.size();
            html += QStringLiteral("<td class=\"label\" width=\"%1%\">%2</td>"
                                   "<td width=\"%3%\">%4</td>")
                        .arg(labelWidth)
                        .arg(filled ? Escaped(fields[k].label) : QString())
                        .arg(valueWidth)
                        .arg(filled ? Escaped(fields[k].value) : QString());
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

QString SectionsHtml(const CommissioningRecord& record) {
    // With only parameters written, this note replaces the section list even when the record holds
    // sections.
    if (record.parts == WrittenParts::ParamsOnly) {
        return QStringLiteral("<p>Записаны только параметры и имя модема; строки секций в "
                              "приборе не менялись.</p>");
    }
    if (record.sections.empty()) {
        return QStringLiteral("<p>Строк в секциях нет.</p>");
    }
    QString html;
    for (const RecordSection& section : record.sections) {
        html += QStringLiteral("<p class=\"sect\"><b>%1</b></p><ol class=\"strings\">")
                    .arg(Escaped(section.caption));
        for (const std::string& line : section.strings) {
            html += QStringLiteral("<li><code>%1</code></li>").arg(Escaped(line));
        }
        html += QStringLiteral("</ol>");
    }
    return html;
}

QString CheckHtml(const CommissioningRecord& record) {
    QString html = QStringLiteral("<p><b>%1</b></p>").arg(Escaped(record.checkText));
    // Differences are listed only for a failed comparison; notes follow in every case.
    if (record.check == RecordCheck::Differs && !record.differences.empty()) {
        html += QStringLiteral("<pre>");
        for (const std::string& line : record.differences) {
            html += Escaped(line) + QLatin1Char('\n');
        }
        html += QStringLiteral("</pre>");
    }
    for (const std::string& note : record.notes) {
        html += QStringLiteral("<p>%1</p>").arg(Escaped(note));
    }
    return html;
}

QString ImageHash(const std::string& image) {
    const QByteArray bytes(image.data(), static_cast<qsizetype>(image.size()));
    // The hash covers the raw image bytes and is shown as 64 lowercase hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::optional<ReportForm> FormOf(const std::filesystem::path& file) {
    // Lower-cased first, so "Report.PDF" is a PDF; a file with no extension gets nullopt and is
    // refused.
    const QString extension = QString::fromStdU16String(file.extension().u16string()).toLower();
    if (extension == QLatin1String(".html") || extension == QLatin1String(".htm")) {
        return ReportForm::Html;
    }
    if (extension == QLatin1String(".pdf")) {
        return ReportForm::Pdf;
    }
    return std::nullopt;
}

QString FileName(const std::filesystem::path& file) {
    // Going through UTF-16 keeps non-ASCII names intact on each platform.
    return QString::fromStdU16String(file.u16string());
}

bool Refused(std::string& error, const std::filesystem::path& file, const QString& why) {
    // It always returns false, so each caller can return its result directly.
    error = "Протокол не сохранён: " + PathText(file) + ": " + why.toStdString();
    return false;
}

// The PDF drawn into `out` by the document's own pagination: A4, its pages numbered.
void DrawPdf(const QString& html, QSaveFile& out) {
    // The writer draws into the open QSaveFile, so the PDF lands in the temporary file that commit
    // later puts in place.
    QPdfWriter writer(&out);
    writer.setTitle(QStringLiteral("Протокол записи"));
    writer.setCreator(QStringLiteral("ОРМИ-28"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // The document keeps its own margins of 2 cm round the text.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QTextDocument document;
    QFont font = document.defaultFont();
    // Matches the 9 pt body size the page's style asks for.
    font.setPointSizeF(9);
    document.setDefaultFont(font);
    document.setHtml(html);
    document.print(&writer);
}

// The platform of Qt's GUI part that needs no screen, for this process and what it starts.
void UseScreenlessPlatform() {
    // Must be set before a QGuiApplication is constructed, because the platform is chosen when it
    // is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
    // On Windows this platform finds fonts only in the folder named here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        // An existing setting is kept; only an empty one is filled in.
        qputenv("QT_QPA_FONTDIR", (qEnvironmentVariable("WINDIR") + "/Fonts").toUtf8());
    }
#endif
}

bool SavePdf(const QString& html, const std::filesystem::path& file, std::string& error) {
    // Fonts need the windowing system's part of Qt: a program without an application object
    // gets one for the time of the save.
    char name[] = "mdrv";
    char* argv[] = {name, nullptr};
    int argc = 1;
    std::unique_ptr<QGuiApplication> ownApplication;
    if (QCoreApplication::instance() == nullptr) {
        UseScreenlessPlatform();
        ownApplication = std::make_unique<QGuiApplication>(argc, argv);
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return Refused(error, file,
                       QStringLiteral("PDF рисуется только в программе с QGuiApplication"));
    }
    QSaveFile out(FileName(file));
    if (!out.open(QIODevice::WriteOnly)) {
        return Refused(error, file, out.errorString());
    }
    DrawPdf(html, out);
    // On a failed commit the temporary file is discarded and any earlier file of that name stays
    // as it was.
    if (!out.commit()) {
        return Refused(error, file, out.errorString());
    }
    return true;
}

bool SaveHtml(const QString& html, const std::filesystem::path& file, std::string& error) {
    QSaveFile out(FileName(file));
    if (!out.open(QIODevice::WriteOnly)) {
        return Refused(error, file, out.errorString());
    }
    // The write's result is not checked here; QSaveFile remembers a write error, and commit then
    // fails.
    out.write(html.toUtf8());
    if (!out.commit()) {
        return Refused(error, file, out.errorString());
    }
    return true;
}

} // namespace

std::string CommissioningReportHtml(const CommissioningRecord& record) {
    // The charset declared here matches SaveHtml, which writes the page as UTF-8.
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                       "<title>Протокол записи</title><style>"
                       "body { font-family: sans-serif; font-size: 9pt; }"
                       "h1 { font-size: 14pt; margin: 0 0 4pt 0; }"
                       "h2 { font-size: 10pt; margin: 8pt 0 2pt 0; }"
                       "td.label { color: #444444; }"
                       "p.sect { margin: 4pt 0 0 0; }"
                       "ol.strings { margin: 0 0 0 16pt; }"
                       "code, pre { font-family: monospace; font-size: 8pt; }"
                       "</style></head><body>\n<h1>Протокол записи</h1>\n");
    std::vector<RecordField> head = {{"Дата и время", record.time}, {"Порт", record.port}};
    html += FieldTable(head);
    html += QStringLiteral("<h2>Прибор</h2>") + FieldTable(record.device);
    html += QStringLiteral("<h2>Модем «%1»</h2>").arg(Escaped(record.modemName));
    html += FieldTable(record.parameters, 2, 40) + SectionsHtml(record);
    html += QStringLiteral("<h2>GPRS параметры</h2>") + FieldTable(record.gprs);
    html += QStringLiteral("<h2>Результат</h2>") + CheckHtml(record);
    std::vector<RecordField> proof = {
        {"Резервная копия", record.backupFile.empty() ? "не сделана" : record.backupFile},
        {"SHA-256 образа", ImageHash(record.image).toStdString()}};
    html += FieldTable(proof, 1, 20);
    html +=
        QStringLiteral("<p>&nbsp;</p><p>Инженер: ______________________________&nbsp;&nbsp;&nbsp;"
                       "Подпись: ____________________&nbsp;&nbsp;&nbsp;Дата: ______________</p>\n"
                       "</body></html>\n");
    // toStdString yields UTF-8, the encoding the page declares.
    return html.toStdString();
}

bool SaveCommissioningReport(const CommissioningRecord& record, const std::filesystem::path& file,
                             std::string& error) {
    const std::optional<ReportForm> form = FormOf(file);
    if (!form) {
        return Refused(error, file,
                       QStringLiteral("протокол сохраняется только в файл .html, .htm или .pdf"));
    }
    const QString html = QString::fromStdString(CommissioningReportHtml(record));
    // Both forms start from the same HTML, so the PDF shows exactly what the HTML file holds.
    return *form == ReportForm::Html ? SaveHtml(html, file, error) : SavePdf(html, file, error);
}

std::unique_ptr<QGuiApplication> MakeScreenlessApplication(int& argc, char** argv) {
    // The platform is chosen before the application is built, as in SavePdf, so a tool that makes
    // its application this way can save a PDF with no screen.
    UseScreenlessPlatform();
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace mdrv
