// The command line: the table-driven parser and its one usage text, the
// real program answering --help, --version and mistakes without a display,
// the console refusing to start without one, and the start-up guard.
#include "console/CommandLine.h"
#include "console/ui/ConsoleMain.h"
#include "store/Firebird.h"

#include "ScriptedDialogs.h"
#include "TestPaths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace pelmora;
using namespace pelmora::cli;

namespace {

// --create takes no arguments, --export-table takes two and --home takes one. The trailing false
// makes --home combinable with a verb, as the parse rows show: "--home /x --create" gives the verb
// --create with home "/x". The usage test expects --help and --version to be listed as well.
CommandLine sampleLine()
{
    return CommandLine(QStringLiteral("pelmora"), QStringLiteral("the operator console"),
                       {{QStringLiteral("--create"), {}, QStringLiteral("initial creation")},
                        {QStringLiteral("--export-table"), {QStringLiteral("TABLE"), QStringLiteral("FILE")},
                         QStringLiteral("export a table")},
                        {QStringLiteral("--home"), {QStringLiteral("DIR")}, QStringLiteral("the program folder"),
                         false}});
}

// The real program, with no display of any kind in its environment.
struct Run {
    // Stays -1, with empty output, when the program times out or does not exit normally.
    int exitCode = -1;
    QString out;
    QString err;
};

// Removes every display variable the environment may carry. A non-empty display is put back as
// DISPLAY only. PELMORA_BINARY_DIR is a build-time string joined with "/pelmora".
Run runProgram(const QStringList& arguments, const QString& display = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), arguments);
    Run run;
    // Waits up to 60 s. On a timeout or a crash the default Run is returned.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void usageListsEveryOption();
    void programAnswersWithoutDisplay_data();
    void programAnswersWithoutDisplay();
    void consoleNeedsADisplay_data();
    void consoleNeedsADisplay();
    void startFailureShowsTheMessage_data();
    void startFailureShowsTheMessage();
    void startWithoutFailureShowsNothing();
};

// An empty error means the row must parse, and a non-empty one must match the message exactly.
// "--home=/x y" keeps the whole text after '='. Arguments are taken by position even when they
// look like options. --help wins over an unknown option.
void CommandLineTest::parses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("home");      // the --home argument
    QTest::addColumn<QStringList>("table"); // the --export-table arguments
    QTest::addColumn<QString>("error");     // empty: parsed
    QTest::newRow("nothing: the console") << QStringList{} << "" << "" << QStringList{} << "";
    QTest::newRow("home only") << QStringList{"--home", "/x"} << "" << "/x" << QStringList{} << "";
    QTest::newRow("home with =") << QStringList{"--home=/x y"} << "" << "/x y" << QStringList{} << "";
    QTest::newRow("verb and home") << QStringList{"--home", "/x", "--create"} << "--create" << "/x"
                                   << QStringList{} << "";
    QTest::newRow("two arguments") << QStringList{"--export-table", "PRICES", "out.xls"} << "--export-table" << ""
                                   << QStringList{"PRICES", "out.xls"} << "";
    QTest::newRow("argument that looks like an option")
        << QStringList{"--export-table", "--create", "f"} << "--export-table" << "" << QStringList{"--create", "f"}
        << "";
    QTest::newRow("help wins") << QStringList{"--bogus", "--help"} << "--help" << "" << QStringList{} << "";
    QTest::newRow("version") << QStringList{"--version"} << "--version" << "" << QStringList{} << "";
    QTest::newRow("unknown") << QStringList{"--bogus"} << "" << "" << QStringList{} << "unknown option '--bogus'";
    QTest::newRow("single dash") << QStringList{"-x"} << "" << "" << QStringList{} << "unknown option '-x'";
    QTest::newRow("stray") << QStringList{"file"} << "" << "" << QStringList{} << "unexpected argument 'file'";
    QTest::newRow("missing argument") << QStringList{"--home"} << "" << "" << QStringList{}
                                      << "option '--home' needs DIR";
    QTest::newRow("missing second argument") << QStringList{"--export-table", "T"} << "" << "" << QStringList{}
                                             << "option '--export-table' needs FILE";
    QTest::newRow("two verbs") << QStringList{"--create", "--export-table", "T", "F"} << "" << "" << QStringList{}
                               << "'--create' and '--export-table' cannot be given together";
    QTest::newRow("twice") << QStringList{"--home", "a", "--home", "b"} << "" << "" << QStringList{}
                           << "option '--home' given twice";
    QTest::newRow("= on a verb without arguments") << QStringList{"--create=1"} << "" << "" << QStringList{}
                                                   << "option '--create' takes no value after '='";
}

