#pragma once
// A fresh program folder with the initial database, opened as the console
// opens it, plus a runner of its own for the tests' direct SQL (the shared
// TempDatabase), and helpers for accounts and their tables.
#include "TempDatabase.h"
#include "store/Settings.h"

#include <QTest>
#include <memory>

namespace pelmora::test {

class AccountsDatabase : public TempDatabase {
public:
    AccountsDatabase() = default;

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

    Settings& settings = state.settings;
    std::unique_ptr<Runner>& sql = runner;
};

}  // namespace pelmora::test
