/*
 * Implements the test Dialogs and Shell services. Each service installs itself for its whole
 * lifetime and uninstalls on destruction. Dialog calls are recorded in order and answered from the
 * queues the test fills beforehand.
 */
#include "ScriptedDialogs.h"

#include <QDebug>

namespace pelmora::test {

ScriptedDialogs::ScriptedDialogs() { Dialogs::install(this); }
ScriptedDialogs::~ScriptedDialogs() { Dialogs::install(nullptr); }

void ScriptedDialogs::message(const QString& text) { messages << text; }

bool ScriptedDialogs::question(const QString& text)
{
    questions << text;
    // With no queued answer the question counts as a No. The flag lets the test report the
    // unscripted question.
    if (answers_.isEmpty()) {
        unexpectedQuestion = true;
        qWarning() << "ScriptedDialogs: unexpected question" << text;
        return false;
    }
    return answers_.dequeue();
}

QString ScriptedDialogs::openFileName(const QString& caption, const QString&, const QString&)
{
    fileDialogs << caption;
    // An empty queue gives an empty name, which callers may treat as a cancelled dialog.
    return fileNames_.isEmpty() ? QString() : fileNames_.dequeue();
}

QString ScriptedDialogs::saveFileName(const QString& caption, const QString&, const QString&)
{
    fileDialogs << caption;
    return fileNames_.isEmpty() ? QString() : fileNames_.dequeue();
}

RecordingShell::RecordingShell() { Shell::install(this); }
RecordingShell::~RecordingShell() { Shell::install(nullptr); }

}  // namespace pelmora::test
