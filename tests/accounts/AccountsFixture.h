#pragma once
// A fresh program folder with the initial database, opened as the console
// opens it, plus a runner of its own for the tests' direct SQL.
#include "TempHome.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/Settings.h"

#include <QTest>
#include <memory>

namespace pelmora::test {

class AccountsDatabase {
public:
    AccountsDatabase()
    {
        const CreationResult created = createInitialDatabase(data, CreationFields{}, home.path());
        if (created.outcome != CreationOutcome::Created) {
            error = QStringLiteral("creation failed: ") + created.message;
            return;
        }
        settings.load(home.file(QStringLiteral("SET.INI")));
        if (const std::optional<QString> failed = data.openDatabase(settings, QStringLiteral("TABLEMAIN")))
            error = *failed;
        else
            sql = std::make_unique<Runner>(data.MAINBASE, QStringLiteral("TEST"));
    }
    ~AccountsDatabase()
    {
        sql.reset();
        data.disconnectDatabase();
    }

    bool ok() const { return error.isEmpty(); }

    // One statement in its own committed transaction.
    fb::ResultTable run(const QString& statement, const QVariantList& params = {})
    {
        return sql->runOnce(QStringList{statement}, params);
    }
    QVariant scalar(const QString& statement, const QVariantList& params = {})
    {
        const fb::ResultTable rows = run(statement, params);
        return rows.isEmpty() ? QVariant() : rows.rows.first().first();
    }
    void addClient(const QString& name, const QString& login, const QString& pass,
                   const QVariant& settingsText = QVariant(), const QVariant& ban = QVariant())
    {
        run(QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK, "
                           "TC_ZABORONADATA) VALUES (?, ?, ?, ?, ?)"),
            {name, login, pass, settingsText, ban});
    }
    void addMenuTable(const QString& name)
    {
        run(QStringLiteral("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES "
                           "((SELECT COALESCE(MAX(LM_NUMBER), 0) + 1 FROM LIST_MAINTABLE), ?)"),
            {name});
    }
    QStringList clientNames()
    {
        QStringList names;
        for (const auto& row :
             run(QStringLiteral("SELECT TC_NAMECLIENT FROM CLIENT ORDER BY TC_NAMECLIENT")).rows)
            names << row.first().toString();
        return names;
    }

    TempHome home;
    TDANI data;
    Settings settings;
    std::unique_ptr<Runner> sql;
    QString error;
};

}  // namespace pelmora::test
