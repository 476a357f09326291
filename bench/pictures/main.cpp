// bench-pictures: EncodePicture on photograph-like JPEG and BMP files, beside
// a full-size libjpeg-turbo decode, scale and encode of the same JPEGs.
// Every measurement runs in a child process of its own, so its peak memory
// (ru_maxrss) belongs to that one method and file.
#include "Baseline.h"
#include "Sources.h"
#include "server/Picture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <optional>

#include <jpeglib.h>
#include <ctime>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::bench;

namespace {

// Two levels, so that the argument is macro-expanded before `#` turns it into text; a single level
// would give the macro's name instead of its value.
#define PELMORA_TEXT(x) #x
#define PELMORA_VALUE_TEXT(x) PELMORA_TEXT(x)

// The parent treats any child exit code other than Ok as a failed measurement.
enum ExitCode { Ok = 0, RunFailure = 1, UsageError = 2 };

// A single stdout stream for the process. The child's report line goes through it, and the parent
// flushes it before long steps so that progress appears at once.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Peak resident memory of this process image in KiB (VmHWM). Not
// ru_maxrss: Linux carries the parent's peak into a child across exec.
long peakRssKib()
{
    // Returns 0 when the file cannot be read or has no VmHWM line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QStringList lines = QString::fromLatin1(status.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // "VmHWM:   12345 kB" gives "12345 kB" after the colon and simplification, and its first
        // word, 12345.
        if (line.startsWith(QLatin1String("VmHWM:")))
            return line.section(QLatin1Char(':'), 1).simplified().section(QLatin1Char(' '), 0, 0).toLong();
    }
    return 0;
}

// CPU time of the whole process (all threads) in milliseconds, from the per-process clock.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// ---------------------------------------------------------------------------
// Child: one method on one file, `runs` times. Prints
// "wall=<ms>,...;cpu=<ms>,...;rss=<KiB>;bytes=<output size>".

int runChild(const QString& method, const QString& path, int target, int runs)
{
    QStringList wall, cpu;
    qsizetype bytes = 0;
    // With runs = 0 (the idle child) the loop is skipped, so the child reports empty lists,
    // bytes=0 and the peak memory of a process that has only started.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = cpuMs();
        timer.start();
        // Any method name other than "baseline" runs EncodePicture.
        const QByteArray jpeg = method == QLatin1String("baseline") ? fullDecodeEncode(path, target)
                                                                    : EncodePicture(path, target);
        wall << QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 3);
        cpu << QString::number(cpuMs() - cpuStart, 'f', 3);
        // The timings of this run are already recorded, but the report is never printed; the
        // nonzero exit marks the whole measurement as failed.
        if (jpeg.isEmpty())
            return RunFailure;
        // Only the size from the last run is kept.
        bytes = jpeg.size();
    }
    out() << "wall=" << wall.join(QLatin1Char(',')) << ";cpu=" << cpu.join(QLatin1Char(','))
          << ";rss=" << peakRssKib() << ";bytes=" << bytes << '\n';
    return Ok;
}

// ---------------------------------------------------------------------------
// Parent.

struct Measure {
    // Medians over the runs of one child; peakMiB and bytes come from the single report.
    double wallMs = 0;  // medians
    double cpuMs = 0;
    double peakMiB = 0;
    qsizetype bytes = 0;
};

// Takes a copy so it can sort. With an even count it averages the middle two, so {1, 3, 5, 7}
// gives (3 + 5) / 2 = 4. Callers pass non-empty lists.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<Measure> measure(const QString& method, const QString& path, int target, int runs)
{
    QProcess child;
    // The child's stderr reaches the terminal directly, while stdout is kept so the report can be
    // parsed.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same executable with "--child" and four more arguments, which gives the six
    // arguments that main checks for.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), method, path, QString::number(target), QString::number(runs)});
    // Waits without a time limit. A crash or a nonzero exit gives nullopt, which the table shows
    // as "failed".
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != Ok)
        return std::nullopt;
    // The lists may be empty (the idle child), hence `*`; rss and bytes must be present.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("wall=([0-9.,]*);cpu=([0-9.,]*);rss=(\\d+);bytes=(\\d+)"))
            .match(QString::fromLatin1(child.readAllStandardOutput()));
    if (!match.hasMatch())
        return std::nullopt;
    // An empty list gives 0 rather than reaching median.
    const auto medianOf = [&](int group) {
        QList<double> values;
        for (const QString& t : match.captured(group).split(QLatin1Char(','), Qt::SkipEmptyParts))
            values << t.toDouble();
        return values.isEmpty() ? 0.0 : median(values);
    };
    Measure m;
    m.wallMs = medianOf(1);
    m.cpuMs = medianOf(2);
    // The child reports KiB, so 2048 becomes 2 MiB.
    m.peakMiB = match.captured(3).toDouble() / 1024;
    m.bytes = match.captured(4).toLongLong();
    return m;
}

