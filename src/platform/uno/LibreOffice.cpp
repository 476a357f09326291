// The LibreOffice backend's office: the private office program started,
// reached over its pipe, watched and closed, and the workbooks it loads.
#include "platform/uno/LibreOffice.h"
#include "platform/uno/UnoSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <cppuhelper/bootstrap.hxx>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/ConnectionSetupException.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>

namespace pelmora {

using namespace uno;

namespace {

// Waits, serving the program's other events (phones, timers) meanwhile but
// not the operator's input.
void pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
}

// --- The office program -------------------------------------------------------

struct Program {
    QString binary;  // what is started
    QString folder;  // LibreOffice's program folder (types.rdb, services.rdb)
};

Program findProgram(const OfficeOptions& options)
{
    QString path = options.program;
    if (path.isEmpty())
        path = qEnvironmentVariable("PELMORA_SOFFICE");
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (path.isEmpty())
        path = QStringLiteral(LIBREOFFICE_PROGRAM_DIR "/soffice");
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isExecutable())
        throw SpreadsheetError(notInstalledText());
    Program program{canonical, QFileInfo(canonical).absolutePath()};
    // The launcher script only finds and starts soffice.bin; started
    // directly, the office is our child and ends with us.
    const QString bin = program.folder + QStringLiteral("/soffice.bin");
    if (QFileInfo(canonical).fileName() == QLatin1String("soffice") && QFileInfo(bin).isExecutable())
        program.binary = bin;
    // This process's UNO runtime comes from the office's folder, else from
    // the LibreOffice the program was built with.
    if (!QFileInfo::exists(program.folder + QStringLiteral("/types.rdb")))
        program.folder = QStringLiteral(LIBREOFFICE_PROGRAM_DIR);
    if (!QFileInfo::exists(program.folder + QStringLiteral("/types.rdb")))
        throw SpreadsheetError(notInstalledText());
    return program;
}

// The folder of this user's private offices: in the user's runtime folder,
// else a folder of the user's own in the temporary folder.
QString officesFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir()
                               ? runtime + QStringLiteral("/pelmora-office")
                               : QDir::tempPath() + QStringLiteral("/pelmora-office-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    struct stat info = {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        throw SpreadsheetError(officeFailureText(
            QStringLiteral("the folder %1 is not a private folder of this user").arg(folder)));
    return folder;
}

// Profiles left behind by programs that no longer run.
void removeStaleProfiles(const QString& folder)
{
    const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool ok = false;
        const pid_t pid = static_cast<pid_t>(name.section(QLatin1Char('-'), 0, 0).toLongLong(&ok));
        if (ok && pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            QDir(folder + QLatin1Char('/') + name).removeRecursively();
    }
}

// This process's side of UNO: the type libraries and the bridge services of
// the installed office, bootstrapped once from a small settings file (never
// cppu::bootstrap(), which starts an office of its own and can wait forever).
Reference<css::uno::XComponentContext> localContext(const Program& program)
{
    static Reference<css::uno::XComponentContext>* context = nullptr;
    if (context)
        return *context;
    const QString lib = QUrl::fromLocalFile(program.folder).toString(QUrl::FullyEncoded);
    QString types = lib + QStringLiteral("/types.rdb");
    const QString offapi = program.folder + QStringLiteral("/types/offapi.rdb");
    if (QFileInfo::exists(offapi))
        types += QLatin1Char(' ') + QUrl::fromLocalFile(offapi).toString(QUrl::FullyEncoded);
    const QByteArray ini = QStringLiteral("[Bootstrap]\nURE_INTERNAL_LIB_DIR=%1\nLO_LIB_DIR=%1\n"
                                          "UNO_TYPES=%2\nUNO_SERVICES=%1/services.rdb\n")
                               .arg(lib, types)
                               .toUtf8();
    const QString iniPath = officesFolder() + QStringLiteral("/uno-%1.ini").arg(::getpid());
    QSaveFile file(iniPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size() || !file.commit())
        throw SpreadsheetError(officeFailureText(QStringLiteral("cannot write ") + iniPath));
    Reference<css::uno::XComponentContext> made = atEdge([&] {
        return cppu::defaultBootstrap_InitialComponentContext(
            ou(QUrl::fromLocalFile(iniPath).toString(QUrl::FullyEncoded)));
    });
    QFile::remove(iniPath);
    // Kept for the life of the process: UNO's own objects outlive ours.
    context = new Reference<css::uno::XComponentContext>(made);
    return *context;
}

