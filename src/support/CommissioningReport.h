#pragma once
// The commissioning record as a document: HTML for the browser, or a PDF drawn by Qt's own
// PDF writer, one A4 page for a typical driver, with lines left for the engineer to sign.

#include "device/CommissioningRecord.h"

#include <QGuiApplication>

#include <filesystem>
#include <memory>
#include <string>

namespace mdrv {

// The whole HTML page of the record (UTF-8).
std::string CommissioningReportHtml(const CommissioningRecord& record);

// Saves the record as HTML (.html, .htm) or PDF (.pdf), chosen by the extension in any letter
// case; any other extension is refused. False with the reason in `error` (UTF-8) when nothing
// was saved. A PDF needs a QGuiApplication: without any application object one is made on
// the "offscreen" platform for the time of the save; beside a plain QCoreApplication a PDF
// cannot be drawn and is refused.
bool SaveCommissioningReport(const CommissioningRecord& record, const std::filesystem::path& file,
                             std::string& error);

// The application object for a command-line tool that may save a PDF record: a
// QGuiApplication on the "offscreen" platform, which needs no screen, in place of its
// QCoreApplication.
std::unique_ptr<QGuiApplication> MakeScreenlessApplication(int& argc, char** argv);

} // namespace mdrv