// Returns the text after the first colon of the first line that starts with `key`, so "model
// name\t: X" gives "X". Returns "unknown" when the file is unreadable or has no such line.
QString firstLineValue(const QString& file, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(key))
            return line.section(QLatin1Char(':'), 1).simplified();
    }
    return QStringLiteral("unknown");
}

QString machineText()
{
    // MemTotal is in kB, so "16384000 kB" gives 16384000 / 1048576 = 15.6 GiB.
    const double memGiB =
        firstLineValue(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal")).section(QLatin1Char(' '), 0, 0)
            .toDouble() /
        (1024 * 1024);
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    // The first field of /proc/loadavg, the one-minute average.
    const QString load = loadFile.open(QIODevice::ReadOnly)
                             ? QString::fromLatin1(loadFile.readAll()).section(QLatin1Char(' '), 0, 0)
                             : QStringLiteral("unknown");
    // The last arg call fills %4 to %7 in one go.
    return QStringLiteral("%1 CPUs (nproc), %2, %3 GiB RAM; Qt %4, libjpeg-turbo %5; build %6; "
                          "load average %7 when the run began")
        .arg(sysconf(_SC_NPROCESSORS_ONLN))
        .arg(firstLineValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")))
        .arg(memGiB, 0, 'f', 1)
        .arg(QString::fromLatin1(qVersion()), QStringLiteral(PELMORA_VALUE_TEXT(LIBJPEG_TURBO_VERSION)),
             QStringLiteral(PELMORA_BENCH_BUILD_TYPE), load);
}

QString targetsText(const QList<int>& targets)
{
    QStringList texts;
    for (int t : targets)
        texts << QString::number(t);
    return texts.join(QLatin1Char(','));
}

QString fileSizeText(const QString& path)
{
    // Decimal megabytes, so 2,345,678 bytes gives "2.3 MB".
    return QStringLiteral("%1 MB").arg(double(QFileInfo(path).size()) / 1e6, 0, 'f', 1);
}

// "wall | CPU | peak" cells of one method.
QString cells(const std::optional<Measure>& m)
{
    // Always three cells, so a failed row keeps the table's column count.
    if (!m)
        return QStringLiteral("failed | failed | failed");
    return QStringLiteral("%1 | %2 | %3")
        .arg(m->wallMs, 0, 'f', 1)
        .arg(m->cpuMs, 0, 'f', 1)
        .arg(m->peakMiB, 0, 'f', 0);
}

// Replaces the "## Pictures" section of the results file (up to the next
// "## " heading), or appends it; the rest of the file is left as it is.
bool writeSection(const QString& path, const QString& section)
{
    QFile file(path);
    // An unreadable or missing file starts a new document with its top heading.
    QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                  : QStringLiteral("# Benchmark results\n");
    file.close();
    // Matches only a whole line "## Pictures", with optional trailing blanks or tabs.
    const QRegularExpression heading(QStringLiteral("^## Pictures[ \\t]*$"),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = heading.match(text);
    if (found.hasMatch()) {
        // The search starts after the matched heading. "### " headings do not match "^## ", so
        // subsections stay inside the replaced part.
        const QRegularExpressionMatch next = QRegularExpression(QStringLiteral("^## "),
                                                                QRegularExpression::MultilineOption)
                                                 .match(text, found.capturedEnd());
        const qsizetype end = next.hasMatch() ? next.capturedStart() : text.size();
        // The section ends with one newline; when another heading follows, the extra newline
        // leaves a blank line before it.
        text.replace(found.capturedStart(), end - found.capturedStart(),
                     next.hasMatch() ? section + QLatin1Char('\n') : section);
    } else {
        // Leaves exactly one blank line before the appended section: "abc" gets "\n\n", "abc\n"
        // gets "\n".
        if (!text.endsWith(QLatin1String("\n\n")))
            text += text.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
        text += section;
    }
    // QFile::write returns -1 on failure, so any non-negative count counts as success.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

int runParent(int runs, const QList<int>& targets, const QString& resultsPath)
{
    // The folder and its pictures are removed when `folder` goes out of scope at the end of
    // runParent.
    QTemporaryDir folder;
    if (!folder.isValid())
        return RunFailure;
    out() << "writing the pictures into " << folder.path() << " ...\n";
    out().flush();
    const QList<Source> sources = writeSources(folder.path());
    if (sources.isEmpty()) {
        out() << "could not write the pictures\n";
        return RunFailure;
    }
    // The "idle" child runs nothing, and its peak is the floor quoted in the section text.
    const std::optional<Measure> idle = measure(QStringLiteral("idle"), {}, 0, 0);

    QStringList rows;
    for (const Source& source : sources) {
        for (int target : targets) {
            out() << source.label << ", T = " << target << " ...\n";
            out().flush();
            const auto ours = measure(QStringLiteral("pelmora"), source.path, target, runs);
            // BMP sources get no baseline measurement; their cells read "n/a".
            const auto full = source.jpeg ? measure(QStringLiteral("baseline"), source.path, target, runs)
                                          : std::nullopt;
            // The output size is worked out in the parent from the file header, not from the
            // child's result.
            const QSize output = ScaledPictureSize(QImageReader(source.path).size(), target);
            // The two-argument arg calls fill adjacent placeholders. When EncodePicture fails the
            // output size shows "-".
            rows << QStringLiteral("| %1 | %2 | %3 | %4×%5, %6 kB | %7 | %8 |")
                        .arg(source.label, fileSizeText(source.path))
                        .arg(target)
                        .arg(output.width())
                        .arg(output.height())
                        .arg(ours ? QString::number(double(ours->bytes) / 1000, 'f', 1) : QStringLiteral("-"),
                             cells(ours), source.jpeg ? cells(full) : QStringLiteral("n/a | n/a | n/a"));
        }
    }

    const QString section =
        QStringLiteral("## Pictures\n\n") +
        QStringLiteral("`bench-pictures` (bench/pictures), %1: `EncodePicture` (libjpeg-turbo decoding at "
                       "the coarsest DCT scale of 1/8, 1/4, 1/2, 1/1 that still covers the output, Qt "
                       "smooth scaling to the exact size, baseline quality-90 encoding) beside a full-size "
                       "libjpeg-turbo decode of the same JPEG with the same scaling and encoding. Sources "
                       "are gradients with noise written at quality 92, 4:2:0; the BMP goes through "
                       "QImageReader in both cases, so it has no second method. Medians of %2 runs of wall "
                       "time and of process CPU time (the machine is shared: CPU time is the steadier "
                       "figure); peak memory is the peak resident size (VmHWM) of a child process that "
                       "runs one method on one file (a child that only starts peaks at %3 MiB).\n\n")
            .arg(QDate::currentDate().toString(Qt::ISODate))
            .arg(runs)
            .arg(idle ? QString::number(idle->peakMiB, 'f', 0) : QStringLiteral("?")) +
        QStringLiteral("Command: `bench-pictures --runs %1 --targets %2`. Machine: %3.\n\n")
            .arg(runs)
            .arg(targetsText(targets), machineText()) +
        QStringLiteral("| Source | File | T | Output | EncodePicture wall ms | CPU ms | peak MiB | "
                       "full decode wall ms | CPU ms | peak MiB |\n"
                       "|---|---|---|---|---|---|---|---|---|---|\n") +
        rows.join(QLatin1Char('\n')) + QLatin1Char('\n');

    // The section is printed even when --no-write leaves resultsPath empty.
    out() << '\n' << section;
    if (!resultsPath.isEmpty()) {
        if (!writeSection(resultsPath, section)) {
            out() << "could not write " << resultsPath << '\n';
            return RunFailure;
        }
        out() << "\nwritten to " << resultsPath << '\n';
    }
    return Ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode is recognised before QCommandLineParser runs, so the parser never sees the
    // positional child arguments.
    if (args.size() == 6 && args[1] == QLatin1String("--child")) {
        if (args[2] == QLatin1String("idle"))
            return runChild(args[2], {}, 0, 0);
        return runChild(args[2], args[3], args[4].toInt(), args[5].toInt());
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times EncodePicture against a full-size libjpeg-turbo decode and encode, and writes the "
        "\"Pictures\" section of bench/RESULTS.md."));
    parser.addHelpOption();
    // Text values with defaults; they are validated as numbers below.
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per measurement (default 7)."),
                                        QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption targetsOption(QStringLiteral("targets"),
                                           QStringLiteral("Comma-separated target sizes T (default 100,640)."),
                                           QStringLiteral("list"), QStringLiteral("100,640"));
    const QCommandLineOption resultsOption(QStringLiteral("results"),
                                           QStringLiteral("Results file to update (default bench/RESULTS.md)."),
                                           QStringLiteral("path"), QStringLiteral(PELMORA_BENCH_RESULTS));
    const QCommandLineOption noWriteOption(QStringLiteral("no-write"), QStringLiteral("Only print the results."));
    parser.addOptions({runsOption, targetsOption, resultsOption, noWriteOption});
    // Ends the process for --help or an unknown option.
    parser.process(app);

    bool ok = false;
    const int runs = parser.value(runsOption).toInt(&ok);
    if (!ok || runs < 1) {
        out() << "--runs needs a positive number\n";
        return UsageError;
    }
    QList<int> targets;
    // Empty parts are skipped and each part is trimmed, so "100, 640," is accepted. A list with
    // nothing in it leaves no targets and a table without rows.
    for (const QString& t : parser.value(targetsOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int target = t.trimmed().toInt(&ok);
        if (!ok || target < 1) {
            out() << "--targets needs positive numbers\n";
            return UsageError;
        }
        targets << target;
    }
    // An empty results path is how --no-write reaches runParent.
    return runParent(runs, targets, parser.isSet(noWriteOption) ? QString() : parser.value(resultsOption));
}
