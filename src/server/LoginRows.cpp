#include "server/LoginRows.h"

#include "platform/DateTimeText.h"
#include "server/CommandError.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "store/WriteUnit.h"

#include <ibase.h>

#include <QHash>
#include <QSet>

#include <algorithm>

namespace pelmora::loginrows {

namespace {

const QStringList kColumns{
    QStringLiteral("AC_NUMBER"), QStringLiteral("AC_IP"),     QStringLiteral("AC_NAMECLIENT"),
    QStringLiteral("AC_WIDTH"),  QStringLiteral("AC_HEIGHT"), QStringLiteral("AC_DATATIME"),
};

struct Owner {
    bool exists = false;
    QString server;
    QString name;
};

QVariantList rowValues(const Ask& ask, const Outcome& outcome, const Writer& writer)
{
    QVariantList values{ask.ip, outcome.name, ask.width, ask.height, ask.since};
    if (writer.running)
        values << writer.name;
    return values;
}

QStringList rowColumns(const Writer& writer)
{
    QStringList columns = kColumns;
    if (writer.running)
        columns << QStringLiteral("AC_SERVER");
    return columns;
}

void readAccount(Runner& runner, const Ask& ask, Outcome& outcome)
{
    const QString columns = QStringLiteral("SELECT TC_NAMECLIENT, TC_ZABORONADATA, TC_SETDODATK, TC_PASS FROM CLIENT");
    const fb::ResultTable rows =
        ask.byName ? runner.run({columns, QStringLiteral("WHERE (TC_NAMECLIENT = CAST(? AS VARCHAR(32765)))")},
                                {ask.login})
        : ask.passwordIs
            ? runner.run({columns, QStringLiteral("WHERE (TC_LOGIN = CAST(? AS VARCHAR(32765)))")}, {ask.login})
            : runner.run({columns, QStringLiteral("WHERE (TC_LOGIN = CAST(? AS VARCHAR(32765))) AND "
                                                  "(TC_PASS = CAST(? AS VARCHAR(32765)))")},
                         {ask.login, ask.pass});
    outcome = Outcome{};
    if (rows.size() != 1)
        return;
    if (ask.passwordIs && !ask.passwordIs(rows.rows[0][3].toString()))
        return;
    outcome.kind = Outcome::Recorded;
    outcome.name = rows.rows[0][0].toString();
    outcome.ban = rows.rows[0][1].toString();
    outcome.settings = rows.rows[0][2].toString();
    outcome.password = rows.rows[0][3].toString();
}

// A text as the database compares it: trailing spaces do not count.
QString compared(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

// The accounts of many logins at once: one statement for up to kChunk
// logins (a login is at most as long as its column), the password and the
// one-account rule checked here as the single query checks them.
constexpr int kChunk = 100;

void readAccounts(Runner& runner, const QVector<Ask>& asks, QVector<Outcome>& outcomes)
{
    QVector<int> byLogin;
    for (int i = 0; i < asks.size(); ++i) {
        if (asks[i].byName || asks[i].passwordIs)
            readAccount(runner, asks[i], outcomes[i]);
        else
            byLogin << i;
    }
    for (qsizetype from = 0; from < byLogin.size(); from += kChunk) {
        QStringList logins;
        for (qsizetype k = from; k < std::min(from + kChunk, byLogin.size()); ++k) {
            const QString login = compared(asks[byLogin[k]].login);
            if (!logins.contains(login))
                logins << login;
        }
        QStringList marks;
        QVariantList params;
        for (const QString& login : logins) {
            marks << QStringLiteral("?");
            params << login;
        }
        const fb::ResultTable rows = runner.run(
            {QStringLiteral("SELECT TC_NAMECLIENT, TC_ZABORONADATA, TC_SETDODATK, TC_LOGIN, TC_PASS FROM CLIENT"),
             QStringLiteral("WHERE TC_LOGIN IN (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")")},
            params);
        for (qsizetype k = from; k < std::min(from + kChunk, byLogin.size()); ++k) {
            const Ask& ask = asks[byLogin[k]];
            Outcome& outcome = outcomes[byLogin[k]];
            outcome = Outcome{};
            int matches = 0;
            for (const QVector<QVariant>& row : rows.rows) {
                if (compared(row[3].toString()) != compared(ask.login) ||
                    compared(row[4].toString()) != compared(ask.pass))
                    continue;
                if (++matches > 1)
                    break;
                outcome.name = row[0].toString();
                outcome.ban = row[1].toString();
                outcome.settings = row[2].toString();
                outcome.password = row[4].toString();
            }
            if (matches == 1) {
                outcome.kind = Outcome::Recorded;
            } else {
                outcome = Outcome{};
            }
        }
    }
}

// Above this many logins in a batch the rows of every address are read
// with one statement.
constexpr int kOwnersAtOnce = 8;

Owner ownerOf(Runner& runner, const QString& ip, const Writer& writer)
{
    const fb::ResultTable rows =
        writer.running
            ? runner.run({QStringLiteral("SELECT AC_SERVER, AC_NAMECLIENT FROM ACTIVCONNECT WHERE (AC_IP = ?)")}, {ip})
            : runner.run({QStringLiteral("SELECT '', AC_NAMECLIENT FROM ACTIVCONNECT WHERE (AC_IP = ?)")}, {ip});
    if (rows.isEmpty())
        return {};
    return {true, rows.rows[0][0].toString(), rows.rows[0][1].toString()};
}

bool holdsLease(Runner& runner, const Writer& writer)
{
    if (writer.overran)
        return false;
    return !runner
                .run({QStringLiteral("SELECT 1 FROM SERVERBEAT WHERE (SB_NAME = ?) AND (SB_TOKEN = ?)")},
                     {writer.name, writer.token})
                .isEmpty();
}

// The body of one write unit for `asks`: outcomes for each, and the rows
// another server holds (to take over, each in a unit of its own).
void recordUnit(Runner& runner, const Writer& writer, const QVector<Ask>& asks, QVector<Outcome>& outcomes,
                QVector<int>& takeOvers)
{
    outcomes = QVector<Outcome>(asks.size());
    takeOvers.clear();
    readAccounts(runner, asks, outcomes);
    // An account whose ban date cannot be read cannot log in: its login
    // fails as a whole, with no row written for it.
    for (Outcome& outcome : outcomes) {
        if (outcome.kind == Outcome::Recorded && !outcome.ban.isEmpty() && !datetime::parseDateTime(outcome.ban) &&
            !datetime::parseDate(outcome.ban)) {
            outcome.kind = Outcome::Failed;
            outcome.failure = std::make_exception_ptr(
                CommandError(QLatin1Char('\'') + outcome.ban + QStringLiteral("' is not a valid date and time")));
        }
    }
    if (writer.running && !holdsLease(runner, writer)) {
        // Held up beyond the lease: the address may be another server's
        // by now; nothing is written.
        for (Outcome& outcome : outcomes) {
            if (outcome.kind == Outcome::Recorded)
                outcome.kind = Outcome::Fenced;
        }
        return;
    }
    QHash<QString, Owner> owners;
    const bool allOwners = asks.size() > kOwnersAtOnce;
    if (allOwners) {
        const fb::ResultTable all = runner.run(
            {writer.running ? QStringLiteral("SELECT AC_IP, AC_SERVER, AC_NAMECLIENT FROM ACTIVCONNECT")
                            : QStringLiteral("SELECT AC_IP, '', AC_NAMECLIENT FROM ACTIVCONNECT")});
        for (const QVector<QVariant>& row : all.rows)
            owners.insert(row[0].toString(), Owner{true, row[1].toString(), row[2].toString()});
    }
    QVector<QVariantList> rows;
    QSet<QString> written;
    for (int i = 0; i < asks.size(); ++i) {
        if (outcomes[i].kind != Outcome::Recorded || written.contains(asks[i].ip))
            continue;  // no account, or the address's row comes first in this batch
        const Owner owner = allOwners ? owners.value(asks[i].ip) : ownerOf(runner, asks[i].ip, writer);
        if (owner.exists && (!writer.running || owner.server == writer.name))
            continue;  // a second login on the same connection keeps its row
        if (owner.exists) {
            outcomes[i].kind = Outcome::TakenOver;
            outcomes[i].owner = owner.server;
            outcomes[i].ownerClient = owner.name;
            takeOvers << i;
            continue;
        }
        written.insert(asks[i].ip);
        rows << rowValues(asks[i], outcomes[i], writer);
    }
    if (rows.isEmpty())
        return;
    const schema::SentinelTable table = schema::SentinelTable::ActivConnect;
    const QStringList insert = schema::realRowInsert(table, rowColumns(writer));
    runner.run(schema::sentinelRemoval(table));
    runner.run(schema::sentinelInsert(table));
    for (const QVariantList& row : rows)
        runner.run(insert, row);
    runner.run(schema::sentinelRemoval(table));
}

// Takes the address's row from the server that held it: that server's
// client gets its last exit and that server is told to close its session.
void takeOver(Runner& runner, const Writer& writer, const Ask& ask, Outcome& outcome)
{
    const QStringList columns = rowColumns(writer);
    const QVariantList values = rowValues(ask, outcome, writer);
    // Every column but AC_NUMBER (the row keeps its number) and AC_IP.
    QStringList assignments;
    QVariantList params;
    for (int i = 2; i < columns.size(); ++i) {
        assignments << columns[i] + QStringLiteral(" = ?");
        params << values[i - 1];
    }
    params << ask.ip << outcome.owner;
    runWriteUnit(runner, [&] {
        runner.run({QStringLiteral("UPDATE CLIENT SET TC_OLDVHID = ?"), QStringLiteral("WHERE (TC_NAMECLIENT = ?)")},
                   {writer.moment, outcome.ownerClient});
        runner.run({QStringLiteral("UPDATE ACTIVCONNECT SET ") + assignments.join(QStringLiteral(", ")),
                    QStringLiteral("WHERE (AC_IP = ?) AND (COALESCE(AC_SERVER, '') = ?)")},
                   params);
        if (!outcome.owner.isEmpty())
            runner.run({QStringLiteral("INSERT INTO SERVERCOMMAND (SC_SERVER, SC_COMMAND, SC_VALUE, SC_FROM)"),
                        QStringLiteral("VALUES (?, ?, ?, ?)")},
                       {outcome.owner, QStringLiteral("TAKEOVER"), ask.ip.left(Settings::kMaxServerName),
                        writer.name});
    });
}

void takeOvers(Runner& runner, const Writer& writer, const QVector<Ask>& asks, QVector<Outcome>& outcomes,
               const QVector<int>& which)
{
    for (int i : which) {
        try {
            takeOver(runner, writer, asks[i], outcomes[i]);
        } catch (...) {
            outcomes[i].kind = Outcome::Failed;
            outcomes[i].failure = std::current_exception();
        }
    }
}

bool isKeyTaken(const fb::Error& error)
{
    return error.code() == isc_unique_key_violation || error.code() == isc_no_dup;
}

// One login on its own: a row another server wrote for the address
// between the look and the insert is looked at once more.
Outcome recordOne(Runner& runner, const Writer& writer, const Ask& ask)
{
    const QVector<Ask> one{ask};
    QVector<Outcome> outcomes;
    QVector<int> which;
    for (int round = 0;; ++round) {
        try {
            runWriteUnit(runner, [&] { recordUnit(runner, writer, one, outcomes, which); });
            takeOvers(runner, writer, one, outcomes, which);
            return outcomes.first();
        } catch (const fb::Error& error) {
            // The address has its row already (written since the look):
            // it is kept, as a second login on the connection keeps it.
            if (isKeyTaken(error) && !outcomes.isEmpty() && outcomes.first().kind == Outcome::Recorded) {
                if (round == 0 && writer.running)
                    continue;
                return outcomes.first();
            }
            Outcome failed;
            failed.kind = Outcome::Failed;
            failed.failure = std::current_exception();
            return failed;
        } catch (...) {
            Outcome failed;
            failed.kind = Outcome::Failed;
            failed.failure = std::current_exception();
            return failed;
        }
    }
}

}  // namespace

QVector<Outcome> record(Runner& runner, const Writer& writer, const QVector<Ask>& asks)
{
    if (asks.isEmpty())
        return {};
    if (asks.size() > 1) {
        QVector<Outcome> outcomes;
        QVector<int> which;
        try {
            runWriteUnit(runner, [&] { recordUnit(runner, writer, asks, outcomes, which); });
            takeOvers(runner, writer, asks, outcomes, which);
            return outcomes;
        } catch (const fb::Error&) {
            // Not a concurrent writer (the unit ran those again): one row
            // that cannot be written must not lose the others.
        }
    }
    QVector<Outcome> outcomes;
    outcomes.reserve(asks.size());
    for (const Ask& ask : asks)
        outcomes << recordOne(runner, writer, ask);
    return outcomes;
}

}  // namespace pelmora::loginrows
