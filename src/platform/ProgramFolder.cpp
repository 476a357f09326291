/*
 * Decides, remembers and prepares the folder the program keeps its files in. The first call to
 * programFolder(), or initProgramFolder(), fixes the choice in one static string that later calls
 * reuse. setProgramFolder() replaces that string, and an empty value makes the next
 * programFolder() choose again. Every stored folder passes through normalized(), so programPath()
 * can append a name directly. prepareProgramFolder() and ensureProgramFolders() only create and
 * test folders and never change the choice.
 */
#include "platform/ProgramFolder.h"

#include "platform/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

const QString kHomeOption = QStringLiteral("--home");

// Empty means not chosen yet; the function-local static is built on first use, so even an early
// call finds it ready.
QString& chosenFolder()
{
    static QString folder;
    return folder;
}

// Absolute, cleaned, ending with '/'.
QString normalized(const QString& folder)
{
    // For example "data/x" with working folder /home/u gives "/home/u/data/x/"; "/" already ends
    // with the slash and stays as it is.
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString executableFolder()
{
    // applicationDirPath() needs the application object, so without one the executable's own path
    // is read from the /proc/self/exe link.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString cannotCreate(const QString& folder, const QString& reason)
{
    return tr2(QStringLiteral("The program folder %1 cannot be created (%2): choose another one with "
                              "--home DIR or PELMORA_HOME=DIR"),
               QStringLiteral("Папку программы %1 нельзя создать (%2): укажите другую через "
                              "--home DIR или PELMORA_HOME=DIR"))
        .arg(folder, reason);
}

QString cannotWrite(const QString& folder, const QString& reason)
{
    return tr2(QStringLiteral("The program folder %1 cannot be written (%2): choose another one with "
                              "--home DIR or PELMORA_HOME=DIR"),
               QStringLiteral("В папку программы %1 нельзя записать (%2): укажите другую через "
                              "--home DIR или PELMORA_HOME=DIR"))
        .arg(folder, reason);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Creates a file in the folder and removes it again: the one sure test
// (root passes every permission check, a read-only mount fails them all).
int tryWrite(const QString& folder)
{
    // The folder ends with '/', so the template names a file inside it; mkstemp replaces the six
    // X's and creates the file exclusively, and after a failure errno is the reason reported.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral(".write-test-XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return errno;
    ::close(fd);
    ::unlink(pattern.constData());
    return 0;
}

}  // namespace

QString userDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset, so the folder never depends on the working
    // directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return normalized(base + QStringLiteral("/pelmora"));
}

QString defaultProgramFolder(const QString& executableFolder)
{
    const QString home = qEnvironmentVariable("PELMORA_HOME");
    if (!home.isEmpty())
        return normalized(home);
    const QDir exe(executableFolder);
    // Either file marks the executable's folder as a program folder already in use, so a copy kept
    // beside its executable stays there.
    if (exe.exists(QStringLiteral("DEMO.GDB")) || exe.exists(QStringLiteral("SET.INI")))
        return normalized(executableFolder);
    return userDataFolder();
}

QString programFolder()
{
    QString& folder = chosenFolder();
    // Chosen on first use and kept, so later changes to PELMORA_HOME or to the executable folder
    // are not seen.
    if (folder.isEmpty())
        folder = defaultProgramFolder(executableFolder());
    return folder;
}

void setProgramFolder(const QString& folder)
{
    chosenFolder() = folder.isEmpty() ? QString() : normalized(folder);
}

QStringList initProgramFolder(const QStringList& arguments)
{
    QStringList rest;
    QString home;
    const QString prefix = kHomeOption + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Both "--home DIR" and "--home=DIR" are taken and the last one wins; a final "--home"
        // with no value is dropped, and an empty DIR falls back to the default.
        if (argument == kHomeOption) {
            if (i + 1 < arguments.size())
                home = arguments[++i];
        } else if (argument.startsWith(prefix)) {
            home = argument.mid(prefix.size());
        } else {
            rest << argument;
        }
    }
    setProgramFolder(home.isEmpty() ? defaultProgramFolder(executableFolder()) : home);
    return rest;
}

QString programPath(const QString& name) { return programFolder() + name; }

QString prepareProgramFolder()
{
    namespace fs = std::filesystem;
    const QString folder = programFolder();
    const fs::path path(QFile::encodeName(folder).toStdString());

    std::error_code error;
    const bool existed = fs::exists(path, error);
    if (!existed) {
        // create_directories returns false without an error when the folder appeared meanwhile, so
        // only a set error fails. Mode 0700 is given only to a folder made here; an existing one
        // keeps its own.
        if (!fs::create_directories(path, error) && error)
            return cannotCreate(folder, QString::fromStdString(error.message()));
        ::chmod(path.c_str(), S_IRWXU);
    } else if (!fs::is_directory(path, error)) {
        return cannotCreate(folder, errnoText(ENOTDIR));
    }

    // Tested before the subfolders are made, so an unwritable folder is reported as unwritable
    // rather than as a failed subfolder.
    if (const int failure = tryWrite(folder); failure != 0)
        return cannotWrite(folder, errnoText(failure));
    for (const char* sub : {"report", "SIMPLE", "IMG"}) {
        if (!fs::create_directories(path / sub, error) && error)
            return cannotWrite(folder, QString::fromStdString(error.message()));
    }
    return QString();
}

bool ensureProgramFolders()
{
    bool made = true;
    for (const char* name : {"report", "SIMPLE", "IMG"})
        made = QDir().mkpath(programPath(QLatin1String(name))) && made;
    return made;
}

}  // namespace pelmora
