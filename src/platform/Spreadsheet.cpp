/*
 * Holds the parts of the spreadsheet layer that need no office: address texts built from 1-based
 * rows and columns, the fixed palette lookup, the error type and the global choice of office.
 * instance() returns the office install() last set, or else a static NoOffice whose every call
 * throws, so callers never need a null check.
 */
#include "platform/Spreadsheet.h"
#include "platform/Language.h"

#include <array>

namespace pelmora {

namespace {

// The spreadsheet program's standard palette, indexes 1 to 56.
constexpr std::array<QRgb, 56> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// Without an installed office every operation says there is none.
class NoOffice : public Spreadsheet {
public:
    std::unique_ptr<Workbook> newWorkbook() override { throw SpreadsheetError(text()); }
    std::unique_ptr<Workbook> openWorkbook(const QString&) override
    {
        throw SpreadsheetError(text());
    }

private:
    static QString text()
    {
        return tr2(QStringLiteral("No spreadsheet program is available."),
                   QStringLiteral("Программа электронных таблиц недоступна."));
    }
};

Spreadsheet* installedOffice = nullptr;

}  // namespace

QString columnLetters(int column)
{
    QString letters;
    // Bijective base 26: each step subtracts 1, so there is no zero digit. Column 28: 27 % 26 = 1
    // gives 'B', then n = 27 / 26 = 1 gives 'A', so "AB"; column 0 or less gives empty text.
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

QString cellAddress(int row, int column)
{
    return columnLetters(column) + QString::number(row);
}

QString rangeAddress(const CellRange& range)
{
    const QString first = cellAddress(range.top, range.left);
    // A single cell is written alone, so CellRange::cell(3, 2) gives "B3" rather than "B3:B3".
    if (range.top == range.bottom && range.left == range.right)
        return first;
    return first + QLatin1Char(':') + cellAddress(range.bottom, range.right);
}

std::optional<QRgb> paletteColour(int index)
{
    if (index < 1 || index > static_cast<int>(kPalette.size()))
        return std::nullopt;
    // Palette indexes start at 1 and the array at 0.
    return kPalette[static_cast<std::size_t>(index - 1)];
}

// The text is stored as UTF-8, which text() decodes again, so non-Latin messages survive the round
// trip.
SpreadsheetError::SpreadsheetError(const QString& text) : std::runtime_error(text.toStdString()) {}

Spreadsheet& Spreadsheet::instance()
{
    static NoOffice fallback;
    // The pointer is not owned: an installed office must outlive every call made through it, and
    // install(nullptr) brings back the fallback.
    return installedOffice ? *installedOffice : fallback;
}

void Spreadsheet::install(Spreadsheet* office) { installedOffice = office; }

}  // namespace pelmora
