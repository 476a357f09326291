// The program folder: chosen by --home, else PELMORA_HOME, else the folder
// of the executable when it holds a database or settings, else the user's
// data folder; made ready (created, written to) before a run.
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;

namespace {

void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// prepareProgramFolder() as the user `uid`/`gid`, in a child process that
// drops to that user: root writes into any folder, so a read-only folder
// refuses only an unprivileged user. The child's message comes back through
// a pipe; nullopt when the child could not become that user.
std::optional<QString> prepareAsUser(uid_t uid, gid_t gid)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        const QByteArray message = prepareProgramFolder().toUtf8();
        const bool written = ::write(channel[1], message.constData(), size_t(message.size())) == message.size();
        ::_exit(written ? 0 : 4);
    }
    ::close(channel[1]);
    QByteArray message;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return QString::fromUtf8(message);
}

}  // namespace

class TestProgramFolder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void executableFolder_data();
    void executableFolder();
    void userData_data();
    void userData();
    void programPathJoins();
    void prepareCreatesFolders_data();
    void prepareCreatesFolders();
    void prepareKeepsWhatIsThere();
    void prepareRefuses_data();
    void prepareRefuses();

private:
    QTemporaryDir scratch_;
    QTemporaryDir readOnlyFolder_;
    QByteArray savedHome_;
};

void TestProgramFolder::init()
{
    qunsetenv("PELMORA_HOME");
    // The user's data folder of this test, never the real one.
    qputenv("XDG_DATA_HOME", scratch_.filePath(QStringLiteral("xdg")).toLocal8Bit());
    savedHome_ = qgetenv("HOME");
}

void TestProgramFolder::cleanup()
{
    qunsetenv("PELMORA_HOME");
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", savedHome_);
    setProgramFolder(QString());
}

void TestProgramFolder::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("rest");

    // The test's own folder holds neither DEMO.GDB nor SET.INI.
    const QString userData = scratch_.filePath(QStringLiteral("xdg/pelmora/"));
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
    QTest::newRow("user's data folder") << QStringList() << "" << userData << QStringList();
    QTest::newRow("--home without a folder") << QStringList{"--home"} << "" << userData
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
    // Choosing creates nothing.
    QVERIFY(!QFileInfo::exists(scratch_.filePath(QStringLiteral("xdg"))));
}

// A folder beside the executable is used only when it is a portable copy.
void TestProgramFolder::executableFolder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("beside");

    QTest::newRow("database") << QStringList{"DEMO.GDB"} << "" << true;
    QTest::newRow("settings") << QStringList{"SET.INI"} << "" << true;
    QTest::newRow("both") << QStringList{"DEMO.GDB", "SET.INI"} << "" << true;
    QTest::newRow("neither") << QStringList{"Install.log", "demo.gdb"} << "" << false;
    QTest::newRow("environment wins") << QStringList{"DEMO.GDB"} << "/b" << false;
}

void TestProgramFolder::executableFolder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, environment);
    QFETCH(bool, beside);

    QTemporaryDir exe;
    for (const QString& name : files)
        touch(exe.filePath(name));
    if (!environment.isEmpty())
        qputenv("PELMORA_HOME", environment.toLocal8Bit());

    const QString expected = beside ? exe.path() + QLatin1Char('/')
                             : environment.isEmpty() ? userDataFolder()
                                                     : environment + QLatin1Char('/');
    QCOMPARE(defaultProgramFolder(exe.path()), expected);
}

void TestProgramFolder::userData_data()
{
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("folder");

    QTest::newRow("XDG_DATA_HOME") << QByteArray("/data/me") << "/data/me/pelmora/";
    QTest::newRow("unset") << QByteArray() << "/home/me/.local/share/pelmora/";
    QTest::newRow("relative is ignored") << QByteArray("data") << "/home/me/.local/share/pelmora/";
}

void TestProgramFolder::userData()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QString, folder);

    qputenv("HOME", "/home/me");
    if (xdg.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdg);
    QCOMPARE(userDataFolder(), folder);
}

