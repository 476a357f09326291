#pragma once
// A Dialogs service for tests: answers come from a queue, everything shown
// is recorded. A question with no queued answer fails the test loudly.
#include "platform/Dialogs.h"

#include <QQueue>
#include <QStringList>

namespace pelmora::test {

class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs();   // installs itself
    ~ScriptedDialogs() override;  // restores the default

    void queueAnswer(bool yes) { answers_.enqueue(yes); }
    void queueFileName(const QString& name) { fileNames_.enqueue(name); }

    void message(const QString& text) override;
    bool question(const QString& text) override;
    QString openFileName(const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder,
                         const QString& filter) override;

    QStringList messages;    // message() texts, in order
    QStringList questions;   // question() texts, in order
    QStringList fileDialogs; // captions of file dialogs
    int pendingAnswers() const { return answers_.size(); }
    // True (and a test failure is recorded by the caller) when a question
    // came without a queued answer.
    bool unexpectedQuestion = false;

private:
    QQueue<bool> answers_;
    QQueue<QString> fileNames_;
};

// A Shell that only records what it was asked to open.
class RecordingShell : public Shell {
public:
    RecordingShell();
    ~RecordingShell() override;
    void openDocument(const QString& path) override { documents << path; }
    void openUrl(const QString& url) override { urls << url; }
    void startProgram(const QString& program, const QStringList& arguments) override
    {
        programs << (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
    }
    QStringList documents, urls, programs;
};

}  // namespace pelmora::test
