// The example-file loader: the input is a "*.simple" file as it lies on
// disk, loaded into a real embedded database in a temporary program folder
// built once per process. The load may refuse the file or stop at a bad
// row; it may not crash, hang, or leave what it promises not to: a table it
// keeps is a sound, unmarked tree in the table list, and a load that keeps
// no table leaves no table, list entry or overflow text behind.
#include "FuzzDatabase.h"

#include "exchange/ExampleFile.h"
#include "menu/MenuModel.h"
#include "platform/ProfileFile.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace pelmora;

namespace {

struct World {
    QTemporaryDir dir;
    TDANI data;
    ProgramState state{data};
    QString file;

    World()
    {
        file = fuzz::openFuzzDatabase(dir, data, state) + QStringLiteral("input.simple");
    }
    ~World() { data.disconnectDatabase(); }

    qint64 scalar(const QString& statement, const QVariantList& params = {})
    {
        return data.DOD_RIZNE.runOnce({statement}, params).rows.at(0).at(0).toLongLong();
    }
    // Tables, list entries and chunks: what a load may leave.
    struct Counts {
        qint64 relations, listed, chunks;
        bool operator==(const Counts&) const = default;
    };
    Counts counts()
    {
        return {scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0")),
                scalar(QStringLiteral("SELECT COUNT(*) FROM LIST_MAINTABLE")),
                scalar(QStringLiteral("SELECT COUNT(*) FROM TABLETEXT"))};
    }
};

World* theWorld = nullptr;

void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static World world;
    theWorld = &world;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& w = *theWorld;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(w.file);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    const bool refused = exchange::checkExample(ProfileSnapshot::fromBytes(bytes)).has_value();
    const World::Counts before = w.counts();

    exchange::CopyLog log;
    QString table;
    try {
        table = exchange::createFromExample(w.data, w.file, log);
    } catch (const std::exception& e) {
        fail("the load let an exception out:", QString::fromUtf8(e.what()));
    }

    if (table.isEmpty()) {
        if (!(w.counts() == before))
            fail("a load that kept no table left something behind");
        return 0;
    }
    if (refused)
        fail("a table was made from a refused file:", table);
    if (!schema::isValidMenuTableName(table))
        fail("the kept table has no menu table name:", table);
    const QStringList violations = menu::checkTreeInvariants(w.data.DOD_RIZNE, table);
    if (!violations.isEmpty())
        fail("the kept table is no sound tree:", violations.join(QLatin1Char(';')));
    if (w.scalar(QStringLiteral("SELECT COUNT(*) FROM LIST_MAINTABLE WHERE LM_NAMETABLE = ?"), {table}) != 1)
        fail("the kept table is not listed:", table);
    if (w.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ? "
                                "AND RDB$DESCRIPTION IS NOT NULL"),
                 {table}) != 0)
        fail("the kept table still carries the mark of a load under way:", table);

    // The next input starts from the same database.
    for (const schema::Statement& statement : schema::dropMenuTableStatements(table))
        w.data.DOD_RIZNE.runOnce(statement.lines, statement.params);
    if (!(w.counts() == before))
        fail("removing the kept table did not restore the database");
    return 0;
}
