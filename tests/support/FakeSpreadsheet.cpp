/*
 * Implements the in-memory office: FakeBook's readers and closing, and a FakeWorkbook that sends
 * every Workbook call except close and watchClosing through call(), which counts it, may throw,
 * logs it and marks the book modified unless the call only reads. A FakeWorkbook holds the first
 * sheet, which stands for the whole workbook and keeps its log, modified and closed flags, and the
 * active sheet, where cell, format and protection writes land. newWorkbook and openWorkbook append
 * a fresh FakeBook to the office's books before handing out the workbook, so tests can inspect the
 * state after the Workbook object is gone.
 */
#include "FakeSpreadsheet.h"

#include <QCoreApplication>

namespace pelmora::test {

QString FakeBook::text(int row, int column) const
{
    // Strings come back as they are; doubles use 15 significant digits in 'g' form, so 3.0 gives
    // "3"; any other alternative gives an empty text.
    const CellValue v = value(row, column);
    if (const auto* t = std::get_if<QString>(&v))
        return *t;
    if (const auto* n = std::get_if<double>(&v))
        return QString::number(*n, 'g', 15);
    return {};
}

void FakeBook::closeBy()
{
    // Closing a second time queues no watcher again.
    if (closed)
        return;
    closed = true;
    // The office tells its watchers later, on the main thread.
    for (const auto& notify : onClosed)
        QMetaObject::invokeMethod(QCoreApplication::instance(), notify, Qt::QueuedConnection);
}

std::shared_ptr<FakeBook> FakeBook::sheet(const QString& name)
{
    // Only moreSheets is searched; activateSheet and setSheetHidden compare the first sheet's own
    // name before calling this.
    for (const auto& more : moreSheets) {
        if (more->sheetName == name)
            return more;
    }
    return nullptr;
}

int FakeBook::lastRow() const
{
    int last = 0;
    // Cells set to an empty CellValue, as setBlock writes for short rows, are skipped: values at
    // (3,1) and an empty (5,2) give 3.
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (!std::holds_alternative<std::monostate>(it.value()))
            last = std::max(last, it.key().first);
    }
    return last;
}

int FakeBook::lastColumn() const
{
    int last = 0;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (!std::holds_alternative<std::monostate>(it.value()))
            last = std::max(last, it.key().second);
    }
    return last;
}

namespace {

class FakeWorkbook : public Workbook {
public:
    FakeWorkbook(FakeSpreadsheet& office, std::shared_ptr<FakeBook> book)
        : office_(office), first_(std::move(book)), book_(first_)
    {
    }