std::atomic<int> officeSerial{0};

}  // namespace

// --- The office -----------------------------------------------------------------

struct LibreOffice::Impl {
    OfficeOptions options;
    std::unique_ptr<QProcess> process;
    QString profile;  // this start's folder (profile and log)
    qint64 group = 0;
    int starts = 0;
    Reference<css::uno::XComponentContext> remote;
    Reference<css::frame::XDesktop2> desktop;
    // Documents made or opened here, closed when the office is closed.
    std::vector<Reference<css::util::XCloseable>> documents;

    bool processRunning()
    {
        if (!process || process->state() == QProcess::NotRunning)
            return false;
        process->waitForFinished(0);
        return process->state() != QProcess::NotRunning;
    }

    bool answers()
    {
        if (!desktop.is() || !processRunning())
            return false;
        try {
            desktop->getCurrentComponent();
            return true;
        } catch (...) {
            return false;
        }
    }

    void ensure()
    {
        if (answers())
            return;
        stop(false);
        start();
    }

    void launch(const Program& program, const QString& pipe)
    {
        process = std::make_unique<QProcess>();
        process->setProgram(program.binary);
        QStringList args{QStringLiteral("-env:UserInstallation=")
                         + QUrl::fromLocalFile(profile + QStringLiteral("/user"))
                               .toString(QUrl::FullyEncoded)};
        if (options.headless)
            args << QStringLiteral("--headless");
        args << QStringLiteral("--invisible") << QStringLiteral("--norestore")
             << QStringLiteral("--nologo") << QStringLiteral("--nodefault")
             << QStringLiteral("--nolockcheck")
             << QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe);
        process->setArguments(args);
        process->setStandardOutputFile(profile + QStringLiteral("/office.log"), QIODevice::Append);
        process->setStandardErrorFile(profile + QStringLiteral("/office.log"), QIODevice::Append);
        process->setChildProcessModifier([] {
            // A group of its own, so that it can be ended whole, and ended
            // by the system when this program dies.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        process->start();
        if (!process->waitForStarted(30000)) {
            const QString why = process->errorString();
            process.reset();
            throw SpreadsheetError(tr2(QStringLiteral("LibreOffice could not be started: "),
                                       QStringLiteral("LibreOffice не удалось запустить: "))
                                   + why);
        }
        group = process->processId();
    }

    QString logTail() const
    {
        QFile log(profile + QStringLiteral("/office.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'),
                                                                             Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last().trimmed();
    }

    void start()
    {
        const Program program = findProgram(options);
        // A writer to a dead office's pipe must get an error, not a signal
        // that ends this program.
        struct sigaction current = {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
        const Reference<css::uno::XComponentContext> local = localContext(program);

        const QString folder = officesFolder();
        removeStaleProfiles(folder);
        const QString name = QStringLiteral("%1-%2").arg(::getpid()).arg(++officeSerial);
        profile = folder + QLatin1Char('/') + name;
        QDir(profile).removeRecursively();
        QDir().mkpath(profile);
        const QString pipe = QStringLiteral("pelmora-") + name;
        ++starts;
        try {
            connect(program, local, pipe);
        } catch (...) {
            stop(false);
            throw;
        }
    }

    // Starts the office and waits until it takes the connection.
    void connect(const Program& program, const Reference<css::uno::XComponentContext>& local,
                 const QString& pipe)
    {
        QElapsedTimer timer;
        timer.start();
        launch(program, pipe);
        const Reference<css::bridge::XUnoUrlResolver> resolver = atEdge(
            [&] { return css::bridge::UnoUrlResolver::create(local); });
        const OUString url = ou(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe));
        int restarts = 0;
        for (;;) {
            if (!processRunning()) {
                const int code = process ? process->exitCode() : -1;
                // A new profile makes the office ask to be started again.
                if (code == 81 && restarts++ < 3) {
                    launch(program, pipe);
                    continue;
                }
                const QString tail = logTail();
                stop(false);
                throw SpreadsheetError(
                    tr2(QStringLiteral("LibreOffice stopped while starting (exit code %1)"),
                        QStringLiteral("LibreOffice завершился при запуске (код %1)"))
                        .arg(code)
                    + (tail.isEmpty() ? QString() : QStringLiteral(": ") + tail));
            }
            try {
                const Reference<css::uno::XInterface> object = resolver->resolve(url);
                remote.set(object, UNO_QUERY_THROW);
                desktop = css::frame::Desktop::create(remote);
                return;
            } catch (const css::connection::NoConnectException&) {
                // not listening yet
            } catch (const css::uno::Exception& e) {
                const QString text = qs(e.Message);
                stop(false);
                throw SpreadsheetError(officeFailureText(text));
            }
            if (timer.elapsed() > options.startTimeoutMs) {
                stop(false);
                throw SpreadsheetError(
                    tr2(QStringLiteral("LibreOffice did not answer within %1 seconds."),
                        QStringLiteral("LibreOffice не ответил за %1 секунд."))
                        .arg(options.startTimeoutMs / 1000));
            }
            pause(200);
        }
    }

    // Ends the office: politely (its workbooks closed without asking, then
    // the office asked to end) when `politely`, and by force when it does
    // not end or does not answer.
    void stop(bool politely)
    {
        if (politely && answers()) {
            for (const auto& document : documents) {
                try {
                    document->close(true);
                } catch (...) {
                    // closed already by the operator
                }
            }
            try {
                desktop->terminate();
            } catch (...) {
                // the connection ends while the office ends
            }
        }
        documents.clear();
        desktop.clear();
        remote.clear();
        if (process) {
            if (process->state() != QProcess::NotRunning
                && !(politely && process->waitForFinished(15000))) {
                ::kill(-static_cast<pid_t>(group), SIGKILL);
                process->waitForFinished(15000);
            }
            process.reset();
        }
        group = 0;
        if (!profile.isEmpty()) {
            QDir(profile).removeRecursively();
            profile.clear();
        }
    }

    Reference<css::lang::XComponent> load(const QString& url, const Sequence<css::beans::PropertyValue>& args)
    {
        ensure();
        return atEdge([&] {
            const Reference<css::frame::XComponentLoader> loader(desktop, UNO_QUERY_THROW);
            Reference<css::lang::XComponent> document =
                loader->loadComponentFromURL(ou(url), ou(QStringLiteral("_blank")), 0, args);
            if (!document.is())
                throw SpreadsheetError(officeFailureText(QStringLiteral("no document")));
            documents.push_back(Reference<css::util::XCloseable>(document, UNO_QUERY));
            return document;
        });
    }
};

LibreOffice::LibreOffice(OfficeOptions options) : d(std::make_shared<Impl>())
{
    d->options = std::move(options);
}

LibreOffice::~LibreOffice()
{
    try {
        d->stop(true);
    } catch (...) {
        // nothing may escape a destructor
    }
}

void LibreOffice::start()
{
    atEdge([&] { d->ensure(); });
}

bool LibreOffice::isRunning() { return d->answers(); }

void LibreOffice::close() { d->stop(true); }

qint64 LibreOffice::processGroup() const { return d->process ? d->group : 0; }

int LibreOffice::starts() const { return d->starts; }

std::unique_ptr<Workbook> LibreOffice::newWorkbook()
{
    return atEdge([&]() -> std::unique_ptr<Workbook> {
        const css::beans::PropertyValue hidden = property("Hidden", Any(true));
        const Sequence<css::beans::PropertyValue> args(&hidden, 1);
        auto document = d->load(QStringLiteral("private:factory/scalc"), args);
        return makeWorkbook(document, d->process.get());
    });
}

std::unique_ptr<Workbook> LibreOffice::openWorkbook(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw SpreadsheetError(tr2(QStringLiteral("The file %1 does not exist."),
                                   QStringLiteral("Файл %1 не существует."))
                                   .arg(QDir::toNativeSeparators(path)));
    return atEdge([&]() -> std::unique_ptr<Workbook> {
        const css::beans::PropertyValue props[] = {property("Hidden", Any(true)),
                                                   property("ReadOnly", Any(true))};
        const Sequence<css::beans::PropertyValue> args(props, 2);
        auto document = d->load(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded), args);
        return makeWorkbook(document, d->process.get());
    });
}

}  // namespace pelmora
