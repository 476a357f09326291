// The work report: the dated file written when the main window closes, and
// the report window showing a copy of the lines it was given.
#include "store/ProgramState.h"
#include "store/WorkReport.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "store/DataModule.h"

#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace pelmora;

class WorkReportTest : public QObject {
    Q_OBJECT

private slots:
    void datedFileName();
    void noEventsNoFile();
    void closingWritesTheDatedFile();
    void missingReportFolderIsMade();
    void unwritableReportFolderNeverBlocksClosing();
    void longRunKeepsATailAndLosesNothing();
    void longLinesAreBoundedInCharacters();
    void phoneTextIsCutAndStaysOneLine_data();
    void phoneTextIsCutAndStaysOneLine();
    void unwritableReportFolderBoundsMemory();
    void refusedCloseWritesNothing();
    void reportWindowShowsACopy();
    void copyLogReplacesTheList();
    void saveAndOpen();

private:
    struct Console {
        test::TempHome home;
        test::ScriptedDialogs dialogs;
        test::RecordingShell shell;
        TDANI data;
        ProgramState state{data};
        TForm1 form{state};
        TForm9 report{&form};
        Console()
        {
            form.setSecondaryWindows(nullptr, &report);
            form.show();
        }
        QStringList reportFiles() const
        {
            return QDir(home.file(QStringLiteral("report"))).entryList(QDir::Files);
        }
        void showReport()
        {
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("SpeedButton1")),
                              Qt::LeftButton);
        }
    };
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

void WorkReportTest::datedFileName()
{
    // A fixed moment with a two-digit hour past noon and zero-padded minute and second, so a
    // 12-hour clock or unpadded fields would fail the time check at the end.
    const QDateTime moment(QDate(2011, 12, 8), QTime(14, 5, 33));
    const QString name = WorkReport::datedFileName(moment);
    // The name holds two captured groups, date then time, each made only of digits and
    // underscores, with four underscores between them.
    const QRegularExpression shape(
        QStringLiteral("^Date_([0-9_]+)____Time_([0-9_]+)_report\\.rtf$"));
    const QRegularExpressionMatch match = shape.match(name);
    QVERIFY2(match.hasMatch(), qPrintable(name));

    // Each character of the system's date and time texts stays when it is a
    // digit and becomes "_" otherwise (month names and AM/PM markers too).
    const auto check = [](const QString& written, const QString& system) {
        // Lengths must match: each character is replaced, never dropped, so a system date such as
        // 08.12.2011 would become 08_12_2011.
        QCOMPARE(written.size(), system.size());
        for (qsizetype i = 0; i < system.size(); ++i) {
            const bool digit = system[i] >= u'0' && system[i] <= u'9';
            QCOMPARE(written[i], digit ? system[i] : QChar(u'_'));
        }
    };
    check(match.captured(1), datetime::dateText(moment.date()));
    check(match.captured(2), datetime::timeText(moment.time()));
    // Whatever field order the locale uses, the year must stand as a whole group between
    // separators, and the time must begin in 24-hour form with zero-padded fields.
    QVERIFY(match.captured(1).split(u'_').contains(QStringLiteral("2011")));
    QVERIFY(match.captured(2).startsWith(QStringLiteral("14_05_33")));
}

void WorkReportTest::noEventsNoFile()
{
    Console c;
    // The folder exists beforehand, so an empty list after closing shows that no file was written,
    // not that the folder was missing.
    QVERIFY(QDir(c.home.path()).mkdir(QStringLiteral("report")));
    c.form.close();
    QVERIFY(!c.form.isVisible());
    // With no line appended, closing still succeeds but leaves the folder empty.
    QVERIFY(c.reportFiles().isEmpty());
}

