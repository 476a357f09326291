/*
 * Carries out the record editor's commands on a menu table. Rows are kept in TM_X order, with
 * depth TM_Y and parent position TM_XMAIN, and long texts are stored as TABLETEXT chunks keyed by
 * table name and TT_NMAIN. Create, edit and remove all follow the same path: beginAction settles
 * open transactions, then the checks and the operator's question run, then runUnit executes
 * insertChild, updateRow or removeRows as one write unit, and finishAction commits and refreshes
 * TABLE_MAIN. A row's status code decides which columns are written and which fields are required.
 * Free helpers convert editor text to lines and back and filter numeric keystrokes.
 */
#include "menu/RecordEditing.h"

#include "store/ProgramState.h"
#include "menu/MenuModel.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/WriteUnit.h"

#include <cstdlib>

namespace pelmora::menu {

namespace {

// Terminator that editorText appends after every line, the last one included.
const QString kCrLf = QStringLiteral("\r\n");

void show(const QString& text)
{
    Dialogs::instance().message(text);
}

bool ask(const QString& text)
{
    return Dialogs::instance().question(text);
}

// Bounds check on the status list. It guards every statusCodes() lookup below, so an out-of-range
// status such as -1 from currentRow falls through to Use::None.
bool validStatus(int status)
{
    return status >= 0 && status < statusCodes().size();
}

// The status's use of a column; Use::None for a position outside the list.
Use quantityUse(int status)
{
    return validStatus(status) ? statusCodes()[status].quantity : Use::None;
}

Use currencyUse(int status)
{
    return validStatus(status) ? statusCodes()[status].currency : Use::None;
}

Use pathUse(int status)
{
    return validStatus(status) ? statusCodes()[status].path : Use::None;
}

}  // namespace

// ---------------------------------------------------------------- fields

RequiredMarks requiredMarks(int status)
{
    // An invalid status marks nothing as required: all three flags stay false.
    if (!validStatus(status))
        return {};
    const StatusCode& code = statusCodes()[status];
    return {code.quantity == Use::Required, code.price == Use::Required, code.currency == Use::Required};
}

bool writesQuantity(int status)
{
    return quantityUse(status) != Use::None;
}

bool writesPriceAndCurrency(int status)
{
    return currencyUse(status) != Use::None;
}

std::optional<QString> fieldCheckFailure(const RecordFields& fields)
{
    // Only one branch is tested, in this order: path-required statuses need name and text,
    // currency-required statuses need name and currency, and every other status (invalid ones
    // included) needs only a name. Quantity and price are never checked here.
    if (pathUse(fields.status) == Use::Required) {
        if (fields.name.isEmpty() || fields.text.isEmpty())
            return RecordEditing::noNameOrTextText();
        return std::nullopt;
    }
    if (currencyUse(fields.status) == Use::Required) {
        if (fields.name.isEmpty() || fields.currency.isEmpty())
            return RecordEditing::noNameOrCurrencyText();
        return std::nullopt;
    }
    if (fields.name.isEmpty())
        return RecordEditing::noNameText();
    return std::nullopt;
}

QStringList textLines(const QString& text)
{
    QStringList lines;
    QString line;
    // Example: "a\r\nb\n" gives ["a","b"], "a\n\nb" gives ["a","","b"], "\r\n" gives [""], and
    // empty text gives an empty list.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            // A CR directly followed by LF counts as one break, so CR LF does not produce an extra
            // empty line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    // A trailing break has already pushed the last line, so only unterminated text is added here.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QString editorText(const QStringList& lines)
{
    QString text;
    // Example: ["a","b"] becomes "a\r\nb\r\n", which textLines turns back into ["a","b"].
    for (const QString& line : lines)
        text += line + kCrLf;
    return text;
}

QString withoutQuotes(QString text)
{
    text.remove(QLatin1Char('\''));
    text.remove(QLatin1Char('"'));
    return text;
}

std::optional<QChar> numericFieldChar(QChar typed)
{
    // A comma is converted rather than rejected, so "3,5" typed into a quantity field is kept as
    // "3.5".
    if (typed == QLatin1Char(','))
        return QLatin1Char('.');
    const bool digit = typed >= QLatin1Char('0') && typed <= QLatin1Char('9');
    // The control characters 8, 9 and 13 (backspace, tab, CR) pass through so that editing and
    // focus keys still work in the numeric fields.
    if (digit || typed == QLatin1Char('.') || typed == QChar(8) || typed == QChar(9) || typed == QChar(13))
        return typed;
    return std::nullopt;
}

// ---------------------------------------------------------------- texts

QString RecordEditing::emptyTableText()
{
    return tr2(QStringLiteral("The table is empty"), QStringLiteral("Таблица пустая"));
}

QString RecordEditing::ungroupText()
{
    return tr2(QStringLiteral("Ungroup the table. Select a common table."),
               QStringLiteral("Разгруппируйте таблицу. Выберите общую таблицу."));
}

QString RecordEditing::treeMismatchText()
{
    return tr2(QStringLiteral("Update your focus to a datatable, as the location of the selected row does not "
                              "match the chosen position on the tree data."),
               QStringLiteral("Обновите фокус на таблицу данных, так как местонахождения выбранной строки "
                              "таблицы не совпадает с выбранной позицией на дереве данных."));
}

QString RecordEditing::notMenuParentText()
{
    return tr2(QStringLiteral("It is not possible to create a record-sub to the required one main account, "
                              "since it is not the position of the menu [M+] or [M-]"),
               QStringLiteral("Нет возможности создать запись-подгрупу к выбраной главной записи, так как "
                              "она не является позицией меню [M+] или [M-]"));
}

QString RecordEditing::firstRowMenuText()
{
    return tr2(QStringLiteral("The first entry in the table should be a menu item or <M+> <M->"),
               QStringLiteral("Первая запись в таблице должна быть позиция меню <M+> или <M->"));
}

QString RecordEditing::noNameText()
{
    return tr2(QStringLiteral("Do not include the name of a menu item"),
               QStringLiteral("Не указано название позиции меню"));
}

QString RecordEditing::noNameOrTextText()
{
    return tr2(QStringLiteral("Do not include the name of menu items and / or body of the text / path to the "
                              "picture"),
               QStringLiteral("Не указано название позиции меню и/или тело текста/путь к рисунку"));
}

QString RecordEditing::noNameOrCurrencyText()
{
    return tr2(QStringLiteral("Do not include the name of menu items and / or name of currency"),
               QStringLiteral("Не указано название позиции меню и/или наименование валюты"));
}

QString RecordEditing::createQuestion()
{
    return tr2(QStringLiteral("Create a new record in the active table?"),
               QStringLiteral("Создать новую запись в активной таблице ?"));
}

QString RecordEditing::firstRowQuestion()
{
    return tr2(QStringLiteral("Write the first entry in the active table ?"),
               QStringLiteral("Создать первую запись в активной таблице ?"));
}

QString RecordEditing::createErrorText()
{
    return tr2(QStringLiteral("Error in creating a new record - perhaps the big names"),
               QStringLiteral("Ошибка в создании новой записи - возможно большие названия"));
}

QString RecordEditing::editQuestion()
{
    return tr2(QStringLiteral("Edit the selected record ?"), QStringLiteral("Редактировать выбраную запись ?"));
}

QString RecordEditing::editErrorText()
{
    return tr2(QStringLiteral("An error in editing the selected record - perhaps the big names"),
               QStringLiteral("Ошибка в редактирование выбранной записи - возможно большие названия"));
}

QString RecordEditing::deleteLeafQuestion()
{
    return tr2(QStringLiteral("Delete selected entry ?"), QStringLiteral("Удалить выбранную запись ?"));
}

QString RecordEditing::deleteSubtreeQuestion()
{
    return tr2(QStringLiteral("Delete the selected entry and its associated sub-groups ?"),
               QStringLiteral("Удалить выбранную запись и связанные с ней вложенные подгрупы ?"));
}

QString RecordEditing::deleteErrorText()
{
    return tr2(QStringLiteral("Error in deleting the selected record."),
               QStringLiteral("Ошибка в удаление выбранной записи."));
}

// ---------------------------------------------------------------- frame

RecordEditing::RecordEditing(ProgramState& state) : state_(state) {}

const QString& RecordEditing::table() const
{
    return state_.activeTable;
}

RecordEditing::CurrentRow RecordEditing::current() const
{
    const View& view = state_.data.TABLE_MAIN;
    // Reads position, depth and status of the view's current record. These are the only values the
    // statement helpers need to locate the row.
    return {view.value(QStringLiteral("TM_X")).toInt(), view.value(QStringLiteral("TM_Y")).toInt(),
            view.value(QStringLiteral("TM_STATUS")).toString()};
}

bool treeAgreesWithView(const TreeWindowState* tree, const View& view)
{
    // With no tree shown or nothing in the view, there is nothing to disagree with.
    if (!tree || !tree->treeShown() || view.isEmpty())
        return true;
    // recNo counts from 1 and selectedNode from 0, so node 0 must match record 1.
    if (view.recNo() == tree->selectedNode() + 1)
        return true;
    show(RecordEditing::treeMismatchText());
    return false;
}

bool RecordEditing::treeAgrees() const
{
    return treeAgreesWithView(tree_, state_.data.TABLE_MAIN);
}

void RecordEditing::beginAction()
{
    // Any transaction still open on either runner is committed before an action starts. A commit
    // that throws is rolled back instead, so the action never builds on pending work.
    for (Runner* runner : {&state_.data.RIZNE, &state_.data.DOD_RIZNE}) {
        try {
            runner->commitIfOpen();
        } catch (const std::exception&) {
            runner->rollback();
        }
    }
}

void RecordEditing::finishAction()
{
    // Runs after success and after failure alike. The view is refreshed even when the unit failed,
    // and a commit or refresh error is shown with its own text.
    try {
        state_.data.RIZNE.commitIfOpen();
        state_.data.TABLE_MAIN.refresh();
    } catch (const std::exception& error) {
        show(QString::fromUtf8(error.what()));
    }
}

bool RecordEditing::runUnit(const std::function<void(Runner&)>& statements, const QString& errorText)
{
    Runner& runner = state_.data.RIZNE;
    // done becomes true only when runWriteUnit returns without throwing. On failure the operator
    // sees errorText, not the exception text.
    bool done = false;
    // The overflow chunks are numbered with the largest key plus one:
    // another writer doing the same makes the unit run again.
    try {
        runWriteUnit(runner, [&] { statements(runner); });
        done = true;
    } catch (const std::exception&) {
        show(errorText);
    }
    finishAction();
    return done;
}

// ---------------------------------------------------------------- statements

void shiftRows(Runner& runner, const QString& table, int after, int by)
{
    // The sign goes into the statement text while the amount stays a bound parameter. Example: by
    // = -3 gives "TM_X = TM_X - ?" with 3 bound; by = 0 is a no-op " + 0".
    const QString sign = by < 0 ? QStringLiteral(" - ") : QStringLiteral(" + ");
    const int amount = std::abs(by);
    runner.run({QStringLiteral("UPDATE ") + table, QStringLiteral("SET TM_X = TM_X") + sign + QStringLiteral("? "),
                QStringLiteral("WHERE (TM_X > ?)")},
               {amount, after});
    // Parent references beyond `after` move by the same amount, so children still point at their
    // moved parents.
    runner.run({QStringLiteral("UPDATE ") + table,
                QStringLiteral("SET TM_XMAIN = TM_XMAIN") + sign + QStringLiteral("? "),
                QStringLiteral("WHERE (TM_XMAIN > ?)")},
               {amount, after});
    // Only chunks of this table are renumbered; chunks with the same TT_NMAIN in other tables are
    // filtered out by TT_NAMETABLE.
    runner.run({QStringLiteral("UPDATE TABLETEXT"), QStringLiteral("SET TT_NMAIN = TT_NMAIN") + sign + QStringLiteral("? "),
                QStringLiteral("WHERE (TT_NAMETABLE = ?) AND (TT_NMAIN > ?)")},
               {amount, table, after});
}

namespace {

// The status columns after TM_PATH and their values.
void appendStatusColumns(int status, const RecordFields& fields, QString& columns, QString& marks,
                         QVariantList& params)
{
    // Columns, placeholders and parameters grow in step, so the INSERT keeps one "?" per bound
    // value.
    if (writesQuantity(status)) {
        columns += QStringLiteral(", TM_KIL");
        marks += QStringLiteral(", ?");
        params << fields.quantity;
    }
    if (writesPriceAndCurrency(status)) {
        columns += QStringLiteral(", TM_CINA, TM_VALUTA");
        marks += QStringLiteral(", ?, ?");
        params << fields.price << fields.currency;
    }
}

}  // namespace

void RecordEditing::replaceChunks(Runner& runner, int x, const QStringList& chunks, bool removeOld)
{
    using schema::SentinelTable;
    // With removeOld and no chunks, the old chunks are deleted and nothing is inserted. With
    // neither, no statement runs at all.
    if (removeOld) {
        // The row's old chunks go, and a sentinel left behind with them.
        runner.run({QStringLiteral("DELETE FROM TABLETEXT"),
                    QStringLiteral("WHERE (TT_NP = 0) OR ((TT_NMAIN = ?) and (TT_NAMETABLE = ?))")},
                   {x, table()});
    } else if (!chunks.isEmpty()) {
        // Before new chunks go in, any sentinel row that is present is removed first.
        runner.run(schema::sentinelRemoval(SentinelTable::TableText));
    }
    if (chunks.isEmpty())
        return;
    // A sentinel row is inserted before the real chunk rows and removed after the last one. For
    // each chunk, only the row's position, the table name and the chunk text are bound.
    runner.run(schema::sentinelInsert(SentinelTable::TableText));
    const QStringList insert = schema::realRowInsert(
        SentinelTable::TableText, {QStringLiteral("TT_NP"), QStringLiteral("TT_NMAIN"),
                                   QStringLiteral("TT_NAMETABLE"), QStringLiteral("TT_TEXT")});
    for (const QString& chunk : chunks)
        runner.run(insert, {x, table(), chunk});
    runner.run(schema::sentinelRemoval(SentinelTable::TableText));
}

void RecordEditing::insertChild(Runner& runner, const CurrentRow& parent, const RecordFields& fields,
                                bool shift)
{
    // The child takes the slot right after its parent. Example: parent at 3 with depth 2 gives a
    // new row at 4 with depth 3 and TM_XMAIN 3, while the old row 4 becomes 5.
    const int x = parent.x + 1;
    // The shift runs before the new chunks are written. In the other order, chunks just stored
    // under TT_NMAIN x would themselves be moved to x + 1.
    if (shift)
        shiftRows(runner, table(), parent.x, 1);
    const StoredText stored = splitFullText(fields.text);
    replaceChunks(runner, x, stored.chunks, false);

    QString columns = QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH");
    QString marks = QStringLiteral("VALUES (?, ?, ?, ?, ?, ?");
    // Names longer than kNameLength are cut to fit TM_NAME before binding.
    QVariantList params{x, parent.y + 1, parent.x, statusCodes()[fields.status].code,
                        fields.name.left(kNameLength), stored.pathValue()};
    appendStatusColumns(fields.status, fields, columns, marks, params);
    runner.run({QStringLiteral("INSERT INTO ") + table(), columns + QStringLiteral(")"), marks + QStringLiteral(")")},
               params);
}

void RecordEditing::updateRow(Runner& runner, const CurrentRow& row, const RecordFields& fields)
{
    QStringList lines{QStringLiteral("UPDATE ") + table(), QStringLiteral("SET TM_NAME = ?")};
    QVariantList params{fields.name};
    // Columns a status does not write are left as they are in the stored row.
    if (writesQuantity(fields.status)) {
        lines << QStringLiteral(",  TM_KIL = ?");
        params << fields.quantity;
    }
    if (writesPriceAndCurrency(fields.status)) {
        lines << QStringLiteral(",  TM_CINA = ?") << QStringLiteral(",  TM_VALUTA = ?");
        params << fields.price << fields.currency;
    }
    const StoredText stored = splitFullText(fields.text);
    // The row's old chunks are always replaced, so a text that now fits in TM_PATH leaves no stale
    // chunks behind.
    replaceChunks(runner, row.x, stored.chunks, true);
    lines << QStringLiteral(", TM_PATH = ? ") << QStringLiteral("WHERE (TM_X = ?)");
    params << stored.pathValue() << row.x;
    runner.run(lines, params);
}

void RecordEditing::removeRows(Runner& runner, const CurrentRow& row, bool withChildren)
{
    // Without children, exactly one row goes: the range [x, x + 1).
    int end = row.x + 1;
    if (withChildren) {
        // The subtree ends before the first later row that is not deeper.
        const fb::ResultTable found = runner.run(
            {QStringLiteral("SELECT  MIN(TM_X)  FROM ") + table(),
             QStringLiteral("WHERE ((TM_Y = ?)or (TM_Y < ?)) AND (TM_X > ?)")},
            {row.y, row.y, row.x});
        // Example: row 5 at depth 2, rows 6 and 7 at depth 3, row 8 at depth 2: MIN gives 8, so
        // rows 5 to 7 are deleted and row 8 moves to 5.
        const QVariant e = found.rows.value(0).value(0);
        // NULL means no later row is at the same or a shallower depth, so the subtree runs to the
        // end of the table.
        end = e.isNull() ? 0 : e.toInt();
    }
    // The subtree reaches the table's end, so everything from x onward is deleted and no later
    // rows remain to shift.
    if (end == 0) {
        runner.run({QStringLiteral("DELETE  FROM ") + table(), QStringLiteral("WHERE (TM_X >= ?)")}, {row.x});
        runner.run({QStringLiteral("DELETE  FROM  TABLETEXT"),
                    QStringLiteral("WHERE (TT_NMAIN >= ?) AND (TT_NAMETABLE = ?)")},
                   {row.x, table()});
        return;
    }
    runner.run({QStringLiteral("DELETE  FROM ") + table(), QStringLiteral("WHERE (TM_X >= ?) AND (TM_X < ?)")},
               {row.x, end});
    runner.run({QStringLiteral("DELETE  FROM  TABLETEXT"),
                QStringLiteral("WHERE (TT_NMAIN >= ?) AND (TT_NMAIN < ?) AND (TT_NAMETABLE = ?)")},
               {row.x, end, table()});
    // Rows after x shift up by the number of deleted rows. In the example, the remaining row 8
    // moves by -3 to 5.
    shiftRows(runner, table(), row.x, -(end - row.x));
}

// ---------------------------------------------------------------- actions

bool RecordEditing::create(const RecordFields& fields)
{
    // An invalid status or table name is refused silently, before any transaction is touched.
    if (!validStatus(fields.status) || !schema::isValidMenuTableName(table()))
        return false;
    beginAction();
    // A non-empty search filter means the view shows a filtered list, whose current row is not a
    // valid tree position for inserting.
    if (!state_.searchFilter.isEmpty()) {
        show(ungroupText());
        return false;
    }
    if (!treeAgrees())
        return false;
    const View& view = state_.data.TABLE_MAIN;
    // An empty table takes the first-row path, which does not run fieldCheckFailure and has its
    // own checks.
    if (view.isEmpty())
        return createFirstRow(fields);

    const CurrentRow parent = current();
    // Only menu items may have children.
    if (!isMenuStatus(parent.status)) {
        show(notMenuParentText());
        return false;
    }
    if (const auto failure = fieldCheckFailure(fields)) {
        show(*failure);
        return false;
    }
    if (!ask(createQuestion()))
        return false;
    // Only a parent inside the table pushes later rows down.
    const bool shift = parent.x < view.recordCount();
    return runUnit([&](Runner& runner) { insertChild(runner, parent, fields, shift); }, createErrorText());
}

bool RecordEditing::createFirstRow(const RecordFields& fields)
{
    // The first row must be a named menu item, since every later row is created under a menu item.
    if (fields.name.isEmpty() || !isMenuStatus(statusCodes()[fields.status].code)) {
        show(fields.name.isEmpty() ? noNameText() : firstRowMenuText());
        return false;
    }
    if (!ask(firstRowQuestion()))
        return false;
    return runUnit(
        [&](Runner& runner) {
            const StoredText stored = splitFullText(fields.text);
            replaceChunks(runner, 1, stored.chunks, false);
            // The first row sits at position 1 and depth 1, and TM_XMAIN 0 marks that it has no
            // parent. Quantity, price and currency are not written for it.
            runner.run({QStringLiteral("INSERT INTO ") + table(),
                        QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH)"),
                        QStringLiteral("VALUES (1, 1, 0, ?, ?, ?)")},
                       {statusCodes()[fields.status].code, fields.name.left(kNameLength), stored.pathValue()});
        },
        createErrorText());
}

bool RecordEditing::edit(const RecordFields& fields)
{
    if (!schema::isValidMenuTableName(table()))
        return false;
    beginAction();
    if (!treeAgrees())
        return false;
    if (state_.data.TABLE_MAIN.isEmpty()) {
        show(emptyTableText());
        return false;
    }
    if (const auto failure = fieldCheckFailure(fields)) {
        show(*failure);
        return false;
    }
    if (!ask(editQuestion()))
        return false;
    // The row is read after the question has been answered, so the unit updates whatever row is
    // current at that moment.
    const CurrentRow row = current();
    return runUnit([&](Runner& runner) { updateRow(runner, row, fields); }, editErrorText());
}

bool RecordEditing::remove()
{
    if (!schema::isValidMenuTableName(table()))
        return false;
    beginAction();
    if (!treeAgrees())
        return false;
    if (state_.data.TABLE_MAIN.isEmpty()) {
        show(emptyTableText());
        return false;
    }
    const CurrentRow row = current();
    bool withChildren = false;
    // Only the existence of a direct child decides which question is asked. The rows actually
    // deleted are then found by depth in removeRows.
    try {
        withChildren = !state_.data.RIZNE
                            .runOnce({QStringLiteral("SELECT  TM_X  FROM ") + table(),
                                      QStringLiteral("WHERE (TM_XMAIN = ?)")},
                                     {row.x})
                            .isEmpty();
    } catch (const std::exception&) {
        // If the child check fails, the error is shown and nothing is asked or written.
        show(deleteErrorText());
        return false;
    }
    if (!ask(withChildren ? deleteSubtreeQuestion() : deleteLeafQuestion()))
        return false;
    return runUnit([&](Runner& runner) { removeRows(runner, row, withChildren); }, deleteErrorText());
}

// ---------------------------------------------------------------- reading

std::optional<RecordFields> RecordEditing::currentRow()
{
    const View& view = state_.data.TABLE_MAIN;
    // A closed or empty view yields nothing, so the editor keeps its fields as they are.
    if (!view.isOpen() || view.isEmpty())
        return std::nullopt;
    RecordFields fields;
    fields.status = statusPosition(view.text(QStringLiteral("TM_STATUS")));
    fields.name = view.text(QStringLiteral("TM_NAME"));
    // The full text is put together on RIZNE from the row's position and its TM_PATH value.
    fields.text = readFullText(state_.data.RIZNE, table(), view.value(QStringLiteral("TM_X")).toInt(),
                               view.text(QStringLiteral("TM_PATH")));
    const QString quantity = view.text(QStringLiteral("TM_KIL"));
    const QString price = view.text(QStringLiteral("TM_CINA"));
    // Empty columns keep the struct's default "0".
    if (!quantity.isEmpty())
        fields.quantity = quantity;
    if (!price.isEmpty())
        fields.price = price;
    fields.currency = view.text(QStringLiteral("TM_VALUTA"));
    return fields;
}

QStringList RecordEditing::nameSuggestions(const QString& typed)
{
    // An invalid table name returns no suggestions and no query is run.
    if (!schema::isValidMenuTableName(table()))
        return {};
    // The typed text is bound between two "%" wildcards, so an empty entry matches every name, and
    // any "%" or "_" it contains act as wildcards too. GROUP BY removes duplicate names.
    const fb::ResultTable names = state_.data.RIZNE.runOnce(
        {QStringLiteral("SELECT TM_NAME FROM ") + table(), QStringLiteral("WHERE (TM_NAME LIKE '%' || ? || '%')"),
         QStringLiteral("GROUP BY TM_NAME")},
        {typed});
    QStringList list;
    for (const auto& row : names.rows)
        list << row.value(0).toString();
    return list;
}

}  // namespace pelmora::menu
