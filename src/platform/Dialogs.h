#pragma once
#include <QString>
#include <QStringList>

namespace pelmora {

// Every message box, Yes/No question and file dialog of the program goes
// through this service. The console installs the widget implementation;
// tests install a scripted one (see tests/support/ScriptedDialogs.h).
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // An information box with an OK button.
    virtual void message(const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool question(const QString& text) = 0;
    // File dialogs; an empty text when the operator cancels.
    virtual QString openFileName(const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& folder,
                                 const QString& filter) = 0;

    // The installed service. Without one, message() writes to stderr and
    // question() answers No, so headless code never blocks.
    static Dialogs& instance();
    // Installs a service (not owned); nullptr restores the default.
    static void install(Dialogs* dialogs);
};

// The shell's "open": documents, web addresses, mail links and programs.
// The program never waits for the result.
class Shell {
public:
    virtual ~Shell() = default;
    virtual void openDocument(const QString& path) = 0;
    virtual void openUrl(const QString& url) = 0;
    virtual void startProgram(const QString& program, const QStringList& arguments) = 0;

    static Shell& instance();
    static void install(Shell* shell);
};

}  // namespace pelmora
