#pragma once
// An office in memory for tests of the callers of the spreadsheet layer:
// every workbook keeps its cells, formats, notes and protection, and what
// was done to it in order. Failures can be made to happen at a chosen call,
// as a dead office would make them.
#include "platform/Spreadsheet.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora::test {

struct FakeCellFormat {
    QString fontName;
    double fontSize = 0;
    std::optional<QRgb> fill;
    std::optional<BorderWeight> border;
    bool textFormat = false;
    bool locked = true;
    QString note;
    bool noteVisible = false;
};

// The state of one workbook, kept by the office after the Workbook object
// is gone.
struct FakeBook {
    QString sheetName = QStringLiteral("Sheet1");
    QMap<QPair<int, int>, CellValue> cells;       // (row, column) -> value
    QMap<QPair<int, int>, FakeCellFormat> formats;
    QList<CellRange> fittedColumns;
    std::optional<CellRange> selection;
    QString password;        // of the sheet protection
    bool isProtected = false;
    bool shown = false;
    bool closed = false;
    // Changed since it was made or last marked unchanged (every write
    // changes it).
    bool modified = false;
    // Watchers of watchClosing(), told when the book closes.
    QList<std::function<void()>> onClosed;
    // The operator (or the program) closes the workbook.
    void closeBy();
    QStringList savedAs;     // files written, in order
    QString openedFrom;      // for openWorkbook()
    QStringList log;         // every call, e.g. "setBlock A3:F3", "show"
    // Sheets added after the first (each a FakeBook of its own holding its
    // cells, formats and protection), in order, and whether a sheet is hidden.
    QList<std::shared_ptr<FakeBook>> moreSheets;
    bool hidden = false;
    // The sheet of that name: this one or one of moreSheets; nullptr if none.
    std::shared_ptr<FakeBook> sheet(const QString& name);

    CellValue value(int row, int column) const { return cells.value({row, column}); }
    FakeCellFormat format(int row, int column) const { return formats.value({row, column}); }
    // The value as a text: numbers in their shortest form, "" when empty.
    QString text(int row, int column) const;
    // Highest row and column holding a value; 0 when none.
    int lastRow() const;
    int lastColumn() const;
};

class FakeSpreadsheet : public Spreadsheet {
public:
    std::unique_ptr<Workbook> newWorkbook() override;
    std::unique_ptr<Workbook> openWorkbook(const QString& path) override;

    // Workbooks made so far, oldest first.
    QList<std::shared_ptr<FakeBook>> books;
    std::shared_ptr<FakeBook> lastBook() const { return books.isEmpty() ? nullptr : books.last(); }

    // Failures: when set, newWorkbook()/openWorkbook() throw with this text.
    QString startFailure;
    // When set, the workbook call with this number (counted from 1 over all
    // workbook calls of this office) and every later one throw, as if the
    // office had died.
    std::optional<int> dieAtCall;
    QString deathText = QStringLiteral("Binary URP bridge disposed during call");
    int calls = 0;
    // Called at every workbook call with its log text, before it acts.
    std::function<void(const QString&)> onCall;
};

}  // namespace pelmora::test
