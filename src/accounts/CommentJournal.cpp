/*
 * Keeps the operator's view of the comment journal in step with a search condition and a sort
 * order, and deletes journal rows. Every change of condition_ or sort_ goes through setViewSql,
 * which rebuilds the view's statement from the fixed select, the condition's WHERE text with its
 * bound values, and the ORDER BY line. The caller then reopens the view, most often at the row
 * number noted before the change. The free functions build the condition from the search boxes,
 * give the sort captions and lay out the place pane, and arrangeByMoment reorders the rows after
 * reading when the sort is by date. Both deletes share deleteRows, which asks, runs one statement
 * as a unit and rereads the view.
 */
#include "accounts/CommentJournal.h"

#include "accounts/Selection.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/Tags.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace pelmora::accounts {

namespace {

// Key of a journal entry: refresh finds the same entry again by this column.
const QString kNumber = QStringLiteral("TZ_NUMBER");
// Date and time column, used by the date criterion and by the date arrangement.
const QString kMoment = QStringLiteral("TZ_DATATIME");

void tell(const QString& text) { Dialogs::instance().message(text); }

QString caption(const char* english, const char* russian)
{
    return tr2(QString::fromUtf8(english), QString::fromUtf8(russian));
}

}  // namespace

std::optional<Condition> journalCondition(const JournalSearch& s)
{
    ConditionBuilder builder;
    if (s.byDate) {
        if (!s.date.isValid())
            return std::nullopt;
        // The date is matched as text contained in TZ_DATATIME, so every entry of that day matches
        // whatever its time.
        builder.addContains(kMoment, datetime::dateText(s.date), caption("Date", "Дата"));
    }
    if (s.byClient)
        builder.addContains(QStringLiteral("TZ_NAMECLIENT"), s.client, caption("Name of client", "Назва клиента"));
    if (s.byComment)
        builder.addContains(QStringLiteral("TZ_KOMENT"), s.comment, caption("Comment", "Комментарий"));
    if (s.byPlace)
        builder.addContains(QStringLiteral("TZ_DATABASE_LINK"), s.place,
                            caption("The database and menu item", "База данных и позиция меню"));
    return builder.result();
}

QStringList journalSortCaptions()
{
    // Listed in the order of JournalSort, so a radio button's index is the matching kSortBy value.
    return {caption("Date and Time", "Дата и время"), caption("Name of client", "Назва клиента"),
            caption("Comment", "Комментарий"), caption("The database and menu item", "База данных и позиция меню")};
}

QString journalSortLine(int sort)
{
    switch (sort) {
    case kSortByDate:
        return QStringLiteral("ORDER BY TZ_DATATIME");
    case kSortByClient:
        return QStringLiteral("ORDER BY TZ_NAMECLIENT");
    case kSortByComment:
        return QStringLiteral("ORDER BY TZ_KOMENT");
    case kSortByPlace:
        return QStringLiteral("ORDER BY TZ_DATABASE_LINK");
    // kNoSort and any other value give no ORDER BY line; setSortOrder already maps out-of-range
    // values to kNoSort.
    default:
        return QString();
    }
}

void arrangeByMoment(fb::ResultTable& rows)
{
    const int column = rows.column(kMoment);
    // Without a TZ_DATATIME column the rows keep the order the statement gave them.
    if (column < 0)
        return;
    std::vector<std::optional<QDateTime>> moments;
    moments.reserve(rows.size());
    for (const auto& row : rows.rows) {
        const QString text = row.value(column).toString();
        std::optional<QDateTime> moment = datetime::parseDateTime(text);
        if (!moment) {
            // A text holding only a date counts as that day at midnight, so it sorts before any
            // later time of the same day.
            if (const std::optional<QDate> date = datetime::parseDate(text))
                moment = QDateTime(*date, QTime(0, 0));
        }
        moments.push_back(moment);
    }
    std::vector<int> order(rows.rows.size());
    std::iota(order.begin(), order.end(), 0);
    // Rows with a moment come first, in moment order; two rows without one compare equal, so the
    // stable sort keeps their order. Example: [unreadable, day 2 at 10:00, day 1 date only]
    // becomes [day 1 at 00:00, day 2 at 10:00, unreadable].
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (moments[a] && moments[b])
            return *moments[a] < *moments[b];
        return moments[a].has_value() && !moments[b].has_value();
    });
    QVector<QVector<QVariant>> arranged;
    arranged.reserve(rows.rows.size());
    // Each index of order appears once, so no row is moved out twice.
    for (int i : order)
        arranged.push_back(std::move(rows.rows[i]));
    rows.rows = std::move(arranged);
}

QStringList placePaneLines(const QString& link)
{
    const QString position = caption("s.n. =", "н/п =") + ExtractTag(link, u"<N>", u"</N>");
    // A table pane: the table name in square brackets, then the position line.
    if (link.contains(QLatin1String("<CommentTableMenu>"))) {
        return {caption("For table [", "Для таблицы [")
                    + ExtractTag(link, u"<CommentTableMenu>", u"</CommentTableMenu>") + QLatin1Char(']'),
                position};
    }
    if (link.contains(QLatin1String("<CommentTableMsg>")))
        return {caption("Form table message", "Для таблицы сообщений"), position};
    // A link of neither kind gives no lines at all, not even the position line.
    return {};
}

