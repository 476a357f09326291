#pragma once
// Narrowing the view of the active menu table: seven criteria become one
// search filter (a Condition: "WHERE (...) AND (...)" with every typed value
// bound), which the view keeps across the editor's refreshes until the
// general table, another table, a batch or a search with nothing ticked
// drops it.
#include "store/Condition.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>

namespace pelmora {

class ProgramState;

namespace menu {

class MenuTables;

// The criteria in the order they are combined.
enum class Criterion { Status, Name, PathOrDescription, Number, Price, Currency, LineNumber };
inline constexpr int kCriteria = 7;

// What the search tab holds: the seven tick boxes and their values as
// typed.
struct SearchCriteria {
    std::array<bool, kCriteria> ticked{};
    QString status;      // ComboBox8
    QString name;        // ComboBox9
    QString path;        // ComboBox10
    QString numberFrom = QStringLiteral("0");  // Edit20
    QString numberTo = QStringLiteral("0");    // Edit21
    QString priceFrom = QStringLiteral("0");   // Edit22
    QString priceTo = QStringLiteral("0");     // Edit23
    QString currency;    // ComboBox11
    QString lineFrom = QStringLiteral("0");    // Edit24
    QString lineTo = QStringLiteral("0");      // Edit25

    bool& tick(Criterion c) { return ticked[static_cast<int>(c)]; }
    bool isTicked(Criterion c) const { return ticked[static_cast<int>(c)]; }
};

// A number typed into a quantity or price bound: optional sign, digits with
// at most one decimal point. Nothing for anything else (empty, "1.2.3",
// "1e400", letters).
std::optional<double> parseDecimalBound(const QString& text);
// A line number bound: optional sign and digits that fit 64 bits.
std::optional<qlonglong> parseWholeBound(const QString& text);

// The filter for the ticked criteria on `table` (bound as a value in the
// path-or-description subquery): empty when nothing is ticked; nothing when
// a ticked number bound does not parse.
std::optional<Condition> buildSearchFilter(const SearchCriteria& criteria, const QString& table);

// The caption of a criterion's tick box in the chosen language.
QString criterionCaption(Criterion criterion);

// The text controls whose lists offer existing values.
enum class ValueList { Status, Name, Path, Currency };

class TableSearch {
public:
    TableSearch(ProgramState& state, MenuTables& tables);

    // Builds the filter and reopens the view on it at the same record
    // number. A filter the server rejects, or a number that does not parse,
    // falls back to the whole table (same record number) with "INVALID
    // INPUT". True when the filter is in force (or nothing was ticked).
    bool search(const SearchCriteria& criteria);

    // Drops the filter; the row that was current stays current.
    void showGeneralTable();

    // The distinct values of a column containing `typed` (the path list
    // looks in the overflow chunks of the active table too).
    QStringList valueList(ValueList list, const QString& typed);

    // The current row's values as the substitute command copies them into
    // the value controls (no box ticked). Nothing when the view is empty.
    std::optional<SearchCriteria> currentRowValues() const;

    static QString invalidInputText();

private:
    ProgramState& state_;
    MenuTables& tables_;
};

}  // namespace menu
}  // namespace pelmora
