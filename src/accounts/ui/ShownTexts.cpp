/*
 * Turns the markup kept in the database into what the messages and journal grids show. Tags become
 * spaces. A message shows its first <Text> element with tidied line breaks and the phone's
 * bracketed stamp in front, and a picture message yields its <Path>. A journal link becomes a
 * Place, a menu row or a message with its position, which shownPlace then words. shownPlace
 * expects the Place that placeOf made from the same link.
 */
#include "accounts/ui/ShownTexts.h"

#include "platform/Language.h"
#include "platform/Tags.h"

#include <QRegularExpression>

namespace pelmora::accounts {

namespace {

QString withoutTags(const QString& text)
{
    // Matches one tag with no angle bracket inside it; each becomes a space, and simplified() then
    // folds runs of whitespace and trims, so "<a>x</a><b>y</b>" shows as "x y".
    static const QRegularExpression tag(QStringLiteral("<[^<>]*>"));
    return QString(text).replace(tag, QStringLiteral(" ")).simplified();
}

}  // namespace

QString shownMessageText(const QString& stored)
{
    const int open = stored.indexOf(QLatin1String("<Text>"));
    // The element is extracted only when a closing </Text> follows the first opening one;
    // otherwise the whole markup shows with its tags taken out.
    if (open < 0 || stored.indexOf(QLatin1String("</Text>"), open) < 0)
        return withoutTags(stored);
    QString text = ExtractTag(stored, u"<Text>", u"</Text>");
    // CRLF is turned into LF before lone CRs are, so "a\r\nb\rc" gives three lines and not four.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // "<Msg>[date and time]<SenderIP>...": the date the phone wrote.
    static const QRegularExpression stamp(QStringLiteral("^<Msg>(\\[[^\\]<]*\\])"));
    // The stamp counts only straight after a leading <Msg> and may hold no ']' or '<';
    // "<Msg>[x]<SenderIP>…" puts "[x] " before the text, and anything else leaves the text as it
    // is.
    if (const QRegularExpressionMatch date = stamp.match(stored); date.hasMatch())
        text = date.captured(1) + QLatin1Char(' ') + text;
    return text;
}

QString messagePicturePath(const QString& stored)
{
    // Only markup holding a closing </MsgIMG> is a picture message; its path is trimmed.
    if (!stored.contains(QLatin1String("</MsgIMG>")))
        return {};
    return ExtractTag(stored, u"<Path>", u"</Path>").trimmed();
}

Place placeOf(const QString& link)
{
    Place place;
    // The position is read whatever the kind; a link with neither marker stays Kind::None with an
    // empty table.
    place.position = ExtractTag(link, u"<N>", u"</N>").trimmed();
    // The menu marker is tested first, so a link carrying both markers is a MenuRow.
    if (link.contains(QLatin1String("<CommentTableMenu>"))) {
        place.kind = Place::Kind::MenuRow;
        place.table = ExtractTag(link, u"<CommentTableMenu>", u"</CommentTableMenu>").trimmed();
    } else if (link.contains(QLatin1String("<CommentTableMsg>"))) {
        place.kind = Place::Kind::Message;
    }
    return place;
}

QString shownPlace(const QString& link, const Place& place, const QString& itemName)
{
    switch (place.kind) {
    case Place::Kind::MenuRow:
        // With an item name the wording quotes it; an empty name (row not found) takes the shorter
        // wording with the table and position only.
        if (!itemName.isEmpty())
            return tr2(QStringLiteral("%1: \"%2\" (s.n. %3)"), QStringLiteral("%1: \"%2\" (н/п %3)"))
                .arg(place.table, itemName, place.position);
        return tr2(QStringLiteral("%1, s.n. %2"), QStringLiteral("%1, н/п %2")).arg(place.table, place.position);
    case Place::Kind::Message:
        return tr2(QStringLiteral("Message s.n. %1"), QStringLiteral("Сообщение н/п %1")).arg(place.position);
    case Place::Kind::None:
        break;
    }
    // Kind::None falls through to here: the link shows with its tags taken out.
    return withoutTags(link);
}

bool plainTableName(const QString& name)
{
    // A letter, then at most 62 letters, digits or underscores, so 63 characters at most; empty
    // names, spaces, quotes and dots are refused.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,62}$"));
    return plain.match(name).hasMatch();
}

}  // namespace pelmora::accounts