// ---------------------------------------------------------- CommentJournal

CommentJournal::CommentJournal(TDANI& data, QObject* parent)
    : QObject(parent), TABLE_ZHURNAL(data.MAINBASE, QStringLiteral("TABLE_ZHURNAL"), this), data_(data)
{
    // The statement is in place before the first open; the view is not opened here.
    setViewSql();
}

void CommentJournal::setViewSql()
{
    TABLE_ZHURNAL.setSql({QStringLiteral("SELECT TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, "
                                         "TZ_DATABASE_LINK, TZ_KOMENT FROM ZHURNAL"),
                          condition_.sql, journalSortLine(sort_)},
                         condition_.params);
    // Day-first or month-first, dates sort by the moment they name.
    if (sort_ == kSortByDate)
        TABLE_ZHURNAL.setArrangement(arrangeByMoment);
    else
        TABLE_ZHURNAL.setArrangement(nullptr);
}

void CommentJournal::setSortOrder(int sort)
{
    const int noted = TABLE_ZHURNAL.recNo();
    // Any value outside 0..3 means no sort, which also removes the date arrangement.
    sort_ = (sort >= kSortByDate && sort <= kSortByPlace) ? sort : kNoSort;
    setViewSql();
    reopenAt(TABLE_ZHURNAL, noted);
}

void CommentJournal::clearCondition()
{
    condition_.clear();
    setViewSql();
}

void CommentJournal::open()
{
    // Unlike MessageBoard::open, the condition is kept, so a search made before stays in force.
    setViewSql();
    TABLE_ZHURNAL.open();
}

void CommentJournal::close() { TABLE_ZHURNAL.close(); }

bool CommentJournal::search(const JournalSearch& search)
{
    const int noted = TABLE_ZHURNAL.recNo();
    if (const std::optional<Condition> condition = journalCondition(search)) {
        condition_ = *condition;
        try {
            // A condition the database refuses throws here or on reopening, and control then falls
            // through to the reset below.
            setViewSql();
            reopenAt(TABLE_ZHURNAL, noted);
            return true;
        } catch (const fb::Error&) {
            // Falls through to the whole journal.
        }
    }
    condition_.clear();
    // The reset runs outside any try, so an error on reopening the whole journal reaches the
    // caller.
    setViewSql();
    reopenAt(TABLE_ZHURNAL, noted);
    tell(invalidInputText());
    return false;
}

void CommentJournal::totalList()
{
    const int noted = TABLE_ZHURNAL.recNo();
    condition_.clear();
    setViewSql();
    reopenAt(TABLE_ZHURNAL, noted);
}

void CommentJournal::refresh()
{
    if (TABLE_ZHURNAL.isOpen())
        reopenKeepingRow(TABLE_ZHURNAL, kNumber);
}

QStringList CommentJournal::dropDownValues(int comboBox, const QString& typed)
{
    static const QStringList columns{QStringLiteral("TZ_NAMECLIENT"), QStringLiteral("TZ_KOMENT"),
                                     QStringLiteral("TZ_DATABASE_LINK")};
    // comboBox is 1-based; 0 or a number past the three columns gives an empty list.
    if (comboBox < 1 || comboBox > columns.size())
        return {};
    return distinctValues(data_.RIZNE, QStringLiteral("ZHURNAL"), columns[comboBox - 1], typed);
}

QString CommentJournal::deleteSelectedCaption()
{
    return caption("Destroy the selected record", "Уничтожить выбранную запись");
}

QString CommentJournal::destroySelectionCaption() { return caption("Destroy the sample", "Уничтожить выборку"); }

bool CommentJournal::deleteSelected()
{
    return deleteRows(deleteSelectedCaption(),
                      {QStringLiteral("DELETE FROM ZHURNAL"), QStringLiteral("WHERE (TZ_NUMBER = ?)")},
                      {TABLE_ZHURNAL.value(kNumber)});
}

bool CommentJournal::destroySelection()
{
    // The rows the window shows: with no search active, the whole journal.
    return deleteRows(destroySelectionCaption(), {QStringLiteral("DELETE FROM ZHURNAL"), condition_.sql},
                      condition_.params);
}

bool CommentJournal::deleteRows(const QString& question, const QStringList& lines, const QVariantList& params)
{
    // The empty check comes before the question, so an empty view never asks.
    if (TABLE_ZHURNAL.isEmpty()) {
        tell(emptyTableText());
        return false;
    }
    if (!Dialogs::instance().question(question + QStringLiteral(" ?")))
        return false;
    try {
        // A failing statement throws out of the unit, which is then not committed; the error text
        // is shown and false returned.
        runAsUnit(data_.RIZNE, [&] { data_.RIZNE.run(lines, params); });
    } catch (const std::exception& e) {
        tell(QString::fromUtf8(e.what()));
        return false;
    }
    // The event push rereads the view as well; reading it here keeps the
    // window right even where no notification comes.
    try {
        refresh();
    } catch (const fb::Error& e) {
        // The rows are already deleted, so a failed reread is only reported and true is still
        // returned.
        tell(e.text());
    }
    return true;
}

}  // namespace pelmora::accounts
