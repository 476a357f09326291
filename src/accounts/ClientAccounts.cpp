/*
 * Maintains client accounts: rows of CLIENT are created, edited and deleted through the RIZNE
 * runner, and the TABLE_CLIENT view is refreshed after each change. It also lists menu tables and
 * saves each client's settings markup. Each public action wraps a steps method that checks the
 * input, refuses a login and password pair another client already holds, respects open sessions,
 * asks for confirmation through Dialogs and then writes. A database error that escapes the steps
 * is shown as its own text. Names are compared in stored form, with trailing spaces dropped.
 */
#include "accounts/ClientAccounts.h"

#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/Schema.h"

namespace pelmora::accounts {

namespace {

using schema::SentinelTable;

// Every outcome the user sees goes through these two: tell shows a notice, and ask gets a yes or
// no, where no ends the step without writing.
void tell(const QString& text) { Dialogs::instance().message(text); }
bool ask(const QString& text) { return Dialogs::instance().question(text); }

// A typed text as a bound value: never NULL, even when the box is empty.
QVariant textValue(const QString& text)
{
    return QVariant(text.isNull() ? QStringLiteral("") : text);
}

// An absent ban date binds as SQL NULL; a present one, even an empty one, binds as text through
// textValue.
QVariant banValue(const std::optional<QString>& ban)
{
    return ban ? textValue(*ban) : QVariant();
}

bool incomplete(const AccountInput& in)
{
    // An all-space name such as "   " is not empty here, although its stored form is, and it is
    // not reserved either.
    return in.login.isEmpty() || in.password.isEmpty() || in.name.isEmpty()
           || isReservedName(in.name);
}

}  // namespace

QString storedForm(const QString& name)
{
    // Only trailing spaces are dropped; leading spaces and other whitespace stay. "Bob  " gives
    // "Bob", " Bob" stays " Bob", and "   " gives "".
    qsizetype end = name.size();
    while (end > 0 && name.at(end - 1) == QLatin1Char(' '))
        --end;
    return name.left(end);
}

bool isReservedName(const QString& name)
{
    // The match is exact for the three listed spellings once trailing spaces are gone: "admin  "
    // is reserved, but "aDMIN" is not.
    const QString stored = storedForm(name);
    return stored == QLatin1String("ADMIN") || stored == QLatin1String("Admin")
           || stored == QLatin1String("admin");
}

bool ClientAccounts::hasSession(const QString& name)
{
    // The check opens and commits its own transaction. Any ACTIVCONNECT row carrying this exact
    // name counts as a session; the name is compared as passed, not in stored form.
    Runner& runner = data_.RIZNE;
    runner.begin();
    const bool connected = !runner.run({QStringLiteral("SELECT AC_NUMBER FROM ACTIVCONNECT"),
                                        QStringLiteral("WHERE (AC_NAMECLIENT = ?)")},
                                       {textValue(name)})
                                .isEmpty();
    runner.commit();
    return connected;
}

QString ClientAccounts::activeClientsText()
{
    return tr2(QStringLiteral("Can not delete, as there are active clients"),
               QStringLiteral("Невозможно удалить, так как есть активные клиенты"));
}

QString ClientAccounts::connectedIdentityText()
{
    return tr2(QStringLiteral("The client is connected now: its name and login cannot change until its session "
                              "ends"),
               QStringLiteral("Клиент сейчас подключен: его имя и логин нельзя изменить, пока не закончится его "
                              "сеанс"));
}

QString ClientAccounts::selectedName() const
{
    const View& list = data_.TABLE_CLIENT;
    // With no rows the result is a null QString, which textValue later binds as "".
    return list.isEmpty() ? QString() : list.text(QStringLiteral("TC_NAMECLIENT"));
}

bool ClientAccounts::pairTaken(const AccountInput& in, const std::optional<QString>& exceptName)
{
    // The typed values are compared as they are: a bound value is given a
    // type as wide as any box can hold, so a text longer than the column is
    // simply not found (the insert or update then reports it) instead of
    // failing the lookup.
    QStringList lines{QStringLiteral("SELECT * FROM CLIENT"),
                      QStringLiteral("WHERE (TC_LOGIN = CAST(? AS VARCHAR(32765))) AND "
                                     "(TC_PASS = CAST(? AS VARCHAR(32765)))")};
    QVariantList params{textValue(in.login), textValue(in.password)};
    // When editing, the client's current row is excluded, so keeping its own login and password is
    // no clash.
    if (exceptName) {
        lines.last() += QStringLiteral(" AND (TC_NAMECLIENT <> ?)");
        params << textValue(*exceptName);
    }
    Runner& runner = data_.RIZNE;
    runner.begin();
    const bool taken = !runner.run(lines, params).isEmpty();
    runner.commit();
    return taken;
}

bool ClientAccounts::insertRow(const AccountInput& in)
{
    const QStringList columns{QStringLiteral("TC_NAMECLIENT"), QStringLiteral("TC_TELEFON"),
                              QStringLiteral("TC_LOGIN"), QStringLiteral("TC_PASS"),
                              QStringLiteral("TC_ZABORONADATA")};
    // Creation stores an empty phone as NULL.
    const QVariant phone = in.phone.isEmpty() ? QVariant() : textValue(in.phone);
    try {
        // The insert has no begin or commit of its own here; createSteps removes the sentinel and
        // commits afterwards. Any database error becomes false, so the caller shows its own
        // message instead of the error text.
        schema::sentinelGuardedInsert(data_.RIZNE, SentinelTable::Client, columns,
                                      QVariantList{textValue(in.name), phone, textValue(in.login),
                                                   textValue(in.password), banValue(in.banDate)});
        return true;
    } catch (const fb::Error&) {
        return false;
    }
}

bool ClientAccounts::updateRow(const AccountInput& in, const QString& selected)
{
    // An edit writes an empty phone as an empty text.
    const QStringList lines{QStringLiteral("UPDATE CLIENT"),
                            QStringLiteral("SET TC_NAMECLIENT = ?, "),
                            QStringLiteral("    TC_TELEFON = ?, "),
                            QStringLiteral("    TC_LOGIN = ?, "),
                            QStringLiteral("    TC_PASS = ?, "),
                            QStringLiteral("    TC_ZABORONADATA = ? "),
                            QStringLiteral("WHERE (TC_NAMECLIENT = ?)")};
    Runner& runner = data_.RIZNE;
    try {
        // The transaction stays open on success and on failure, and editSteps closes it with
        // commitIfOpen. The row is matched by the name selected before the edit, which lets a
        // rename find it.
        runner.begin();
        runner.run(lines, {textValue(in.name), textValue(in.phone), textValue(in.login),
                           textValue(in.password), banValue(in.banDate), textValue(selected)});
        return true;
    } catch (const fb::Error&) {
        return false;
    }
}

bool ClientAccounts::create(const AccountInput& input)
{
    // Errors raised outside insertRow, such as by the duplicate check, the sentinel removal or the
    // commit, are caught here and shown as their own text.
    try {
        return createSteps(input);
    } catch (const fb::Error& e) {
        tell(e.text());
        return false;
    }
}

void ClientAccounts::edit(const AccountInput& input)
{
    try {
        editSteps(input);
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void ClientAccounts::remove()
{
    try {
        removeSteps();
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

bool ClientAccounts::createSteps(const AccountInput& in)
{
    // The checks run in a fixed order: duplicate pair, then completeness, then confirmation. Only
    // the first that fails gives a message, so a clashing pair is reported even when the input is
    // also incomplete.
    if (pairTaken(in, std::nullopt)) {
        tell(tr2(QStringLiteral("It is not possible to create a record: there is a client with a "
                                "specified login and password"),
                 QStringLiteral("Нет возможности создать запись : существует клиент с заданным "
                                "логином и паролем")));
        return false;
    }
    if (incomplete(in)) {
        tell(tr2(QStringLiteral("It is not possible to create a record: incomplete data, and / or "
                                "customer names booked - ADMIN"),
                 QStringLiteral("Нет возможности создать запись : неполные данные, и / или назва "
                                "клиента забронирована - ADMIN")));
        return false;
    }
    if (!ask(tr2(QStringLiteral("Create a new account ?"), QStringLiteral("Создать новую запись ?"))))
        return false;

    const bool inserted = insertRow(in);
    if (!inserted) {
        tell(tr2(QStringLiteral("It is not possible to create a record: incomplete data, and / or "
                                "big name and / or the customer already exists"),
                 QStringLiteral("Нет возможности создать запись : неполные данные, и / или большие "
                                "названия и / или клиент уже существует")));
    }

    // Closing steps, after a failed insert too.
    Runner& runner = data_.RIZNE;
    // The sentinel removal and commit run on every path past confirmation, so what the guarded
    // insert set up does not outlive this call.
    runner.run(schema::sentinelRemoval(SentinelTable::Client));
    runner.commit();
    View& list = data_.TABLE_CLIENT;
    list.refresh();
    // last() leaves the list on its final row; moveToClient then moves it onto the new client if
    // that client is found.
    list.last();
    // The additional settings are for the client just created, and for no
    // other: the list moves to it, and nothing opens when none was created.
    return inserted && moveToClient(in.name);
}

bool ClientAccounts::moveToClient(const QString& name)
{
    View& list = data_.TABLE_CLIENT;
    const QString wanted = storedForm(name);
    // The scan is linear over stored forms, and the first match wins. moveTo takes a 1-based
    // record number, hence row + 1: a match in row 0 moves to record 1.
    for (int row = 0; row < list.recordCount(); ++row) {
        if (storedForm(list.table().value(row, QStringLiteral("TC_NAMECLIENT")).toString()) == wanted) {
            list.moveTo(row + 1);
            return true;
        }
    }
    return false;
}

void ClientAccounts::editSteps(const AccountInput& in)
{
    const QString selected = selectedName();
    // Because the selected row is excluded, changing only the phone or the ban date while keeping
    // the same login and password is allowed.
    if (pairTaken(in, selected)) {
        tell(tr2(QStringLiteral("There is no way to edit a record: there is a client with a "
                                "specified login and password"),
                 QStringLiteral("Нет возможности редактировать запись : существует клиент с "
                                "заданным логином и паролем")));
        return;
    }
    // The sentinel name is refused too: a client renamed to it would be
    // removed by the next creation.
    if (data_.TABLE_CLIENT.isEmpty() || incomplete(in) || storedForm(in.name) == kSentinelName) {
        tell(tr2(QStringLiteral("It is not possible to create a record: incomplete data, and / or "
                                "customer names booked - ADMIN, and / or the table is empty"),
                 QStringLiteral("Нет возможности создать запись : неполные данные, и / или назва "
                                "клиента забронирована - ADMIN, и / или таблица пустая")));
        return;
    }
    // A client with a session open keeps what the session is tied to: its
    // name (the session's row, its messages and journal entries carry it)
    // and its login. Its phone, password and ban date may change.
    const QString selectedLogin = data_.TABLE_CLIENT.text(QStringLiteral("TC_LOGIN"));
    // The name is compared in stored form and the login exactly. Example: renaming "Bob" to "Bob
    // " with the same login is no identity change, so no session check runs.
    const bool identityChanges = storedForm(in.name) != storedForm(selected) || in.login != selectedLogin;
    if (identityChanges && hasSession(selected)) {
        tell(connectedIdentityText());
        return;
    }
    if (!ask(tr2(QStringLiteral("Edit the selected record ?"),
                 QStringLiteral("Редактировать выбранную запись ?"))))
        return;

    if (!updateRow(in, selected)) {
        tell(tr2(QStringLiteral("There is no way to edit a record: incomplete data, and / or big "
                                "name and / or the customer already exists"),
                 QStringLiteral("Нет возможности редактировать запись : неполные данные, и / или "
                                "большие названия и / или клиент уже существует")));
    }
    // commitIfOpen runs after a failed update too, closing the transaction updateRow began; the
    // list is refreshed either way.
    data_.RIZNE.commitIfOpen();
    data_.TABLE_CLIENT.refresh();
}

void ClientAccounts::removeSteps()
{
    if (data_.TABLE_CLIENT.isEmpty()) {
        tell(tr2(QStringLiteral("The table is empty"), QStringLiteral("Таблица пустая")));
        return;
    }
    const QString selected = selectedName();
    // Any open session blocks deletion outright, whereas an edit only blocks changes to the name
    // or the login.
    if (hasSession(selected)) {
        tell(activeClientsText());
        return;
    }
    Runner& runner = data_.RIZNE;
    if (!ask(tr2(QStringLiteral("Delete selected customer?"),
                 QStringLiteral("Удалить выбранного клиента ?"))))
        return;

    runner.begin();
    // The delete matches the selected name exactly as stored, so only rows under that name go.
    runner.run({QStringLiteral("DELETE FROM CLIENT"), QStringLiteral("WHERE (TC_NAMECLIENT = ?)")},
               {textValue(selected)});
    runner.commitIfOpen();
    data_.TABLE_CLIENT.refresh();
}

QStringList menuTables(TDANI& data)
{
    const fb::ResultTable rows = data.RIZNE.runOnce(
        {QStringLiteral("SELECT * FROM LIST_MAINTABLE"), QStringLiteral("ORDER BY LM_NAMETABLE")});
    QStringList names;
    for (int i = 0; i < rows.size(); ++i)
        names << rows.value(i, QStringLiteral("LM_NAMETABLE")).toString();
    return names;
}

bool saveSettings(TDANI& data, const QString& clientName, const QString& markup)
{
    // Returns false only when the list is empty or the user declines. Once the change is confirmed
    // it returns true, even if the update failed and its message was shown.
    if (data.TABLE_CLIENT.isEmpty())
        return false;
    if (!ask(tr2(QStringLiteral("Change the data settings for the selected client ?"),
                 QStringLiteral("Изменить данные настройки выбранного клиента ?"))))
        return false;
    try {
        Runner& runner = data.RIZNE;
        runner.begin();
        try {
            runner.run({QStringLiteral("UPDATE CLIENT"), QStringLiteral("SET  TC_SETDODATK = ?"),
                        QStringLiteral("WHERE (TC_NAMECLIENT = ?)")},
                       {textValue(markup), textValue(clientName)});
        } catch (const fb::Error&) {
            tell(tr2(QStringLiteral("Unable to change the customer data - perhaps a long list of "
                                    "tables"),
                     QStringLiteral("Невозможно изменить данные клиента - возможно большой список "
                                    "таблиц")));
        }
        runner.commitIfOpen();
        data.TABLE_CLIENT.refresh();
    } catch (const fb::Error& e) {
        tell(e.text());
    }
    return true;
}

}  // namespace pelmora::accounts
