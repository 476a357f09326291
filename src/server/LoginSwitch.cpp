/*
 * Keeps the client-login switch in the single row of CLIENTACCESS whose CA_KEY is 1. prepare
 * creates the table, and the row holding 1, where either is absent; isOpen reads the row; toggle
 * flips it and reads back the new value. toggle calls prepare first, so its update always finds
 * the row.
 */
#include "server/LoginSwitch.h"

#include "store/DataModule.h"
#include "store/WriteUnit.h"

#include <optional>

namespace pelmora::loginswitch {

namespace {

bool tableExists(Runner& runner)
{
    // Looks the table up in the system catalogue by its upper-case relation name; any returned row
    // means the table exists.
    return !runner.select({QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE (RDB$RELATION_NAME = 'CLIENTACCESS')")})
                .isEmpty();
}

// The row's value, or nothing when the row is missing.
std::optional<bool> stored(Runner& runner)
{
    const fb::ResultTable rows = runner.select({QStringLiteral("SELECT CA_OPEN FROM CLIENTACCESS WHERE (CA_KEY = 1)")});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.rows.first().first().toLongLong() != 0;
}

}  // namespace

void prepare(Runner& runner)
{
    if (!tableExists(runner)) {
        try {
            runner.runOnce({QStringLiteral("CREATE TABLE CLIENTACCESS"),
                            QStringLiteral("(CA_KEY  INTEGER NOT NULL PRIMARY KEY, "),
                            QStringLiteral(" CA_OPEN  SMALLINT NOT NULL) ")});
        } catch (const fb::Error&) {
            // Another server starting at the same moment may have made it.
            if (runner.inTransaction())
                runner.rollback();
            // The failed create is an error only if, after the rollback, the table is still
            // absent.
            if (!tableExists(runner))
                throw;
        }
    }
    // An existing row, whether it holds 0 or 1, engages the optional, so the administrator's last
    // choice is never overwritten by the default.
    if (stored(runner))
        return;
    try {
        runner.runOnce({QStringLiteral("INSERT INTO CLIENTACCESS (CA_KEY, CA_OPEN) VALUES (1, 1)")});
    } catch (const fb::Error&) {
        if (runner.inTransaction())
            runner.rollback();
        if (!stored(runner))
            throw;
    }
}

bool isOpen(Runner& runner)
{
    // A missing row reads as open, the same value prepare would insert.
    return stored(runner).value_or(true);
}

bool toggle(Runner& runner)
{
    prepare(runner);
    return runWriteUnit(runner, [&] {
        // 1 - CA_OPEN turns 0 into 1 and 1 into 0, and the select in the same write unit reads
        // back the value this update wrote.
        runner.run({QStringLiteral("UPDATE CLIENTACCESS SET CA_OPEN = 1 - CA_OPEN WHERE (CA_KEY = 1)")});
        return runner.run({QStringLiteral("SELECT CA_OPEN FROM CLIENTACCESS WHERE (CA_KEY = 1)")})
                   .rows.first()
                   .first()
                   .toLongLong() != 0;
    });
}

}  // namespace pelmora::loginswitch
