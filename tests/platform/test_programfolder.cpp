// The program folder: chosen by --home, else PELMORA_HOME, else the folder
// of the executable.
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

using namespace pelmora;

class TestProgramFolder : public QObject {
    Q_OBJECT

private slots:
    void init() { qunsetenv("PELMORA_HOME"); }
    void cleanup() { qunsetenv("PELMORA_HOME"); }
    void commandLine_data();
    void commandLine();
    void programPathJoins();
};

void TestProgramFolder::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("rest");

    const QString exe = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString cwd = QDir::currentPath() + QLatin1Char('/');
    QTest::newRow("--home DIR") << QStringList{"--home", "/srv/pelmora", "--create"} << ""
                                << "/srv/pelmora/" << QStringList{"--create"};
    QTest::newRow("--home=DIR") << QStringList{"--headless", "--home=/srv/p/"} << ""
                                << "/srv/p/" << QStringList{"--headless"};
    QTest::newRow("relative and unclean") << QStringList{"--home", "data/../home"} << ""
                                          << cwd + "home/" << QStringList();
    QTest::newRow("option wins over environment")
        << QStringList{"--home", "/a"} << "/b" << "/a/" << QStringList();
    QTest::newRow("environment") << QStringList{"--create"} << "/b" << "/b/"
                                 << QStringList{"--create"};
    QTest::newRow("folder of the executable") << QStringList() << "" << exe << QStringList();
    QTest::newRow("--home without a folder") << QStringList{"--home"} << "" << exe
                                             << QStringList();
}

void TestProgramFolder::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, folder);
    QFETCH(QStringList, rest);

    if (!environment.isEmpty())
        qputenv("PELMORA_HOME", environment.toLocal8Bit());
    QCOMPARE(initProgramFolder(arguments), rest);
    QCOMPARE(programFolder(), folder);
}

void TestProgramFolder::programPathJoins()
{
    setProgramFolder(QStringLiteral("/srv/pelmora"));
    QCOMPARE(programPath(QStringLiteral("SET.INI")), QStringLiteral("/srv/pelmora/SET.INI"));
    setProgramFolder(QString());  // back to the default
    QCOMPARE(programFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "test_programfolder.moc"
