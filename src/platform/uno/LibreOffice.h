#pragma once
// The spreadsheet layer over LibreOffice Calc, driven through UNO.
//
// One private office per LibreOffice object: started on first use with a
// profile folder and a pipe name of its own (under the user's runtime
// folder), reached over that pipe, reused while it answers, started again
// when it died or was closed, and closed with the object. The office is
// also ended by the system if this program dies first.
//
// This header names no UNO type: callers need no UNO headers.
#include "platform/Spreadsheet.h"

#include <QString>
#include <memory>

namespace pelmora {

struct OfficeOptions {
    // Without a window (tests, the command line); otherwise the operator
    // sees the workbooks that are shown.
    bool headless = true;
    // The office program (soffice). Empty: $PELMORA_SOFFICE, else soffice
    // on the PATH, else the one of the LibreOffice the program was built
    // with.
    QString program;
    // Time allowed for the office to start and accept the connection.
    int startTimeoutMs = 120000;
};

class LibreOffice : public Spreadsheet {
public:
    explicit LibreOffice(OfficeOptions options = {});
    ~LibreOffice() override;  // closes the office
    LibreOffice(const LibreOffice&) = delete;
    LibreOffice& operator=(const LibreOffice&) = delete;

    std::unique_ptr<Workbook> newWorkbook() override;
    std::unique_ptr<Workbook> openWorkbook(const QString& path) override;

    // Starts the office now unless it already answers (otherwise the first
    // workbook starts it). Throws SpreadsheetError.
    void start();
    // True when the office runs and answers.
    bool isRunning();
    // Closes every workbook without asking and ends the office. Workbooks
    // made before then fail with SpreadsheetError from now on.
    void close();
    // The process group of the running office (its processes' group
    // leader), 0 when none runs. For tests that end it from outside.
    qint64 processGroup() const;
    // How many times an office was started by this object.
    int starts() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

}  // namespace pelmora
