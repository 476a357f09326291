#include "platform/Dialogs.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <cstdio>

namespace pelmora {

namespace {

// Without a window: messages go to stderr, questions are answered No and
// file dialogs are cancelled, so nothing ever waits for an operator.
class ConsoleDialogs : public Dialogs {
public:
    void message(const QString& text) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    bool question(const QString& text) override
    {
        std::fprintf(stderr, "%s (No)\n", text.toLocal8Bit().constData());
        return false;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// The desktop's handlers for documents and addresses; programs start
// detached.
class DesktopShell : public Shell {
public:
    void openDocument(const QString& path) override
    {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    void openUrl(const QString& url) override
    {
        QDesktopServices::openUrl(QUrl::fromUserInput(url));
    }
    void startProgram(const QString& program, const QStringList& arguments) override
    {
        QProcess::startDetached(program, arguments);
    }
};

Dialogs* installedDialogs = nullptr;
Shell* installedShell = nullptr;

}  // namespace

Dialogs& Dialogs::instance()
{
    static ConsoleDialogs fallback;
    return installedDialogs ? *installedDialogs : fallback;
}

void Dialogs::install(Dialogs* dialogs) { installedDialogs = dialogs; }

Shell& Shell::instance()
{
    static DesktopShell fallback;
    return installedShell ? *installedShell : fallback;
}

void Shell::install(Shell* shell) { installedShell = shell; }

}  // namespace pelmora
