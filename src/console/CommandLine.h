#pragma once
// The command line of pelmora: a table of options, each with the names of
// its arguments and one line of help, from which both the parser and the
// one usage text are made. A verb picks what the run does (at most one per
// run; none is the console); an option that is not a verb (--home) goes
// with any verb. --help and --version are always there.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora::cli {

struct Option {
    QString name;            // "--home"
    QStringList arguments;   // the names of its arguments in the usage: {"DIR"}
    QString help;            // one line
    bool verb = true;        // false: goes with any verb
    // The last argument repeats: it takes every following argument up to
    // the next one that starts with "--" (at least one).
    bool moreArguments = false;
    // An option that is not a verb and goes only with these verbs (empty:
    // with any verb).
    QStringList with = {};
};

// What one command line asked for.
struct Invocation {
    QString verb;                         // empty: no verb (the console)
    QHash<QString, QStringList> given;    // every option given, with its arguments

    bool has(const QString& name) const { return given.contains(name); }
    QStringList arguments(const QString& name) const { return given.value(name); }
    QString argument(const QString& name, int index = 0) const { return given.value(name).value(index); }
};

inline const QString kHelp = QStringLiteral("--help");
inline const QString kVersion = QStringLiteral("--version");

class CommandLine {
public:
    // `noVerb` is the help line of a run without a verb.
    CommandLine(QString program, QString noVerb, QList<Option> options);

    // The arguments after the program's name. An option of one argument
    // may also be written "--name=VALUE". nullopt with `error` set for an
    // unknown option, a missing argument, a second verb, an option given
    // twice, a stray argument or an option given without a verb it goes
    // with.
    std::optional<Invocation> parse(const QStringList& arguments, QString* error) const;

    // The usage text, ending with a line break.
    QString usage() const;

private:
    const Option* find(const QString& name) const;

    QString program_;
    QString noVerb_;
    QList<Option> options_;
};

}  // namespace pelmora::cli
