/*
 * Turns the search tab's ticked criteria into one parameterised WHERE condition and applies it to
 * the main view of the active menu table. buildSearchFilter assembles the condition from the small
 * SQL builders in the anonymous namespace. It appends each placeholder's value to the parameter
 * list in the order the placeholders appear in the text, and it checks number bounds with the two
 * parse functions. TableSearch::search stores the result in the shared program state's
 * searchFilter, reopens the view through the data module, and falls back to the whole table when
 * building or opening fails. valueList and currentRowValues feed the tab's drop-down lists and
 * copy the current row into its controls.
 */
#include "menu/TableSearch.h"

#include "menu/MenuTables.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"
#include "store/Schema.h"

#include <QRegularExpression>
#include <cmath>

namespace pelmora::menu {

namespace {

// "Contains" in either letter case. The stored bytes are Windows-1251 in
// columns without a character set: both sides are read as that character
// set, so that the server's upper case knows Cyrillic letters too ("чай"
// finds "Чай"). The value is cast to a long text: left to itself the
// server sizes the parameter by the column, and a longer value (which
// simply matches nothing) would be refused.
QString containsCondition(const QString& column)
{
    // One placeholder: the text typed by the operator.
    return QStringLiteral("(UPPER(CAST(") + column
           + QStringLiteral(" AS VARCHAR(1000) CHARACTER SET WIN1251)) LIKE '%' || "
                            "UPPER(CAST(? AS VARCHAR(32000) CHARACTER SET WIN1251)) || '%')");
}

QString textCondition(const QString& column)
{
    return containsCondition(column);
}

// A row matches when its first 1000 characters or one of its own overflow
// chunks contain the text.
QString pathCondition()
{
    // Three placeholders in this order: the text for TM_PATH, the table name compared with
    // TT_NAMETABLE, and the text again for TT_TEXT; both callers bind path, table, path to match.
    return QStringLiteral("(") + containsCondition(QStringLiteral("TM_PATH"))
           + QStringLiteral(" OR (TM_X IN (SELECT TT_NMAIN FROM TABLETEXT WHERE (TT_NAMETABLE = ?) AND ")
           + containsCondition(QStringLiteral("TT_TEXT")) + QStringLiteral(")))");
}

QString rangeCondition(const QString& column)
{
    // Two placeholders, lower bound then upper; SQL BETWEEN includes both ends, so 5 to 5 finds
    // exactly 5.
    return QStringLiteral("(") + column + QStringLiteral(" BETWEEN ? AND ?)");
}

}  // namespace

std::optional<double> parseDecimalBound(const QString& text)
{
    // The pattern admits "5", "5.", ".5" and "-3.25" but no exponent and no comma, so a price
    // bound must use a decimal point.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The ok flag and the finiteness check keep a result the conversion cannot represent out of
    // the bounds.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qlonglong> parseWholeBound(const QString& text)
{
    // Digits with an optional sign only; "1.0" or "" give nothing.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // toLongLong clears ok when the digits overflow 64 bits, e.g. "99999999999999999999".
    if (!ok)
        return std::nullopt;
    return value;
}

QString criterionCaption(Criterion criterion)
{
    switch (criterion) {
    case Criterion::Status:
        return tr2(QStringLiteral("Status"), QStringLiteral("Статус"));
    case Criterion::Name:
        return tr2(QStringLiteral("Names row"), QStringLiteral("Назва строки"));
    case Criterion::PathOrDescription:
        return tr2(QStringLiteral("Path or description"), QStringLiteral("Путь или описание"));
    case Criterion::Number:
        return tr2(QStringLiteral("Number"), QStringLiteral("Количество"));
    case Criterion::Price:
        return tr2(QStringLiteral("Price"), QStringLiteral("Цена"));
    case Criterion::Currency:
        return tr2(QStringLiteral("Currency"), QStringLiteral("Валюта"));
    case Criterion::LineNumber:
        return tr2(QStringLiteral("Line number"), QStringLiteral("Номер строки"));
    }
    // Reached only for a value outside the enum's seven cases.
    return QString();
}

std::optional<Condition> buildSearchFilter(const SearchCriteria& criteria, const QString& table)
{
    QStringList parts;
    QStringList shown;
    QVariantList params;
    // Each helper appends the SQL part, its bound values and its caption text together, so the
    // three lists stay aligned.
    const auto contains = [&](Criterion c, const QString& column, const QString& value) {
        parts << textCondition(column);
        params << value;
        shown << criterionCaption(c) + tr2(QStringLiteral(" contains \""), QStringLiteral(" содержит \"")) + value
                + QStringLiteral("\"");
    };
    // The bounds are bound as parsed numbers, while the caption repeats the text as typed.
    const auto between = [&](Criterion c, const QString& column, const QVariant& from, const QVariant& to,
                             const QString& fromText, const QString& toText) {
        parts << rangeCondition(column);
        params << from << to;
        shown << criterionCaption(c) + QStringLiteral(" ") + fromText + QStringLiteral(" ... ") + toText;
    };
    const auto decimalRange = [&](Criterion c, const QString& column, const QString& from, const QString& to) {
        const auto a = parseDecimalBound(from);
        const auto b = parseDecimalBound(to);
        // Either bound failing to parse makes the whole filter fail, not just this criterion.
        if (!a || !b)
            return false;
        between(c, column, *a, *b, from, to);
        return true;
    };

    // Criteria are tested in enum order and joined in that order: Name "чай" with Price "1" to "2"
    // gives "WHERE (…TM_NAME…) AND (TM_CINA BETWEEN ? AND ?)", params "чай", 1.0, 2.0, and display
    // 'Names row contains "чай" and Price 1 ... 2'.
    if (criteria.isTicked(Criterion::Status))
        contains(Criterion::Status, QStringLiteral("TM_STATUS"), criteria.status);
    if (criteria.isTicked(Criterion::Name))
        contains(Criterion::Name, QStringLiteral("TM_NAME"), criteria.name);
    if (criteria.isTicked(Criterion::PathOrDescription)) {
        parts << pathCondition();
        // path, table, path: the order of pathCondition's placeholders.
        params << criteria.path << table << criteria.path;
        shown << criterionCaption(Criterion::PathOrDescription)
                + tr2(QStringLiteral(" contains \""), QStringLiteral(" содержит \"")) + criteria.path
                + QStringLiteral("\"");
    }
    // A failed number bound returns nothing at once, discarding the parts already built for
    // earlier criteria.
    if (criteria.isTicked(Criterion::Number)
        && !decimalRange(Criterion::Number, QStringLiteral("TM_KIL"), criteria.numberFrom, criteria.numberTo))
        return std::nullopt;
    if (criteria.isTicked(Criterion::Price)
        && !decimalRange(Criterion::Price, QStringLiteral("TM_CINA"), criteria.priceFrom, criteria.priceTo))
        return std::nullopt;
    if (criteria.isTicked(Criterion::Currency))
        contains(Criterion::Currency, QStringLiteral("TM_VALUTA"), criteria.currency);
    if (criteria.isTicked(Criterion::LineNumber)) {
        const auto a = parseWholeBound(criteria.lineFrom);
        const auto b = parseWholeBound(criteria.lineTo);
        if (!a || !b)
            return std::nullopt;
        between(Criterion::LineNumber, QStringLiteral("TM_X"), *a, *b, criteria.lineFrom, criteria.lineTo);
    }

    Condition filter;
    // Nothing ticked yields an empty Condition, meaning no filter, whereas nullopt means invalid
    // input.
    if (parts.isEmpty())
        return filter;
    filter.sql = QStringLiteral("WHERE ") + parts.join(QStringLiteral(" AND "));
    filter.params = params;
    filter.display = shown.join(tr2(QStringLiteral(" and "), QStringLiteral(" и ")));
    return filter;
}

QString TableSearch::invalidInputText()
{
    return tr2(QStringLiteral("INVALID INPUT"), QStringLiteral("НЕВЕРНЫЕ ВХОДНЫЕ ДАННЫЕ"));
}

TableSearch::TableSearch(ProgramState& state, MenuTables& tables) : state_(state), tables_(tables) {}

bool TableSearch::search(const SearchCriteria& criteria)
{
    const QString table = state_.activeTable;
    // An invalid active table name ends the search at once, leaving the view and the stored filter
    // as they were.
    if (!schema::isValidMenuTableName(table))
        return false;
    View& view = state_.data.TABLE_MAIN;
    // Record numbers count from 1; a closed view notes 0, and 0 or 1 skip the move after
    // reopening.
    const int noted = view.isOpen() ? view.recNo() : 0;
    // reopen reads state_.searchFilter when it runs, so each call uses whatever filter was stored
    // just before it.
    const auto reopen = [&] {
        state_.data.setMainTableSql(table, state_.searchFilter);
        view.open();
        if (noted > 1)
            view.moveTo(noted);
    };

    // Cleared first so that a build that fails leaves no earlier filter behind.
    state_.searchFilter.clear();
    // nullopt here (a bad number bound) skips straight to the whole-table fallback.
    if (const std::optional<Condition> filter = buildSearchFilter(criteria, table)) {
        state_.searchFilter = *filter;
        try {
            reopen();
            // Also reached when nothing was ticked: the empty filter shows the whole table and
            // counts as success.
            return true;
        } catch (const std::exception&) {
            // The server rejected the condition: back to the whole table.
        }
    }
    // Cleared again because the rejected filter was stored before the failed reopen.
    state_.searchFilter.clear();
    try {
        reopen();
    } catch (const std::exception&) {
        // If even the unfiltered reopen throws, MenuTables takes over and "INVALID INPUT" is not
        // shown.
        tables_.openActiveTable();  // falls back to TABLEMAIN with its own message
        return false;
    }
    // Shown only after the fallback to the whole table has succeeded.
    Dialogs::instance().message(invalidInputText());
    return false;
}

void TableSearch::showGeneralTable()
{
    tables_.showGeneralTable();
}

QStringList TableSearch::valueList(ValueList list, const QString& typed)
{
    const QString table = state_.activeTable;
    // The table name goes into the statement text, not as a bound value, so an invalid name gives
    // an empty list before any query.
    if (!schema::isValidMenuTableName(table))
        return {};
    QString column;
    QString condition;
    // One bound value for the default contains condition.
    QVariantList params{typed};
    switch (list) {
    case ValueList::Status:
        column = QStringLiteral("TM_STATUS");
        break;
    case ValueList::Name:
        column = QStringLiteral("TM_NAME");
        break;
    case ValueList::Path:
        column = QStringLiteral("TM_PATH");
        condition = pathCondition();
        // Three values for the path condition's three placeholders.
        params = {typed, table, typed};
        break;
    case ValueList::Currency:
        column = QStringLiteral("TM_VALUTA");
        break;
    }
    // Every case but Path leaves condition empty and gets the single-column contains test.
    if (condition.isEmpty())
        condition = textCondition(column);
    // GROUP BY on the one selected column makes each value appear once.
    const fb::ResultTable rows =
        state_.data.RIZNE.select({QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + table,
                                  QStringLiteral("WHERE ") + condition, QStringLiteral("GROUP BY ") + column},
                                 params);
    QStringList values;
    // Column 0 is the selected column.
    for (const auto& row : rows.rows)
        values << row.value(0).toString();
    return values;
}

std::optional<SearchCriteria> TableSearch::currentRowValues() const
{
    const View& view = state_.data.TABLE_MAIN;
    if (!view.isOpen() || view.isEmpty())
        return std::nullopt;
    SearchCriteria values;
    values.status = view.text(QStringLiteral("TM_STATUS"));
    values.name = view.text(QStringLiteral("TM_NAME"));
    values.path = view.text(QStringLiteral("TM_PATH"));
    // From and To get the same text, so ticking the box later matches this exact value.
    values.numberFrom = values.numberTo = view.text(QStringLiteral("TM_KIL"));
    QString price = view.text(QStringLiteral("TM_CINA"));
    // The decimal parser accepts only a point, so "12,50" becomes "12.50".
    price.replace(QLatin1Char(','), QLatin1Char('.'));
    values.priceFrom = values.priceTo = price;
    values.currency = view.text(QStringLiteral("TM_VALUTA"));
    values.lineFrom = values.lineTo = view.text(QStringLiteral("TM_X"));
    return values;
}

}  // namespace pelmora::menu
