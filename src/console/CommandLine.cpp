/*
 * Builds a parser and a usage text from the same option table. parse first looks for --help or
 * --version anywhere. Otherwise it reads the arguments left to right, finds each name, takes its
 * values and records at most one verb. Last, it checks every option's with list against that verb.
 * usage sorts the table into verbs, options for any verb and options for some verbs, all in one
 * column width.
 */
#include "console/CommandLine.h"

#include <algorithm>

namespace pelmora::cli {

namespace {

// Example: {"--home", {"DIR"}} gives "--home DIR", and with moreArguments "--home DIR...". An
// option without arguments that has moreArguments set gets "..." on its own name.
QString synopsis(const Option& option)
{
    QStringList parts{option.name};
    parts << option.arguments;
    if (option.moreArguments)
        parts.last() += QStringLiteral("...");
    return parts.join(QLatin1Char(' '));
}

}  // namespace

CommandLine::CommandLine(QString program, QString noVerb, QList<Option> options)
    : program_(std::move(program)), noVerb_(std::move(noVerb)), options_(std::move(options))
{
    // Both are verbs, since verb defaults to true, so usage lists them under Verbs. If a caller's
    // option has the same name, find returns the caller's option.
    options_ << Option{kHelp, {}, QStringLiteral("print this text and exit")}
             << Option{kVersion, {}, QStringLiteral("print the version and exit")};
}

const Option* CommandLine::find(const QString& name) const
{
    const auto it = std::find_if(options_.begin(), options_.end(),
                                 [&](const Option& option) { return option.name == name; });
    return it == options_.end() ? nullptr : &*it;
}

std::optional<Invocation> CommandLine::parse(const QStringList& arguments, QString* error) const
{
    Invocation invocation;
    // Asking for help or the version wins over everything else.
    for (const QString& asked : {kHelp, kVersion}) {
        if (arguments.contains(asked)) {
            invocation.verb = asked;
            invocation.given.insert(asked, {});
            return invocation;
        }
    }
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> inlineValue;
        // Only "--" arguments are split, at the first '='. So "--home=/a=b" gives the name
        // "--home" and the value "/a=b".
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            inlineValue = name.section(QLatin1Char('='), 1);
            name = name.section(QLatin1Char('='), 0, 0);
        }
        const Option* option = find(name);
        if (!option) {
            if (!name.startsWith(QLatin1Char('-')))
                return fail(QStringLiteral("unexpected argument '%1'").arg(name));
            return fail(QStringLiteral("unknown option '%1'").arg(name));
        }
        // A verb repeated on one line is caught here, before the check for two verbs.
        if (invocation.has(name))
            return fail(QStringLiteral("option '%1' given twice").arg(name));
        QStringList values;
        if (inlineValue) {
            // The inline form fills exactly one value, so options with no arguments or with
            // several are refused.
            if (option->arguments.size() != 1)
                return fail(QStringLiteral("option '%1' takes no value after '='").arg(name));
            values << *inlineValue;
        } else {
            for (const QString& argumentName : option->arguments) {
                // Fixed arguments are taken as they come, even when they start with "-" or "--".
                if (++i >= arguments.size())
                    return fail(QStringLiteral("option '%1' needs %2").arg(name, argumentName));
                values << arguments[i];
            }
            // The repeating tail stops before the next "--" argument, so a single-dash argument is
            // still taken as a value.
            while (option->moreArguments && i + 1 < arguments.size()
                   && !arguments[i + 1].startsWith(QLatin1String("--")))
                values << arguments[++i];
        }
        if (option->verb) {
            if (!invocation.verb.isEmpty())
                return fail(QStringLiteral("'%1' and '%2' cannot be given together").arg(invocation.verb, name));
            invocation.verb = name;
        }
        invocation.given.insert(name, values);
    }
    // Runs after the whole line is read, so the verb is known wherever it stood. find cannot be
    // null here, because only found names were inserted. When several options break their with
    // lists, QHash order decides which error is reported.
    for (auto it = invocation.given.cbegin(); it != invocation.given.cend(); ++it) {
        const Option* option = find(it.key());
        if (!option->with.isEmpty() && !option->with.contains(invocation.verb))
            return fail(QStringLiteral("option '%1' goes only with %2")
                            .arg(it.key(), option->with.join(QStringLiteral(", "))));
    }
    return invocation;
}

QString CommandLine::usage() const
{
    QStringList modifiers;
    for (const Option& option : options_) {
        if (!option.verb && option.with.isEmpty())
            modifiers << QLatin1Char('[') + synopsis(option) + QLatin1Char(']');
    }
    QList<QPair<QString, QString>> rows{{QStringLiteral("(no verb)"), noVerb_}};
    for (const Option& option : options_) {
        if (option.verb)
            rows.append({synopsis(option), option.help});
    }
    QList<QPair<QString, QString>> common;
    QList<QPair<QString, QString>> some;
    for (const Option& option : options_) {
        if (!option.verb && option.with.isEmpty())
            common.append({synopsis(option), option.help});
        else if (!option.verb)
            some.append({synopsis(option), option.help + QStringLiteral(" (") + option.with.join(QStringLiteral(", "))
                                               + QLatin1Char(')')});
    }
    // All three sections share one width. If the widest first column is "--home DIR" (10
    // characters), every first column is padded to 12, so the help texts line up.
    qsizetype width = 0;
    for (const auto& row : rows + common + some)
        width = std::max(width, row.first.size());

    QString text = QStringLiteral("Usage: ") + program_ + QStringLiteral(" [VERB] ") +
                   modifiers.join(QLatin1Char(' ')) + QStringLiteral("\n\nVerbs:\n");
    const auto line = [&](const QPair<QString, QString>& row) {
        return QStringLiteral("  ") + row.first.leftJustified(width + 2) + row.second + QLatin1Char('\n');
    };
    for (const auto& row : rows)
        text += line(row);
    if (!common.isEmpty()) {
        text += QStringLiteral("\nWith any verb:\n");
        for (const auto& row : common)
            text += line(row);
    }
    if (!some.isEmpty()) {
        text += QStringLiteral("\nWith some verbs:\n");
        for (const auto& row : some)
            text += line(row);
    }
    return text;
}

}  // namespace pelmora::cli
