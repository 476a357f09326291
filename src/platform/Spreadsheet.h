#pragma once
// The spreadsheet program as the rest of the program drives it: an office
// that makes workbooks, and workbooks whose active sheet is written, formatted,
// read back, shown to the operator or stored in a file.
//
// Rows and columns count from 1 (A1 is row 1, column 1). Values are always
// written as plain values: a text stays a text even when it looks like a
// formula or a number, and no value is ever taken as a formula. A cell keeps
// a line break as LF: a CR LF written comes back as LF.
//
// Every failure of the office (not installed, not started in time, killed,
// a workbook closed by the operator) is thrown as SpreadsheetError carrying a
// text for people; nothing else escapes the layer.
#include <QList>
#include <QRgb>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace pelmora {

// A cell's value: nothing (an empty cell), a text or a number.
using CellValue = std::variant<std::monostate, QString, double>;
using CellRow = QList<CellValue>;

// A block of cells: rows top..bottom, columns left..right, inclusive.
struct CellRange {
    int top = 1;
    int left = 1;
    int bottom = 1;
    int right = 1;

    static CellRange cell(int row, int column) { return {row, column, row, column}; }
    bool operator==(const CellRange&) const = default;
};

// "A", "B", ... "Z", "AA", ... for a column number from 1.
QString columnLetters(int column);
// "A1", "F12", ... for a cell.
QString cellAddress(int row, int column);
// "A1:F12"; one address when the range is one cell.
QString rangeAddress(const CellRange& range);

// The colour of an index of the spreadsheet program's standard 56-colour
// palette (1 black ... 15 silver C0C0C0 ... 56); nullopt outside 1..56.
std::optional<QRgb> paletteColour(int index);

enum class BorderWeight { Thin, Medium, Thick };

// A failure of the office or of a workbook, with a text for people.
class SpreadsheetError : public std::runtime_error {
public:
    explicit SpreadsheetError(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

// One workbook. Every operation works on the active sheet, which is the
// first sheet of a new workbook until activateSheet() picks another.
class Workbook {
public:
    virtual ~Workbook() = default;

    // --- Sheets ----------------------------------------------------------
    virtual void setSheetName(const QString& name) = 0;
    // Makes the sheet of that name active; throws when there is none.
    virtual void activateSheet(const QString& name) = 0;
    // Adds a sheet of that name after the last one and makes it active.
    virtual void addSheet(const QString& name) = 0;
    // Hides or shows the sheet of that name (not the active one: activate
    // another first); throws when there is none.
    virtual void setSheetHidden(const QString& name, bool hidden) = 0;

    // --- Values -----------------------------------------------------------
    virtual void setCell(int row, int column, const CellValue& value) = 0;
    // Writes rows of values from (row, column) on, one call for the whole
    // block; rows shorter than the longest leave their last cells empty.
    virtual void setBlock(int row, int column, const QList<CellRow>& rows) = 0;
    // The text the cell shows ("" for an empty cell).
    virtual QString cellText(int row, int column) = 0;
    // The cell's value: empty, a text, or a number (a formula gives its
    // result).
    virtual CellValue cellValue(int row, int column) = 0;

    // --- Formatting ---------------------------------------------------------
    virtual void setFontName(const CellRange& range, const QString& name) = 0;
    virtual void setFontSize(const CellRange& range, double points) = 0;
    virtual void setFill(const CellRange& range, QRgb colour) = 0;
    // A continuous line around every cell of the range.
    virtual void setBorders(const CellRange& range, BorderWeight weight) = 0;
    // The cells keep what is typed into them as text (number format "@").
    virtual void setTextFormat(const CellRange& range) = 0;
    // Widths of the range's columns fitted to their contents.
    virtual void fitColumns(const CellRange& range) = 0;
    // A note attached to the cell; hidden unless `visible`.
    virtual void setNote(int row, int column, const QString& text, bool visible) = 0;
    // The note of a cell; "" when it has none.
    virtual QString note(int row, int column) = 0;

    // --- Protection ------------------------------------------------------------
    // Cells are locked by default; unlocked cells stay editable once the
    // sheet is protected.
    virtual void setLocked(const CellRange& range, bool locked) = 0;
    virtual bool isLocked(int row, int column) = 0;
    // Protects the active sheet with a password: locked cells can no
    // longer be edited. Format, annotate and unlock first, protect last.
    virtual void protectSheet(const QString& password) = 0;
    virtual bool isSheetProtected() = 0;

    // --- View and files ------------------------------------------------------
    virtual void select(const CellRange& range) = 0;
    // Shows the workbook's window to the operator (nothing to show when the
    // office runs without a display).
    virtual void show() = 0;
    // Stores a copy in a file whose format follows the extension: .ods,
    // .fods (flat XML), .xlsx, .xls or .csv (UTF-8, comma, text cells quoted; the active
    // sheet). An existing file is replaced.
    virtual void saveAs(const QString& path) = 0;
    // Closes the workbook without asking; unsaved changes are dropped. Safe
    // to call when it is already gone.
    virtual void close() = 0;

    // Marks the workbook as unchanged: the office then does not ask to
    // save what the program wrote when the operator closes it.
    virtual void markUnchanged() = 0;
    // `closed` is called once, on the program's main thread, when the
    // workbook goes away: the operator closed it, or the office ended.
    virtual void watchClosing(std::function<void()> closed) = 0;
};

// The office: makes and opens workbooks.
class Spreadsheet {
public:
    virtual ~Spreadsheet() = default;

    // A new workbook with one empty sheet, not shown until Workbook::show().
    virtual std::unique_ptr<Workbook> newWorkbook() = 0;
    // A workbook loaded from a file, not shown; for reading files back.
    virtual std::unique_ptr<Workbook> openWorkbook(const QString& path) = 0;

    // The office of this program, installed by the program's entry. Without
    // one, every operation throws SpreadsheetError saying there is none.
    static Spreadsheet& instance();
    // Installs an office (not owned); nullptr restores the default.
    static void install(Spreadsheet* office);
};

}  // namespace pelmora
