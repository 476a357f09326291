#pragma once
// An embedded database in a temporary program folder: the folder is made
// empty and set as the program folder, the initial database is created in
// it as the creation window does (with the first SET.INI), and, unless the
// test asks for it closed, opened as the program opens it. A runner of the
// test's own serves its direct SQL. Header-only: every test program that
// uses it already links the store.
#include "TempHome.h"

#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QStringList>
#include <QVariant>
#include <memory>

namespace pelmora::test {

class TempDatabase {
public:
    // Created and left closed (for a console that opens it itself, or for
    // a test that sets things up before opening), or created and opened.
    enum class Open { Now, Later };

    explicit TempDatabase(Open open = Open::Now, const CreationFields& fields = CreationFields{})
    {
        const CreationResult created = createInitialDatabase(data, fields, home.path());
        if (created.outcome != CreationOutcome::Created) {
            error = QStringLiteral("creation failed: ") + created.message + QLatin1Char(' ') + created.detail;
            return;
        }
        data.disconnectDatabase();
        state.settings.load(home.file(QStringLiteral("SET.INI")));
        if (open == Open::Now)
            this->open();
    }
    virtual ~TempDatabase() { close(); }
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    bool ok() const { return error.isEmpty(); }

    // Opens the database as the program does, with the settings loaded
    // from the folder's SET.INI (and changed since by the test), the active
    // table in TABLE_MAIN; the program's flag goes up.
    bool open()
    {
        if (!error.isEmpty())
            return false;
        if (const std::optional<QString> failed = data.openDatabase(state.settings, state.activeTable)) {
            error = *failed;
            return false;
        }
        state.databaseOpen = true;
        runner = std::make_unique<Runner>(data.MAINBASE, QStringLiteral("TEST"));
        return true;
    }
    void close()
    {
        runner.reset();
        if (data.connected())
            data.disconnectDatabase();
        state.databaseOpen = false;
    }

    // One statement in its own committed transaction, on the test's runner.
    fb::ResultTable run(const QString& statement, const QVariantList& params = {})
    {
        return runner->runOnce(QStringList{statement}, params);
    }
    QVariant scalar(const QString& statement, const QVariantList& params = {})
    {
        const fb::ResultTable rows = run(statement, params);
        return rows.isEmpty() ? QVariant() : rows.rows.first().first();
    }
    int count(const QString& from, const QVariantList& params = {})
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + from, params).toInt();
    }
    void addClient(const QString& name, const QString& login, const QString& pass,
                   const QVariant& settingsText = QVariant(), const QVariant& ban = QVariant())
    {
        run(QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK, "
                           "TC_ZABORONADATA) VALUES (?, ?, ?, ?, ?)"),
            {name, login, pass, settingsText, ban});
    }
    bool tableExists(const QString& name)
    {
        return count(QStringLiteral("RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"), {name}) == 1;
    }

    TempHome home;
    TDANI data;
    ProgramState state{data};
    std::unique_ptr<Runner> runner;
    QString error;  // why the database could not be created or opened
};

}  // namespace pelmora::test
