/*
 * Manages which menu table is active. It lists the selectable tables, creates, deletes and clears
 * them, and opens the view TABLE_MAIN on the active table through the runner RIZNE and the shared
 * ProgramState. Each path that changes the active table ends in activeTableOpened, which emits
 * activeTableChanged. A failed open goes through fallBackToMainTable, which unlists the name,
 * drops its chunks, switches to the main table and shows openErrorText. Each name this file writes
 * into statement text or setMainTableSql has first passed the menu-table-name check or is the main
 * table itself.
 */
#include "menu/MenuTables.h"

#include "store/ProgramState.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/WriteUnit.h"

#include <algorithm>

namespace pelmora::menu {

namespace {

// LM_NAMETABLE is VARCHAR(30): a longer name cannot be listed.
constexpr int kMaxListedName = 30;

const QString& mainTable()
{
    return schema::kMainTable;
}

void show(const QString& text)
{
    Dialogs::instance().message(text);
}

}  // namespace

QString activeTableTitle(const QString& name)
{
    return tr2(QStringLiteral("  ACTIVE TABLE =["), QStringLiteral("  АКТИВНАЯ ТАБЛИЦА =[")) + name
        + QStringLiteral("]  ");
}

QString MenuTables::creationErrorText()
{
    return tr2(QStringLiteral("Error while creating table. Possible reasons:\r"
                              " - big names table (> 30 characters)\r"
                              " - the name coincides with the registred [TABLEMAIN] writing other register\r"
                              " - the name must begin with the letters AZ, az\r"
                              " - spaces in the name invalid\r"
                              " - The name should not contain characters (/+-*, etc.) except the underscore"),
               QStringLiteral("Ошибка при создание таблицы. Возможны причины :\r"
                              " - большая назва таблицы (>30символов) \r"
                              " - название совпадает с зарегистрированым [TABLEMAIN] написаным другим регистром\r"
                              " - имя должно начинаться с букв A-Z, a-z\r"
                              " - пробелы в имени недопустимы\r"
                              " - Имя не должно содержать зарезервированые символы (/+-* и т.д.) кроме подчеркивания"));
}

QString MenuTables::openErrorText()
{
    return tr2(QStringLiteral("Error in opening the table - maybe not the correct data format and / or "
                              "tables with that name does not exist"),
               QStringLiteral("Ошибка в открытие таблицы - возможно не правильный формат данных и / или "
                              "таблицы с данным именем не существует"));
}

MenuTables::MenuTables(ProgramState& state, QObject* parent) : QObject(parent), state_(state) {}

QStringList MenuTables::selectorEntries()
{
    // The main table is appended because it is never listed. All names are then sorted
    // case-insensitively, so it falls in place among them. stable_sort keeps the ORDER BY sequence
    // for names that differ only in case.
    const fb::ResultTable listed = state_.data.RIZNE.runOnce(
        {QStringLiteral("SELECT LM_NAMETABLE FROM LIST_MAINTABLE"), QStringLiteral("ORDER BY LM_NAMETABLE")});
    QStringList names;
    for (const auto& row : listed.rows)
        names << row.value(0).toString();
    names << mainTable();
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

void MenuTables::setActiveTable(const QString& name)
{
    // The name is stored before opening, so if the open fails, fallBackToMainTable receives and
    // unlists it.
    state_.activeTable = name;
    openActiveTable();
}

bool MenuTables::openView(const QString& table)
{
    // Only a checked name is ever written into the view's statement.
    if (!schema::isValidMenuTableName(table))
        return false;
    View& view = state_.data.TABLE_MAIN;
    // Any fb::Error from closing, rebuilding the statement or opening becomes false.
    // openActiveTable and showGeneralTable answer false with fallBackToMainTable.
    try {
        view.close();
        // The current search filter goes into the statement here, so callers clear it first when
        // the whole table should show.
        state_.data.setMainTableSql(table, state_.searchFilter);
        view.open();
        return true;
    } catch (const fb::Error&) {
        return false;
    }
}

void MenuTables::activeTableOpened()
{
    emit state_.activeTableChanged(state_.activeTable);
}

void MenuTables::openActiveTable()
{
    // Choosing a table always starts unfiltered.
    state_.searchFilter.clear();
    if (openView(state_.activeTable))
        activeTableOpened();
    else
        fallBackToMainTable(state_.activeTable);
}

void MenuTables::fallBackToMainTable(QString failedTable)
{
    // The failed table is unlisted and its chunks go with it; the table
    // itself is never dropped here, whether it exists or not. TABLEMAIN is
    // never listed and keeps its rows.
    if (failedTable != mainTable()) {
        // Both deletes bind the name as a value, so they can run even for a name that failed the
        // name check.
        Runner& runner = state_.data.RIZNE;
        try {
            runner.begin();
            runner.run({QStringLiteral("DELETE FROM LIST_MAINTABLE"), QStringLiteral("WHERE (LM_NAMETABLE = ?)")},
                       {failedTable});
            runner.run({QStringLiteral("DELETE FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)")},
                       {failedTable});
            runner.commit();
        } catch (const fb::Error&) {
            // Left open: the next operation on the runner commits what ran.
        }
    }
    emit selectorReset();
    state_.activeTable = mainTable();
    state_.searchFilter.clear();
    // When the main table itself failed, it is not reopened. The signal and the message still
    // follow, and openView's result is ignored here, so the fall-back never calls itself again.
    if (failedTable != mainTable())
        openView(mainTable());
    activeTableOpened();
    show(openErrorText());
}

bool MenuTables::createTable(const QString& name)
{
    bool listed = false;
    // The lookup only runs for names that fit LM_NAMETABLE. A longer name goes on with `listed`
    // false to the checks below.
    if (!name.isEmpty() && name.size() <= kMaxListedName) {
        try {
            const fb::ResultTable found = state_.data.RIZNE.runOnce(
                {QStringLiteral("SELECT LM_NAMETABLE FROM LIST_MAINTABLE"),
                 QStringLiteral("WHERE (LM_NAMETABLE = ?)")},
                {name});
            listed = !found.isEmpty();
        } catch (const fb::Error& error) {
            show(error.text());
            return false;
        }
    }
    // The refusals come in this order: already listed or empty, then the reserved main name, then
    // the confirmation. The identifier check comes only after a yes.
    if (listed || name.isEmpty()) {
        show(tr2(QStringLiteral("Such a table already exists, or is an empty name"),
                 QStringLiteral("Такая таблица уже существует или задано пустое имя")));
        return false;
    }
    if (name == mainTable()) {
        show(tr2(QStringLiteral("Table [TABLEMAIN] - reserved name"),
                 QStringLiteral("Таблица [TABLEMAIN] - зарезервировано имя")));
        return false;
    }
    const QString question =
        tr2(QStringLiteral("Create a data table with the name ["), QStringLiteral("Создать таблицу данных с именем ["))
        + name + QStringLiteral("]") + QStringLiteral(" ?");
    if (!Dialogs::instance().question(question))
        return false;
    // A name that is not a plain identifier never reaches the server, nor
    // one whose index names would not fit the server's identifiers.
    if (!schema::isCreatableMenuTableName(name)) {
        show(creationErrorText());
        return false;
    }
    return registerAndCreate(name);
}

bool MenuTables::registerAndCreate(const QString& name)
{
    Runner& runner = state_.data.RIZNE;
    // The list row, the table, its indexes and its change trigger are one
    // unit: nothing of a failed creation stays, so the name can be created
    // again. Another writer numbering LIST_MAINTABLE at the same moment
    // makes the unit run again.
    bool listed = false;
    try {
        // `listed` is reset at the start of each run because the unit may run again. In the
        // handler it tells whether listing succeeded. A failure while creating the table shows
        // creationErrorText, and a failure while listing shows the server's text.
        runWriteUnit(runner, [&] {
            listed = false;
            schema::listMenuTable(runner, name);
            listed = true;
            schema::createMenuTable(runner, name);
        });
        return true;
    } catch (const fb::Error& error) {
        show(listed ? creationErrorText() : error.text());
        return false;
    }
}

bool MenuTables::deleteActiveTable(const QString& selectorText)
{
    // The active table is checked too: after the selector's list was opened
    // and closed without a choice it shows nothing while TABLEMAIN is active.
    if (selectorText == mainTable() || state_.activeTable == mainTable()) {
        show(tr2(QStringLiteral("Is not possible to delete the table - reserved names [TABLEMAIN]"),
                 QStringLiteral("Нет возможности удалить таблицу - назва зарезервирована [TABLEMAIN]")));
        return false;
    }
    if (!Dialogs::instance().question(tr2(QStringLiteral("Delete the active table and all of its connection ?"),
                                          QStringLiteral("Удалить активную таблицу и все ее связи ?"))))
        return false;

    // A name that fails the check gets no drop statements built from it. It is unlisted through
    // the fall-back instead, and false is returned.
    const QString table = state_.activeTable;
    if (!schema::isValidMenuTableName(table)) {
        fallBackToMainTable(table);
        return false;
    }
    Runner& runner = state_.data.RIZNE;
    try {
        runner.begin();
        // All drop statements run between one begin and commit. An error skips the commit and
        // returns before the active table changes.
        for (const schema::Statement& statement : schema::dropMenuTableStatements(table))
            runner.run(statement.lines, statement.params);
        runner.commit();
    } catch (const fb::Error& error) {
        show(error.text());
        return false;
    }

    emit selectorReset();
    state_.activeTable = mainTable();
    // The view shows the whole of TABLEMAIN; the search filter is kept.
    View& view = state_.data.TABLE_MAIN;
    try {
        view.close();
        state_.data.setMainTableSql(mainTable());
        view.open();
    } catch (const fb::Error& error) {
        show(error.text());
    }
    activeTableOpened();
    return true;
}

bool MenuTables::clearActiveTable(const QString& buttonCaption)
{
    // The caption of the button that was pressed becomes the question.
    if (!Dialogs::instance().question(buttonCaption + QStringLiteral(" ?")))
        return false;
    const QString table = state_.activeTable;
    if (!schema::isValidMenuTableName(table)) {
        fallBackToMainTable(table);
        return false;
    }
    Runner& runner = state_.data.RIZNE;
    try {
        runner.begin();
        // Concatenating the name is allowed by the check above. The chunk delete binds it as a
        // value, and both deletes commit together.
        runner.run({QStringLiteral("DELETE FROM ") + table});
        runner.run({QStringLiteral("DELETE FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)")}, {table});
        runner.commit();
    } catch (const fb::Error& error) {
        show(error.text());
        return false;
    }
    showGeneralTable();
    return true;
}

void MenuTables::showGeneralTable()
{
    View& view = state_.data.TABLE_MAIN;
    // The current row's TM_X is kept so the reopened view can return to it. 0 stands for a closed
    // or empty view and skips the move.
    const int formerX = view.isOpen() && !view.isEmpty() ? view.value(QStringLiteral("TM_X")).toInt() : 0;
    state_.searchFilter.clear();
    if (!openView(state_.activeTable)) {
        fallBackToMainTable(state_.activeTable);
        return;
    }
    if (formerX > 0)
        view.moveTo(formerX);
}

}  // namespace pelmora::menu