    void setSheetName(const QString& name) override
    {
        call(QStringLiteral("setSheetName ") + name);
        book_->sheetName = name;
    }
    void activateSheet(const QString& name) override
    {
        call(QStringLiteral("activateSheet ") + name);
        // An unknown name throws only after call() has already counted and logged it, and the
        // active sheet stays as it was.
        if (name == first_->sheetName)
            book_ = first_;
        else if (const auto other = first_->sheet(name))
            book_ = other;
        else
            throw SpreadsheetError(QStringLiteral("The workbook has no sheet '%1'.").arg(name));
    }
    void addSheet(const QString& name) override
    {
        call(QStringLiteral("addSheet ") + name);
        auto sheet = std::make_shared<FakeBook>();
        sheet->sheetName = name;
        first_->moreSheets << sheet;
        // The new sheet becomes the active one, so later cell writes go to it.
        book_ = sheet;
    }
    void setSheetHidden(const QString& name, bool hidden) override
    {
        call(QStringLiteral("setSheetHidden ") + name);
        // Hides or shows any sheet by name without changing the active sheet.
        const auto sheet = name == first_->sheetName ? first_ : first_->sheet(name);
        if (!sheet)
            throw SpreadsheetError(QStringLiteral("The workbook has no sheet '%1'.").arg(name));
        sheet->hidden = hidden;
    }
    void setCell(int row, int column, const CellValue& value) override
    {
        call(QStringLiteral("setCell ") + cellAddress(row, column));
        book_->cells[{row, column}] = value;
    }
    void setBlock(int row, int column, const QList<CellRow>& rows) override
    {
        // The block is as wide as its longest row; shorter rows are padded with empty values. With
        // row 3, column 1 and rows of 6 and 4 values, the logged range covers rows 3 to 4 and
        // columns 1 to 6, and cells (4,5) and (4,6) become empty.
        qsizetype width = 0;
        for (const CellRow& r : rows)
            width = std::max(width, r.size());
        call(QStringLiteral("setBlock ")
             + rangeAddress({row, column, row + static_cast<int>(rows.size()) - 1,
                             column + static_cast<int>(width) - 1}));
        for (int i = 0; i < rows.size(); ++i) {
            for (int j = 0; j < width; ++j)
                book_->cells[{row + i, column + j}] = j < rows[i].size() ? rows[i][j] : CellValue();
        }
    }
    QString cellText(int row, int column) override
    {
        call(QStringLiteral("cellText ") + cellAddress(row, column));
        return book_->text(row, column);
    }
    CellValue cellValue(int row, int column) override
    {
        call(QStringLiteral("cellValue ") + cellAddress(row, column));
        return book_->value(row, column);
    }
    void setFontName(const CellRange& r, const QString& name) override
    {
        format(QStringLiteral("setFontName"), r, [&](FakeCellFormat& f) { f.fontName = name; }, name);
    }
    void setFontSize(const CellRange& r, double points) override
    {
        format(QStringLiteral("setFontSize"), r, [&](FakeCellFormat& f) { f.fontSize = points; },
               QString::number(points));
    }
    void setFill(const CellRange& r, QRgb colour) override
    {
        // Only the low 24 bits are kept, dropping alpha, and the log shows them in upper-case hex.
        format(QStringLiteral("setFill"), r, [&](FakeCellFormat& f) { f.fill = colour & 0xFFFFFF; },
               QString::number(colour & 0xFFFFFF, 16).toUpper());
    }
    void setBorders(const CellRange& r, BorderWeight weight) override
    {
        format(QStringLiteral("setBorders"), r, [&](FakeCellFormat& f) { f.border = weight; },
               QString::number(static_cast<int>(weight)));
    }
    void setTextFormat(const CellRange& r) override
    {
        format(QStringLiteral("setTextFormat"), r, [](FakeCellFormat& f) { f.textFormat = true; });
    }
    void fitColumns(const CellRange& r) override
    {
        call(QStringLiteral("fitColumns ") + rangeAddress(r));
        // Only records the range; no cell format changes.
        book_->fittedColumns << r;
    }
    void setNote(int row, int column, const QString& text, bool visible) override
    {
        call(QStringLiteral("setNote ") + cellAddress(row, column));
        // A cell without a format entry gets a default one here, so it also counts as locked.
        FakeCellFormat& f = book_->formats[{row, column}];
        f.note = text;
        f.noteVisible = visible;
    }
    QString note(int row, int column) override
    {
        call(QStringLiteral("note ") + cellAddress(row, column));
        // A cell never formatted reads as the default format: empty note and locked.
        return book_->format(row, column).note;
    }
    void setLocked(const CellRange& r, bool locked) override
    {
        format(QStringLiteral("setLocked"), r, [&](FakeCellFormat& f) { f.locked = locked; },
               locked ? QStringLiteral("true") : QStringLiteral("false"));
    }
    bool isLocked(int row, int column) override
    {
        call(QStringLiteral("isLocked ") + cellAddress(row, column));
        return book_->format(row, column).locked;
    }
    void protectSheet(const QString& password) override
    {
        call(QStringLiteral("protectSheet"));
        book_->isProtected = true;
        book_->password = password;
    }
    bool isSheetProtected() override
    {
        call(QStringLiteral("isSheetProtected"));
        return book_->isProtected;
    }
    void select(const CellRange& r) override
    {
        call(QStringLiteral("select ") + rangeAddress(r));
        book_->selection = r;
    }
    void show() override
    {
        call(QStringLiteral("show"));
        book_->shown = true;
    }
    void saveAs(const QString& path) override
    {
        call(QStringLiteral("saveAs ") + path);
        book_->savedAs << path;
    }
    void close() override
    {
        // Never fails, like the real one.
        first_->log << QStringLiteral("close");
        first_->closeBy();
    }
    void markUnchanged() override
    {
        call(QStringLiteral("markUnchanged"));
        // call() has just set modified, since markUnchanged is not in the unchanging list; this
        // line clears it again.
        first_->modified = false;
    }
    void watchClosing(std::function<void()> closed) override
    {
        // Also bypasses call(), so watching works even on a closed or dead office; watchers sit on
        // the first sheet.
        first_->log << QStringLiteral("watchClosing");
        first_->onClosed << std::move(closed);
    }

private:
    void call(const QString& what)
    {
        // The count rises before the check, so dieAtCall 3 lets calls 1 and 2 act and throws on
        // the third and each later one; onCall still sees the failing call, but it is neither
        // logged nor marks the book modified.
        ++office_.calls;
        if (office_.onCall)
            office_.onCall(what);
        if (first_->closed || (office_.dieAtCall && office_.calls >= *office_.dieAtCall))
            throw SpreadsheetError(office_.deathText);
        // Everything but reading, looking and storing a copy changes it.
        static const QStringList unchanging{
            QStringLiteral("cellText"), QStringLiteral("cellValue"),        QStringLiteral("note"),
            QStringLiteral("isLocked"), QStringLiteral("isSheetProtected"), QStringLiteral("show"),
            QStringLiteral("saveAs"),   QStringLiteral("select"),           QStringLiteral("activateSheet")};
        // Only the first word of the log text decides: "setCell B2" gives "setCell", which is not
        // listed, so the book becomes modified.
        if (!unchanging.contains(what.section(QLatin1Char(' '), 0, 0)))
            first_->modified = true;
        first_->log << what;
    }

