#include "platform/uno/LibreOffice.h"
#include "platform/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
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
#include <cppuhelper/implbase1.hxx>
#include <rtl/ustring.hxx>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/ConnectionSetupException.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetAnnotation.hpp>
#include <com/sun/star/sheet/XSheetAnnotationAnchor.hpp>
#include <com/sun/star/sheet/XSheetAnnotations.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/BorderLine2.hpp>
#include <com/sun/star/table/BorderLineStyle.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/TableBorder2.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/CellProtection.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

namespace css = ::com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace pelmora {

namespace {

// --- Texts ------------------------------------------------------------------

OUString ou(const QString& text)
{
    return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()),
                    static_cast<sal_Int32>(text.size()));
}

QString qs(const OUString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

QString notInstalledText()
{
    return tr2(QStringLiteral("LibreOffice is not installed: the spreadsheet program soffice was not found."),
               QStringLiteral("LibreOffice не установлен: программа электронных таблиц soffice не найдена."));
}

QString officeFailureText(const QString& detail)
{
    return tr2(QStringLiteral("Error in the spreadsheet program: "),
               QStringLiteral("Ошибка программы электронных таблиц: "))
           + detail;
}

QString officeGoneText(const QString& detail)
{
    QString text = tr2(QStringLiteral("The spreadsheet program or its workbook was closed"),
                       QStringLiteral("Программа электронных таблиц или ее книга закрыта"));
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    return text + QLatin1Char('.');
}

// Every failure that crosses the layer's edge becomes a SpreadsheetError.
template <typename F>
auto atEdge(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const SpreadsheetError&) {
        throw;
    } catch (const css::lang::DisposedException& e) {
        throw SpreadsheetError(officeGoneText(qs(e.Message)));
    } catch (const css::uno::RuntimeException& e) {
        // A bridge whose office died throws RuntimeException on every call.
        throw SpreadsheetError(officeGoneText(qs(e.Message)));
    } catch (const css::uno::Exception& e) {
        throw SpreadsheetError(officeFailureText(qs(e.Message)));
    } catch (const std::exception& e) {
        throw SpreadsheetError(officeFailureText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        throw SpreadsheetError(officeFailureText(QStringLiteral("?")));
    }
}

css::beans::PropertyValue property(const char* name, const Any& value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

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

// --- A workbook -------------------------------------------------------------------

namespace {

// Tells, on the main thread, that a document went away.
class ClosingListener : public cppu::WeakImplHelper1<css::lang::XEventListener> {
public:
    explicit ClosingListener(std::function<void()> closed) : closed_(std::move(closed)) {}
    void SAL_CALL disposing(const css::lang::EventObject&) override
    {
        // Called on a thread of the bridge.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, closed_, Qt::QueuedConnection);
    }

private:
    std::function<void()> closed_;
};

class UnoWorkbook : public Workbook {
public:
    UnoWorkbook(const Reference<css::lang::XComponent>& document, QProcess* office)
        : document_(document), spreadsheet_(document, UNO_QUERY_THROW), office_(office)
    {
        const Reference<css::container::XIndexAccess> sheets(spreadsheet_->getSheets(),
                                                            UNO_QUERY_THROW);
        sheet_.set(sheets->getByIndex(0), UNO_QUERY_THROW);
    }

    void setSheetName(const QString& name) override
    {
        atEdge([&] { Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->setName(ou(name)); });
    }

    void activateSheet(const QString& name) override
    {
        atEdge([&] {
            const Reference<css::container::XNameAccess> sheets(spreadsheet_->getSheets(),
                                                               UNO_QUERY_THROW);
            if (!sheets->hasByName(ou(name)))
                throw SpreadsheetError(tr2(QStringLiteral("The workbook has no sheet '%1'."),
                                           QStringLiteral("В книге нет листа '%1'."))
                                           .arg(name));
            sheet_.set(sheets->getByName(ou(name)), UNO_QUERY_THROW);
            if (const auto view = Reference<css::sheet::XSpreadsheetView>(controller(), UNO_QUERY); view.is())
                view->setActiveSheet(sheet_);
        });
    }

    void addSheet(const QString& name) override
    {
        atEdge([&] {
            const Reference<css::sheet::XSpreadsheets> sheets = spreadsheet_->getSheets();
            const Reference<css::container::XIndexAccess> indexed(sheets, UNO_QUERY_THROW);
            sheets->insertNewByName(ou(name), static_cast<sal_Int16>(indexed->getCount()));
            sheet_.set(sheets->getByName(ou(name)), UNO_QUERY_THROW);
        });
    }

    void setSheetHidden(const QString& name, bool hidden) override
    {
        atEdge([&] {
            const Reference<css::container::XNameAccess> sheets(spreadsheet_->getSheets(), UNO_QUERY_THROW);
            if (!sheets->hasByName(ou(name)))
                throw SpreadsheetError(tr2(QStringLiteral("The workbook has no sheet '%1'."),
                                           QStringLiteral("В книге нет листа '%1'."))
                                           .arg(name));
            Reference<css::beans::XPropertySet>(sheets->getByName(ou(name)), UNO_QUERY_THROW)
                ->setPropertyValue(ou(QStringLiteral("IsVisible")), Any(!hidden));
        });
    }

    void setCell(int row, int column, const CellValue& value) override
    {
        setBlock(row, column, {CellRow{value}});
    }

    void setBlock(int row, int column, const QList<CellRow>& rows) override
    {
        if (rows.isEmpty())
            return;
        qsizetype width = 0;
        for (const CellRow& r : rows)
            width = std::max(width, r.size());
        if (width == 0)
            return;
        Sequence<Sequence<Any>> data(static_cast<sal_Int32>(rows.size()));
        auto* out = data.getArray();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            Sequence<Any> line(static_cast<sal_Int32>(width));
            auto* cells = line.getArray();
            for (qsizetype j = 0; j < width; ++j)
                cells[j] = j < rows[i].size() ? toAny(rows[i][j]) : Any(OUString());
            out[i] = line;
        }
        atEdge([&] {
            const CellRange block{row, column, row + static_cast<int>(rows.size()) - 1,
                                  column + static_cast<int>(width) - 1};
            Reference<css::sheet::XCellRangeData>(range(block), UNO_QUERY_THROW)->setDataArray(data);
        });
    }

    QString cellText(int row, int column) override
    {
        return atEdge([&] { return qs(Reference<css::text::XText>(cell(row, column), UNO_QUERY_THROW)->getString()); });
    }

    CellValue cellValue(int row, int column) override
    {
        return atEdge([&]() -> CellValue {
            const Reference<css::table::XCell> c = cell(row, column);
            switch (c->getType()) {
            case css::table::CellContentType_EMPTY:
                return std::monostate{};
            case css::table::CellContentType_VALUE:
                return c->getValue();
            case css::table::CellContentType_FORMULA: {
                sal_Int32 result = 0;
                Reference<css::beans::XPropertySet>(c, UNO_QUERY_THROW)
                        ->getPropertyValue(ou(QStringLiteral("FormulaResultType2")))
                    >>= result;
                if (result == css::sheet::FormulaResult::VALUE)
                    return c->getValue();
                break;
            }
            default:
                break;
            }
            return qs(Reference<css::text::XText>(c, UNO_QUERY_THROW)->getString());
        });
    }

    void setFontName(const CellRange& r, const QString& name) override
    {
        setProperty(r, "CharFontName", Any(ou(name)));
    }

    void setFontSize(const CellRange& r, double points) override
    {
        setProperty(r, "CharHeight", Any(static_cast<float>(points)));
    }

    void setFill(const CellRange& r, QRgb colour) override
    {
        setProperty(r, "CellBackColor", Any(static_cast<sal_Int32>(colour & 0xFFFFFF)));
    }

    void setBorders(const CellRange& r, BorderWeight weight) override
    {
        css::table::BorderLine2 line;
        line.Color = 0;
        line.LineStyle = css::table::BorderLineStyle::SOLID;
        // Widths in 1/100 mm: 0.75, 1.5 and 2.5 points.
        line.LineWidth = weight == BorderWeight::Thin ? 26 : weight == BorderWeight::Medium ? 53 : 88;
        line.OuterLineWidth = static_cast<sal_Int16>(line.LineWidth);
        css::table::TableBorder2 border;
        border.TopLine = border.BottomLine = border.LeftLine = border.RightLine = line;
        border.HorizontalLine = border.VerticalLine = line;
        border.IsTopLineValid = border.IsBottomLineValid = border.IsLeftLineValid =
            border.IsRightLineValid = border.IsHorizontalLineValid = border.IsVerticalLineValid = true;
        setProperty(r, "TableBorder2", Any(border));
    }

    void setTextFormat(const CellRange& r) override
    {
        atEdge([&] {
            const Reference<css::util::XNumberFormatsSupplier> supplier(document_, UNO_QUERY_THROW);
            const Reference<css::util::XNumberFormats> formats = supplier->getNumberFormats();
            const css::lang::Locale locale(ou(QStringLiteral("en")), ou(QStringLiteral("US")), OUString());
            sal_Int32 key = formats->queryKey(ou(QStringLiteral("@")), locale, false);
            if (key < 0)
                key = formats->addNew(ou(QStringLiteral("@")), locale);
            setProperty(r, "NumberFormat", Any(key));
        });
    }

    void fitColumns(const CellRange& r) override
    {
        atEdge([&] {
            const Reference<css::table::XColumnRowRange> columns(range(r), UNO_QUERY_THROW);
            Reference<css::beans::XPropertySet>(columns->getColumns(), UNO_QUERY_THROW)
                ->setPropertyValue(ou(QStringLiteral("OptimalWidth")), Any(true));
        });
    }

    void setNote(int row, int column, const QString& text, bool visible) override
    {
        atEdge([&] {
            const Reference<css::table::XCell> c = cell(row, column);
            const css::table::CellAddress address =
                Reference<css::sheet::XCellAddressable>(c, UNO_QUERY_THROW)->getCellAddress();
            Reference<css::sheet::XSheetAnnotationsSupplier>(sheet_, UNO_QUERY_THROW)
                ->getAnnotations()
                ->insertNew(address, ou(text));
            Reference<css::sheet::XSheetAnnotationAnchor>(c, UNO_QUERY_THROW)
                ->getAnnotation()
                ->setIsVisible(visible);
        });
    }

    QString note(int row, int column) override
    {
        return atEdge([&] {
            const Reference<css::sheet::XSheetAnnotation> annotation =
                Reference<css::sheet::XSheetAnnotationAnchor>(cell(row, column), UNO_QUERY_THROW)
                    ->getAnnotation();
            return qs(Reference<css::text::XSimpleText>(annotation, UNO_QUERY_THROW)->getString());
        });
    }

    void setLocked(const CellRange& r, bool locked) override
    {
        atEdge([&] {
            const Reference<css::beans::XPropertySet> props(range(r), UNO_QUERY_THROW);
            const OUString name = ou(QStringLiteral("CellProtection"));
            css::util::CellProtection protection;
            props->getPropertyValue(name) >>= protection;
            protection.IsLocked = locked;
            props->setPropertyValue(name, Any(protection));
        });
    }

    bool isLocked(int row, int column) override
    {
        return atEdge([&] {
            css::util::CellProtection protection;
            Reference<css::beans::XPropertySet>(cell(row, column), UNO_QUERY_THROW)
                    ->getPropertyValue(ou(QStringLiteral("CellProtection")))
                >>= protection;
            return static_cast<bool>(protection.IsLocked);
        });
    }

    void protectSheet(const QString& password) override
    {
        atEdge([&] { Reference<css::util::XProtectable>(sheet_, UNO_QUERY_THROW)->protect(ou(password)); });
    }

    bool isSheetProtected() override
    {
        return atEdge([&] {
            return static_cast<bool>(Reference<css::util::XProtectable>(sheet_, UNO_QUERY_THROW)->isProtected());
        });
    }

    void select(const CellRange& r) override
    {
        atEdge([&] {
            const Reference<css::view::XSelectionSupplier> selection(controller(), UNO_QUERY);
            if (selection.is())
                selection->select(Any(range(r)));
        });
    }

    void show() override
    {
        atEdge([&] {
            const Reference<css::frame::XController> c = controller();
            if (!c.is())
                return;
            const Reference<css::awt::XWindow> window = c->getFrame()->getContainerWindow();
            if (!window.is())
                return;
            window->setVisible(true);
            if (const Reference<css::awt::XTopWindow> top(window, UNO_QUERY); top.is())
                top->toFront();
        });
    }

    void saveAs(const QString& path) override
    {
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        Sequence<css::beans::PropertyValue> args(3);
        auto* a = args.getArray();
        a[1] = property("Overwrite", Any(true));
        if (suffix == QLatin1String("ods")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("calc8"))));
            args.realloc(2);
        } else if (suffix == QLatin1String("fods")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("OpenDocument Spreadsheet Flat XML"))));
            args.realloc(2);
        } else if (suffix == QLatin1String("xlsx")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("Calc MS Excel 2007 XML"))));
            args.realloc(2);
        } else if (suffix == QLatin1String("xls")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("MS Excel 97"))));
            args.realloc(2);
        } else if (suffix == QLatin1String("csv")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("Text - txt - csv (StarCalc)"))));
            // comma, double quote, UTF-8, from line 1, standard formats,
            // default language, every text cell quoted, -, contents as shown
            a[2] = property("FilterOptions", Any(ou(QStringLiteral("44,34,76,1,,0,true,false,true"))));
        } else {
            throw SpreadsheetError(unknownFormatText(path));
        }
        try {
            atEdge([&] {
                Reference<css::frame::XStorable>(document_, UNO_QUERY_THROW)
                    ->storeToURL(ou(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)),
                                 args);
            });
        } catch (const SpreadsheetError& e) {
            // The office's own text names an internal function; say which file.
            throw SpreadsheetError(tr2(QStringLiteral("The file %1 cannot be written: %2"),
                                       QStringLiteral("Файл %1 не удается записать: %2"))
                                       .arg(QDir::toNativeSeparators(info.absoluteFilePath()), e.text()));
        }
    }

    void close() override
    {
        try {
            const Reference<css::util::XCloseable> closeable(document_, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
        } catch (...) {
            // gone already
        }
    }

    void markUnchanged() override
    {
        atEdge([&] { Reference<css::util::XModifiable>(document_, UNO_QUERY_THROW)->setModified(false); });
    }

    void watchClosing(std::function<void()> closed) override
    {
        // Told once, whichever comes first: the document closing, the
        // office ending.
        auto told = std::make_shared<bool>(false);
        const auto once = [closed = std::move(closed), told] {
            if (!*told) {
                *told = true;
                closed();
            }
        };
        atEdge([&] {
            Reference<css::lang::XComponent>(document_, UNO_QUERY_THROW)
                ->addEventListener(Reference<css::lang::XEventListener>(new ClosingListener(once)));
        });
        if (office_)
            QObject::connect(office_, &QProcess::finished, QCoreApplication::instance(), once);
    }

    static QString unknownFormatText(const QString& path)
    {
        return tr2(QStringLiteral("The file %1 has no known spreadsheet type (.ods, .fods, .xlsx, .xls, .csv)."),
                   QStringLiteral("Файл %1 не имеет известного типа таблицы (.ods, .fods, .xlsx, .xls, .csv)."))
            .arg(path);
    }

private:
    static Any toAny(const CellValue& value)
    {
        if (const auto* text = std::get_if<QString>(&value))
            return Any(ou(*text));
        if (const auto* number = std::get_if<double>(&value))
            return Any(*number);
        // An empty text leaves the cell empty; an empty Any would give #N/A.
        return Any(OUString());
    }

    static void check(const CellRange& r)
    {
        if (r.top < 1 || r.left < 1 || r.bottom < r.top || r.right < r.left)
            throw SpreadsheetError(officeFailureText(QStringLiteral("bad cell range %1,%2:%3,%4")
                                                         .arg(r.top)
                                                         .arg(r.left)
                                                         .arg(r.bottom)
                                                         .arg(r.right)));
    }

    Reference<css::table::XCellRange> range(const CellRange& r)
    {
        check(r);
        return sheet_->getCellRangeByPosition(r.left - 1, r.top - 1, r.right - 1, r.bottom - 1);
    }

    Reference<css::table::XCell> cell(int row, int column)
    {
        check(CellRange::cell(row, column));
        return sheet_->getCellByPosition(column - 1, row - 1);
    }

    void setProperty(const CellRange& r, const char* name, const Any& value)
    {
        atEdge([&] {
            Reference<css::beans::XPropertySet>(range(r), UNO_QUERY_THROW)
                ->setPropertyValue(OUString::createFromAscii(name), value);
        });
    }

    Reference<css::frame::XController> controller()
    {
        return Reference<css::frame::XModel>(document_, UNO_QUERY_THROW)->getCurrentController();
    }

    Reference<css::lang::XComponent> document_;
    Reference<css::sheet::XSpreadsheetDocument> spreadsheet_;
    Reference<css::sheet::XSpreadsheet> sheet_;
    QPointer<QProcess> office_;  // the office the document lives in
};

}  // namespace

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
        return std::make_unique<UnoWorkbook>(document, d->process.get());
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
        return std::make_unique<UnoWorkbook>(document, d->process.get());
    });
}

}  // namespace pelmora