void CommandLineTest::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, verb);
    QFETCH(QString, home);
    QFETCH(QStringList, table);
    QFETCH(QString, error);
    QString message;
    // On failure the optional is empty and message holds the reason.
    const std::optional<Invocation> invocation = sampleLine().parse(arguments, &message);
    if (!error.isEmpty()) {
        QVERIFY(!invocation);
        QCOMPARE(message, error);
        return;
    }
    QVERIFY2(invocation, qPrintable(message));
    QCOMPARE(invocation->verb, verb);
    // The rows expect an empty string for an option that was not given, and an empty list from
    // arguments().
    QCOMPARE(invocation->argument(QStringLiteral("--home")), home);
    QCOMPARE(invocation->arguments(QStringLiteral("--export-table")), table);
}

// Each row starts with a newline and two spaces and ends with a space. Counting exactly one of
// each catches both a missing row and a repeated one. The "(no verb)" row stands for the plain
// console.
void CommandLineTest::usageListsEveryOption()
{
    const QString usage = sampleLine().usage();
    QVERIFY(usage.startsWith(QStringLiteral("Usage: pelmora [VERB] [--home DIR]\n")));
    // One row per option, each once.
    for (const char* row : {"\n  (no verb) ", "\n  --create ", "\n  --export-table TABLE FILE ", "\n  --home DIR ",
                            "\n  --help ", "\n  --version "})
        QCOMPARE(usage.count(QString::fromLatin1(row)), 1);
    for (const char* help : {"the operator console", "initial creation", "export a table", "the program folder"})
        QCOMPARE(usage.count(QString::fromLatin1(help)), 1);
    QVERIFY(usage.endsWith(QLatin1Char('\n')));
}

// Help and version go to stdout with exit code 0. Mistakes go to stderr with exit code 2, as
// "pelmora: ", the reason, a blank line and then the usage. --help also wins over the real
// --headless verb.
void CommandLineTest::programAnswersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of stdout
    QTest::addColumn<QString>("err");  // the start of stderr
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: pelmora " << "";
    QTest::newRow("help with a verb") << QStringList{"--headless", "--help"} << 0 << "Usage: pelmora " << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "pelmora 0." << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "pelmora: unknown option '--bogus'\n\nUsage: pelmora ";
    QTest::newRow("missing argument") << QStringList{"--create", "--home"} << 2 << ""
                                      << "pelmora: option '--home' needs DIR\n\nUsage: pelmora ";
}

void CommandLineTest::programAnswersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = runProgram(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // An empty expected start means the stream must be empty, not merely start with nothing.
    QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.startsWith(out), qPrintable(run.out));
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), qPrintable(run.err));
    // Every verb is in the usage text.
    const QString usage = run.out + run.err;
    // The version row prints no usage, so the verb check is skipped for it.
    if (!usage.contains(QStringLiteral("Usage:")))
        return;
    for (const char* verb : {"--create", "--headless", "--home DIR", "--help", "--version"})
        QVERIFY2(usage.contains(QString::fromLatin1(verb)), verb);
}

void CommandLineTest::consoleNeedsADisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("none named") << QString();
    // ":987" names a display the test expects not to exist.
    QTest::newRow("named but not there") << QStringLiteral(":987");
}

// A fresh folder is passed as --home. The console must exit with 1, print nothing to stdout and
// write exactly one line to stderr that names the --headless alternative.
void CommandLineTest::consoleNeedsADisplay()
{
    QFETCH(QString, display);
    QTemporaryDir home;
    const Run run = runProgram({QStringLiteral("--home"), home.path()}, display);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("pelmora: ") + noDisplayMessage()), qPrintable(run.err));
    QVERIFY(run.err.contains(QStringLiteral("--headless")));
}

void CommandLineTest::startFailureShowsTheMessage_data()
{
    QTest::addColumn<int>("kind");
    // 0 throws fb::Error, 1 a std::runtime_error, and 2 a plain int that has no exception type.
    QTest::newRow("database error") << 0;
    QTest::newRow("standard exception") << 1;
    QTest::newRow("anything else") << 2;
}

// Whatever is thrown, guardedStart is expected to return 1 and show the same single start-up
// failure message.
void CommandLineTest::startFailureShowsTheMessage()
{
    QFETCH(int, kind);
    test::ScriptedDialogs dialogs;
    const int code = guardedStart([kind]() -> int {
        if (kind == 0)
            throw fb::Error(QStringLiteral("I/O error during \"open\" operation"));
        if (kind == 1)
            throw std::runtime_error("cannot create the windows");
        throw 42;
    });
    QCOMPARE(code, 1);
    QCOMPARE(dialogs.messages, QStringList{startupFailureMessage()});
    QVERIFY(startupFailureMessage().startsWith(QStringLiteral("Unable to start program. Possible errors :\r")));
}

// Without an exception the function's own result, here 7, comes back unchanged and no dialog is
// shown.
void CommandLineTest::startWithoutFailureShowsNothing()
{
    test::ScriptedDialogs dialogs;
    QCOMPARE(guardedStart([] { return 7; }), 7);
    QVERIFY(dialogs.messages.isEmpty());
}

QTEST_MAIN(CommandLineTest)
#include "test_command_line.moc"
