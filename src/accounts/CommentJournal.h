#pragma once
// The operator's side of the comment journal (table ZHURNAL): the journal
// view TABLE_ZHURNAL with its selection condition and sort order, the
// search, the drop-down lists, the two panes and the deletes. Each delete
// is one unit. Messages and questions go through the Dialogs service.
#include "store/Condition.h"
#include "store/DataModule.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora::accounts {

// What the search boxes hold; a criterion counts only when ticked.
struct JournalSearch {
    bool byDate = false;
    QDate date;
    bool byClient = false;
    QString client;
    bool byComment = false;
    QString comment;
    bool byPlace = false;
    QString place;
};

// The condition of the ticked criteria over ZHURNAL's own columns, every
// value bound. nullopt when the date is not one.
std::optional<Condition> journalCondition(const JournalSearch& search);

// The sort orders of RadioGroup1; kNoSort while none is chosen.
enum JournalSort { kNoSort = -1, kSortByDate = 0, kSortByClient, kSortByComment, kSortByPlace };
QStringList journalSortCaptions();
// "ORDER BY TZ_DATATIME" ... ; empty for kNoSort.
QString journalSortLine(int sort);

// Puts journal rows in the order of the moments their TZ_DATATIME texts
// name; texts that are not a date and time come after, in the order they
// had (the statement sorts them by text).
void arrangeByMoment(fb::ResultTable& rows);

// The lines of the place pane for a TZ_DATABASE_LINK.
QStringList placePaneLines(const QString& link);

class CommentJournal : public QObject {
    Q_OBJECT
public:
    explicit CommentJournal(TDANI& data, QObject* parent = nullptr);

    // TABLE_ZHURNAL: "SELECT ... FROM ZHURNAL", the condition, the sort line.
    View TABLE_ZHURNAL;

    // The selection condition, shared with the spreadsheet export.
    const Condition& condition() const { return condition_; }
    int sortOrder() const { return sort_; }

    // Chooses a sort order and reopens the view at the same row number.
    void setSortOrder(int sort);
    // Empties the condition (the view is not reopened).
    void clearCondition();

    // Reopens the view with the current condition and sort.
    void open();
    void close();
    // As the messages: false (and "INVALID INPUT") when the condition
    // could not be used; the view then shows the whole journal.
    bool search(const JournalSearch& search);
    void totalList();
    // The table changed: reopened on the same entry when it is still there
    // (else the same row number). Nothing when the view is not open.
    void refresh();

    // The drop-down lists: 1 client name, 2 comment, 3 place.
    QStringList dropDownValues(int comboBox, const QString& typed);

    // Delete the current entry / every entry of the selection: "The table
    // is empty" when there is none, else the button's caption with " ?"
    // asked; true when rows were deleted.
    bool deleteSelected();
    bool destroySelection();
    static QString deleteSelectedCaption();
    static QString destroySelectionCaption();

private:
    void setViewSql();
    bool deleteRows(const QString& question, const QStringList& lines, const QVariantList& params);

    TDANI& data_;
    Condition condition_;
    int sort_ = kNoSort;
};

}  // namespace pelmora::accounts