void TestProgramFolder::programPathJoins()
{
    setProgramFolder(QStringLiteral("/srv/pelmora"));
    QCOMPARE(programPath(QStringLiteral("SET.INI")), QStringLiteral("/srv/pelmora/SET.INI"));
    setProgramFolder(QString());  // back to the default
    QCOMPARE(programFolder(), defaultProgramFolder(QCoreApplication::applicationDirPath()));
}

void TestProgramFolder::prepareCreatesFolders_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("user's data folder") << "xdg/pelmora";
    QTest::newRow("nested --home") << "a/b/c";
}

// A missing folder is made, private to its user, with the three subfolders.
void TestProgramFolder::prepareCreatesFolders()
{
    QFETCH(QString, relative);
    const QString folder = scratch_.filePath(relative);
    setProgramFolder(folder);

    QCOMPARE(prepareProgramFolder(), QString());
    for (const char* sub : {"report", "SIMPLE", "IMG"})
        QVERIFY2(QFileInfo(folder + QLatin1Char('/') + QLatin1String(sub)).isDir(), sub);
    QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    // Nothing else is left behind.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.sort();
    QCOMPARE(entries, (QStringList{"IMG", "SIMPLE", "report"}));
}

// An existing folder keeps its files and its permissions.
void TestProgramFolder::prepareKeepsWhatIsThere()
{
    QTemporaryDir home;
    QFile ini(home.filePath(QStringLiteral("SET.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[MAINSET]\r\nPORT=26000\r\n");
    ini.close();
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("report")));
    QVERIFY(QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7755)));
    setProgramFolder(home.path());

    QCOMPARE(prepareProgramFolder(), QString());
    QCOMPARE(QFileInfo(home.path()).permissions(), QFileDevice::Permissions(0x7755));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), QByteArray("[MAINSET]\r\nPORT=26000\r\n"));
    QVERIFY(QFileInfo(home.filePath(QStringLiteral("SIMPLE"))).isDir());
}

void TestProgramFolder::prepareRefuses_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("problem");

    const QString file = scratch_.filePath(QStringLiteral("plain-file"));
    // sysfs takes no new files, not even from root.
    QTest::newRow("not writable") << "/sys" << "cannot be written (";
    // Checked as an unprivileged user (see prepareRefuses).
    QTest::newRow("read-only folder") << readOnlyFolder_.filePath(QStringLiteral("read-only"))
                                      << "cannot be written (Permission denied)";
    QTest::newRow("a file, not a folder") << file << "cannot be created (";
    QTest::newRow("below a file") << file + "/home" << "cannot be created (";
}

// The refusal names the folder and the way to choose another, in one line.
void TestProgramFolder::prepareRefuses()
{
    QFETCH(QString, folder);
    QFETCH(QString, problem);
    touch(scratch_.filePath(QStringLiteral("plain-file")));
    // The read-only folder: readable and searchable by its owner only, in a
    // folder everyone may search, so that its owner may be an unprivileged
    // user when the test runs as root.
    QVERIFY(QFile::setPermissions(readOnlyFolder_.path(), QFileDevice::Permissions(0x7755)));
    const QString readOnly = readOnlyFolder_.filePath(QStringLiteral("read-only"));
    QDir().mkpath(readOnly);
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    qputenv("LC_ALL", "C");
    setProgramFolder(folder);

    QString message;
    if (folder == readOnly && ::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("Running as root with no user \"nobody\" to check a read-only folder as: root writes anywhere.");
        QVERIFY(::chown(QFile::encodeName(readOnly).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        const std::optional<QString> asNobody = prepareAsUser(nobody->pw_uid, nobody->pw_gid);
        QVERIFY2(asNobody, "the check could not run as the user nobody");
        message = *asNobody;
    } else {
        message = prepareProgramFolder();
    }
    QVERIFY2(message.startsWith(QStringLiteral("The program folder ") + folder + "/ " + problem),
             qPrintable(message));
    QVERIFY2(message.endsWith(QLatin1String("): choose another one with --home DIR or PELMORA_HOME=DIR")),
             qPrintable(message));
    QVERIFY(!message.contains(QLatin1Char('\n')));
    QVERIFY(QFileInfo(scratch_.filePath(QStringLiteral("plain-file"))).isFile());
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "test_programfolder.moc"
