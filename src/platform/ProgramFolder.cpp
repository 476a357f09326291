#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelmora {

namespace {

const QString kHomeOption = QStringLiteral("--home");

QString& chosenFolder()
{
    static QString folder;
    return folder;
}

// Absolute, cleaned, ending with '/'.
QString normalized(const QString& folder)
{
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// $PELMORA_HOME, else the folder of the executable.
QString defaultFolder()
{
    const QString home = qEnvironmentVariable("PELMORA_HOME");
    return normalized(home.isEmpty() ? executableFolder() : home);
}

}  // namespace

QString programFolder()
{
    QString& folder = chosenFolder();
    if (folder.isEmpty())
        folder = defaultFolder();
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
        if (argument == kHomeOption) {
            if (i + 1 < arguments.size())
                home = arguments[++i];
        } else if (argument.startsWith(prefix)) {
            home = argument.mid(prefix.size());
        } else {
            rest << argument;
        }
    }
    setProgramFolder(home.isEmpty() ? defaultFolder() : home);
    return rest;
}

QString programPath(const QString& name) { return programFolder() + name; }

bool ensureProgramFolders()
{
    bool made = true;
    for (const char* name : {"report", "SIMPLE", "IMG"})
        made = QDir().mkpath(programPath(QLatin1String(name))) && made;
    return made;
}

}  // namespace pelmora