void WorkReportTest::closingWritesTheDatedFile()
{
    Console c;
    QVERIFY(QDir(c.home.path()).mkdir(QStringLiteral("report")));
    c.state.report.append(QStringLiteral(" Сервер запущен"));
    c.state.report.appendPlain(QString(79, QLatin1Char('*')));
    // lines() is taken before closing: it is exactly what the dated file must hold, whether a line
    // came through append or appendPlain.
    const QStringList lines = c.state.report.lines();

    c.form.close();
    const QStringList files = c.reportFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().startsWith(QStringLiteral("Date_")));
    QVERIFY(files.first().endsWith(QStringLiteral("_report.rtf")));
    // The file is the Windows-1251 encoding of every line followed by CRLF, the last one included;
    // two lines give line1 CRLF line2 CRLF.
    QCOMPARE(readAll(c.home.file(QStringLiteral("report/")) + files.first()),
             cp1251::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

void WorkReportTest::missingReportFolderIsMade()
{
    // No mkdir here: closing must create the report folder itself, and must do so without showing
    // any dialog.
    Console c;
    c.state.report.append(QStringLiteral(" event"));
    c.form.close();
    QVERIFY(!c.form.isVisible());
    QCOMPARE(c.reportFiles().size(), 1);
    QVERIFY(c.dialogs.messages.isEmpty());
}

void WorkReportTest::unwritableReportFolderNeverBlocksClosing()
{
    Console c;
    // A file where the folder should be: nothing can be written there.
    QFile blocker(c.home.file(QStringLiteral("report")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    c.state.report.append(QStringLiteral(" event"));
    // Closing must still hide the form and show no message, although the file cannot be saved.
    c.form.close();
    QVERIFY(!c.form.isVisible());
    QVERIFY(c.dialogs.messages.isEmpty());
}

void WorkReportTest::longRunKeepsATailAndLosesNothing()
{
    test::TempHome home;
    // Held through a unique_ptr so the report can be destroyed partway through, to check that its
    // file outlives it.
    auto owned = std::make_unique<WorkReport>();
    WorkReport& report = *owned;
    // With 100 kept lines, the checks below let memory grow up to 200 before it is trimmed; the
    // trimmed lines still reach the dated file through a spill file under report/.
    report.setKeptLines(100);
    QStringList all;
    for (int i = 0; i < 1000; ++i) {
        const QString line = QStringLiteral("line %1 строка").arg(i);
        all << line;
        report.appendPlain(line);
    }
    // Memory holds the newest lines only, the window and the administrator
    // see those.
    QVERIFY2(report.lines().size() <= 200, qPrintable(QString::number(report.lines().size())));
    QVERIFY(report.lines().size() >= 100);
    QCOMPARE(report.lines().last(), all.last());
    // count() counts every appended line, 1000 here, not only the lines still held in memory.
    QCOMPARE(report.count(), 1000);
    QVERIFY(report.spillPath().startsWith(home.file(QStringLiteral("report/"))));

    // The dated file has every line, in order.
    const QDateTime moment(QDate(2030, 1, 2), QTime(3, 4, 5));
    // saveDated returns true on success, and the file must hold all 1000 lines, those trimmed from
    // memory included.
    QVERIFY(report.saveDated(moment));
    QCOMPARE(readAll(home.file(QStringLiteral("report/")) + WorkReport::datedFileName(moment)),
             cp1251::encode(all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    // The spill became the dated file: only that one is left, and it
    // stays when the report is gone.
    QCOMPARE(report.spillPath(), QString());
    // QDir::Hidden is included so that a hidden spill file left behind would also be counted.
    QCOMPARE(QDir(home.file(QStringLiteral("report"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
    owned.reset();
    QCOMPARE(QDir(home.file(QStringLiteral("report"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Comparing the size after destruction catches a report that truncates or rewrites the file as
    // it goes.
    QCOMPARE(readAll(home.file(QStringLiteral("report/")) + WorkReport::datedFileName(moment)).size(),
             cp1251::encode(all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).size());
}

// Few lines of many characters spill as many short lines do; a line beyond
// the longest kept is cut and marked.
void WorkReportTest::longLinesAreBoundedInCharacters()
{
    test::TempHome home;
    WorkReport report;
    // Bound by characters instead of lines: each line below has 1000 characters (the number padded
    // to three, a blank, 996 letters), so 200 lines make 200000.
    report.setKeptCharacters(10000);
    QStringList all;
    for (int i = 0; i < 200; ++i) {
        const QString line = QStringLiteral("%1 ").arg(i, 3) + QString(996, QChar(u'ж'));
        all << line;
        report.appendPlain(line);
    }
    // As with lines, memory may hold up to twice the kept amount: 20000 characters, which is 20 of
    // these lines.
    QVERIFY2(report.characters() <= 20000, qPrintable(QString::number(report.characters())));
    QVERIFY(report.lines().size() <= 20);
    QCOMPARE(report.lines().last(), all.last());
    QCOMPARE(report.count(), 200);

    // Three times the longest kept line: the cut keeps kMaxLineLength characters, then adds an
    // ellipsis and the full original length, so the expected 6000 makes kMaxLineLength 2000.
    const QString huge(3 * WorkReport::kMaxLineLength, QLatin1Char('x'));
    report.appendPlain(huge);
    QCOMPARE(report.lines().last(), huge.left(WorkReport::kMaxLineLength) + QStringLiteral("\u2026 [cut: 6000 characters]"));
    // The dated file must hold the cut form, not the original line.
    all << report.lines().last();

    const QDateTime moment(QDate(2030, 1, 2), QTime(3, 4, 5));
    QVERIFY(report.saveDated(moment));
    QCOMPARE(readAll(home.file(QStringLiteral("report/")) + WorkReport::datedFileName(moment)),
             cp1251::encode(all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

void WorkReportTest::phoneTextIsCutAndStaysOneLine_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");
    // Phone text is cut to 100 characters; the note gives the length of the whole text sent, not
    // of the part removed: 101 gives 101, and 45000 gives 45000.
    QTest::newRow("an address") << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("100 characters") << QString(100, 'n') << QString(100, 'n');
    QTest::newRow("101 characters") << QString(101, 'n') << QString(100, 'n') + QStringLiteral("\u2026 [cut: 101 characters]");
    QTest::newRow("45000 characters")
        << QString(45000, QChar(u'щ')) << QString(100, QChar(u'щ')) + QStringLiteral("\u2026 [cut: 45000 characters]");
    // CR and LF each become a blank, so text from a phone cannot begin a new report line that
    // looks like a real stamped one.
    QTest::newRow("a forged line")
        << "1]\r\n[13.12.2026 10:00:00] 127.0.0.9 Mobile Administrator connect to the server"
        << "1]  [13.12.2026 10:00:00] 127.0.0.9 Mobile Administrator connect to the server";
}

void WorkReportTest::phoneTextIsCutAndStaysOneLine()
{
    QFETCH(QString, sent);
    QFETCH(QString, shown);
    QCOMPARE(WorkReport::phoneText(sent), shown);
}

// A report folder that cannot be written: memory keeps the bounds all the
// same, the oldest lines go, and one line says so.
void WorkReportTest::unwritableReportFolderBoundsMemory()
{
    test::TempHome home;
    QFile blocker(home.file(QStringLiteral("report")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WorkReport report;
    report.setKeptLines(10);
    // The folder is a file, so nothing can spill and trimming must drop the oldest lines outright;
    // the spy records every appended line, the notice among them.
    QSignalSpy appended(&report, &WorkReport::lineAppended);
    for (int i = 0; i < 2000; ++i)
        report.appendPlain(QStringLiteral("line %1").arg(i));
    QVERIFY(report.lines().size() <= 20);
    QCOMPARE(report.lines().last(), QStringLiteral("line 1999"));
    // Every line counts, the notice among them.
    QCOMPARE(report.count(), 2001);
    // Only the text after the closing bracket is compared; whatever comes before it in the
    // appended line is not checked.
    const QString notice = QStringLiteral(
        "] The report folder cannot be written: the oldest lines of the work report are no longer kept");
    int notices = 0;
    for (const QList<QVariant>& args : appended)
        notices += args.at(0).toString().endsWith(notice) ? 1 : 0;
    // Exactly one notice for 2000 lines: it is not repeated at every trim.
    QCOMPARE(notices, 1);
}

void WorkReportTest::refusedCloseWritesNothing()
{
    Console c;
    QVERIFY(QDir(c.home.path()).mkdir(QStringLiteral("report")));
    c.state.report.append(QStringLiteral(" event"));
    bool allow = false;
    // The guard is asked on each close: while it returns false the form stays open and nothing is
    // written, and the first accepted close writes a single file.
    c.form.addCloseGuard([&allow] { return allow; });
    c.form.close();
    QVERIFY(c.form.isVisible());
    QVERIFY(c.reportFiles().isEmpty());
    allow = true;
    c.form.close();
    QVERIFY(!c.form.isVisible());
    QCOMPARE(c.reportFiles().size(), 1);
}

void WorkReportTest::reportWindowShowsACopy()
{
    Console c;
    // Size, title and the stay-on-top flag are set at construction, before the window is first
    // shown.
    QCOMPARE(c.report.size(), QSize(858, 392));
    QCOMPARE(c.report.windowTitle(), QStringLiteral("R e p o r t  ..."));
    QVERIFY(c.report.windowFlags() & Qt::WindowStaysOnTopHint);

    c.state.report.append(QStringLiteral(" first"));
    c.showReport();
    QVERIFY(c.report.isVisible());
    // While the report window is open the main form is disabled, and closing the report enables it
    // again.
    QVERIFY(!c.form.isEnabled());
    QCOMPARE(c.report.lines(), c.state.report.lines());

    // Lines appended while it is open appear only when it opens again.
    c.state.report.append(QStringLiteral(" second"));
    // The window keeps the snapshot taken when it opened, so it still shows one line.
    QCOMPARE(c.report.lines().size(), 1);
    c.report.close();
    QVERIFY(c.form.isEnabled());

    c.showReport();
    QCOMPARE(c.report.lines(), c.state.report.lines());
    QCOMPARE(c.report.lines().size(), 2);
    c.report.close();
}

void WorkReportTest::copyLogReplacesTheList()
{
    Console c;
    c.state.report.append(QStringLiteral(" event"));
    c.showReport();
    c.report.close();
    const QStringList log{QStringLiteral("copied row 1"), QStringLiteral("copied row 2")};
    // showCopyLog opens the closed window again, showing the given lines in place of the report
    // lines it held before.
    c.report.showCopyLog(log);
    QVERIFY(c.report.isVisible());
    QVERIFY(!c.form.isEnabled());
    QCOMPARE(c.report.lines(), log);
    c.report.close();
    QVERIFY(c.form.isEnabled());
}

void WorkReportTest::saveAndOpen()
{
    Console c;
    QTemporaryDir current;
    const QString previous = QDir::currentPath();
    // Saving goes to report.rtf in the current directory, so the current directory is moved to a
    // temporary folder and set back at the end.
    QVERIFY(QDir::setCurrent(current.path()));
    // The empty line in the middle checks that it still gets its own CRLF in the file.
    c.report.showCopyLog({QStringLiteral("строка один"), QString(), QStringLiteral("two")});

    auto* n1 = c.report.findChild<QAction*>(QStringLiteral("N1"));
    QVERIFY(n1);
    QCOMPARE(n1->text(), QStringLiteral("Сохранить и открыть в блокноте"));
    // Triggering N1 writes the shown lines and passes the file's path to the shell, which records
    // it in documents.
    n1->trigger();
    const QString path = QDir(current.path()).filePath(QStringLiteral("report.rtf"));
    QCOMPARE(readAll(path), cp1251::encode(QStringLiteral("строка один\r\n\r\ntwo\r\n")));
    QCOMPARE(c.shell.documents, QStringList{path});

    // A second save replaces the file.
    c.report.showCopyLog({QStringLiteral("x")});
    n1->trigger();
    // The second save overwrites the file, leaving only x CRLF and none of the earlier lines.
    QCOMPARE(readAll(path), QByteArray("x\r\n"));
    QDir::setCurrent(previous);
}

QTEST_MAIN(WorkReportTest)
#include "test_work_report.moc"
