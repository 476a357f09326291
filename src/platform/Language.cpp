#include "platform/Language.h"

#include <QByteArray>
#include <QtGlobal>

namespace pelmora {

namespace {

// The locale name that decides the language of messages, in the order the
// C library consults the variables: the first one that is set and not empty.
QByteArray messagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// "ru_RU.UTF-8" -> "ru"; "ru@latin" -> "ru"; "C.UTF-8" -> "C".
QByteArray languagePart(const QByteArray& locale)
{
    qsizetype end = 0;
    while (end < locale.size() && locale[end] != '_' && locale[end] != '.' && locale[end] != '@')
        ++end;
    return locale.left(end);
}

}  // namespace

bool russian()
{
    return languagePart(messagesLocale()).compare("ru", Qt::CaseInsensitive) == 0;
}

QString tr2(const QString& english, const QString& russianText)
{
    return russian() ? russianText : english;
}

}  // namespace pelmora