    template <typename F>
    void format(const QString& name, const CellRange& r, F&& apply, const QString& argument = {})
    {
        // The log reads name, range and, when given, the argument, for example "setFontSize
        // <range> 11".
        call(name + QLatin1Char(' ') + rangeAddress(r)
             + (argument.isEmpty() ? QString() : QLatin1Char(' ') + argument));
        // Bounds are inclusive; untouched cells get a default format entry before apply runs, and
        // a range with top past bottom changes nothing.
        for (int row = r.top; row <= r.bottom; ++row) {
            for (int column = r.left; column <= r.right; ++column)
                apply(book_->formats[{row, column}]);
        }
    }

    // A reference: the FakeSpreadsheet must outlive every workbook it handed out.
    FakeSpreadsheet& office_;
    std::shared_ptr<FakeBook> first_;  // the workbook: its first sheet
    std::shared_ptr<FakeBook> book_;   // the active sheet
};

}  // namespace

std::unique_ptr<Workbook> FakeSpreadsheet::newWorkbook()
{
    // The failure comes before a book is added, so books stays unchanged.
    if (!startFailure.isEmpty())
        throw SpreadsheetError(startFailure);
    books << std::make_shared<FakeBook>();
    return std::make_unique<FakeWorkbook>(*this, books.last());
}

std::unique_ptr<Workbook> FakeSpreadsheet::openWorkbook(const QString& path)
{
    if (!startFailure.isEmpty())
        throw SpreadsheetError(startFailure);
    books << std::make_shared<FakeBook>();
    // The file is not read; the book starts empty and only remembers the path.
    books.last()->openedFrom = path;
    return std::make_unique<FakeWorkbook>(*this, books.last());
}

}  // namespace pelmora::test
