/*
 * Turns a list of status codes into new child rows under the main view's current row, one row per
 * code. insert runs its checks in order and stops at the first one that fails, showing that
 * check's message. Once the operator confirms, shiftRows and the inserts run in one transaction on
 * DOD_RIZNE. The main view is then refreshed whether or not that transaction committed.
 */
#include "menu/BatchInsertion.h"

#include "menu/MenuModel.h"
#include "menu/RecordEditing.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"
#include "store/Schema.h"

namespace pelmora::menu {

namespace {

void show(const QString& text)
{
    Dialogs::instance().message(text);
}

// Returns a pointer into the status table, or nullptr for a code statusPosition does not find, so
// each batchRowHas… function below returns false for an unknown code.
const StatusCode* statusOf(const QString& code)
{
    const int position = statusPosition(code);
    return position < 0 ? nullptr : &statusCodes()[position];
}

}  // namespace

bool batchRowHasText(const QString& code)
{
    const StatusCode* status = statusOf(code);
    // Only a required path gets a text; an optional path leaves the column NULL.
    return status && status->path == Use::Required;
}

bool batchRowHasQuantity(const QString& code)
{
    const StatusCode* status = statusOf(code);
    return status && status->quantity != Use::None;
}

bool batchRowHasPrice(const QString& code)
{
    const StatusCode* status = statusOf(code);
    return status && status->currency != Use::None;
}

QString BatchInsertion::emptyListText()
{
    return tr2(QStringLiteral("Empty list"), QStringLiteral("Пустой список"));
}

QString BatchInsertion::noStatusText()
{
    return tr2(QStringLiteral("INVALID INPUT - not selected status"),
               QStringLiteral("НЕВЕРНЫЕ ВХОДНЫЕ ДАННЫЕ - не выбран статус"));
}

QString BatchInsertion::noCurrencyText()
{
    return tr2(QStringLiteral("Select a currency by default because you have a line for the Price"),
               QStringLiteral("Выберите валюту по умолчанию, так как у вас есть строки для прайса"));
}

QString BatchInsertion::errorText()
{
    return tr2(QStringLiteral("Error in creating new records groups"),
               QStringLiteral("Ошибка в создании новой групы записей"));
}

BatchInsertion::BatchInsertion(ProgramState& state) : state_(state) {}

bool BatchInsertion::insert(const QStringList& codes, const QString& shownCode, const QString& currency,
                            const QString& buttonCaption)
{
    const QString table = state_.activeTable;
    // The table name is joined into the SQL text below, so a name the schema rejects ends the
    // command before anything runs.
    if (!schema::isValidMenuTableName(table))
        return false;
    View& view = state_.data.TABLE_MAIN;
    if (!state_.searchFilter.isEmpty()) {
        show(RecordEditing::ungroupText());
        return false;
    }
    if (!view.isOpen() || view.isEmpty()) {
        show(RecordEditing::emptyTableText());
        return false;
    }
    // x and y are the parent's position and depth; every new row takes depth y + 1 and parent x.
    const int x = view.value(QStringLiteral("TM_X")).toInt();
    const int y = view.value(QStringLiteral("TM_Y")).toInt();
    if (!isMenuStatus(view.text(QStringLiteral("TM_STATUS")))) {
        show(RecordEditing::notMenuParentText());
        return false;
    }
    if (!treeAgreesWithView(tree_, view))
        return false;
    if (codes.isEmpty()) {
        show(emptyListText());
        return false;
    }
    // A list entry that is no status code counts as a code not chosen.
    bool allCodes = statusPosition(shownCode) >= 0;
    bool needsCurrency = false;
    // One pass folds both checks. allCodes is already false when the selector's code is unknown,
    // and it turns false at the first unknown entry. needsCurrency turns true at the first price
    // code.
    for (const QString& code : codes) {
        allCodes = allCodes && statusPosition(code) >= 0;
        needsCurrency = needsCurrency || batchRowHasPrice(code);
    }
    if (!allCodes) {
        show(noStatusText());
        return false;
    }
    if (needsCurrency && currency.isEmpty()) {
        show(noCurrencyText());
        return false;
    }
    if (!Dialogs::instance().question(buttonCaption + QStringLiteral(" ?")))
        return false;

    const int k = int(codes.size());
    Runner& runner = state_.data.DOD_RIZNE;
    bool done = false;
    try {
        runner.begin();
        // shiftRows gets the parent position and the count k, in the same transaction as the
        // inserts that follow it.
        shiftRows(runner, table, x, k);
        const QStringList insert = {
            QStringLiteral("INSERT INTO ") + table,
            QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)"),
            QStringLiteral("VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")};
        // Entry i (1-based) goes to position x + i. With x = 10 and three codes, the rows land at
        // 11, 12 and 13, named Name_1 to Name_3.
        for (int i = 1; i <= k; ++i) {
            const QString& code = codes.at(i - 1);
            const bool price = batchRowHasPrice(code);
            // A column the code does not use is bound as a null QVariant. TM_PATH gets the
            // four-letter text "null", not SQL NULL.
            runner.run(insert, {x + i, y + 1, x, code, QStringLiteral("Name_%1").arg(i),
                                batchRowHasText(code) ? QVariant(QStringLiteral("null")) : QVariant(),
                                batchRowHasQuantity(code) ? QVariant(0) : QVariant(),
                                price ? QVariant(0) : QVariant(), price ? QVariant(currency) : QVariant()});
        }
        runner.commit();
        done = true;
    } catch (const std::exception&) {
        // A rollback that also throws is swallowed, so the error message below is still shown.
        try {
            runner.rollback();
        } catch (const std::exception&) {
            // Gone with the connection: nothing of the batch was kept.
        }
        show(errorText());
    }

    // The filter was refused above, so the view's statement stands.
    try {
        // This runs whether or not the batch committed, so the view is re-read in either case. An
        // error here is only shown and does not change the returned result.
        state_.data.RIZNE.commitIfOpen();
        view.refresh();
    } catch (const std::exception& error) {
        show(QString::fromUtf8(error.what()));
    }
    return done;
}

}  // namespace pelmora::menu
