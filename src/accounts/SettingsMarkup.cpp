/*
 * Turns ClientSettings into the stored tag text and back, as flat <tag>value</tag> pairs with
 * "1"/"0" flags and CR LF after each line. settingsMarkup writes every field unconditionally.
 * readSettings reads the entry and exit details only when their controlling tag holds an accepted
 * value, so a round trip drops exit date and text whenever exitOn is false.
 */
#include "accounts/SettingsMarkup.h"

#include "platform/Tags.h"

namespace pelmora::accounts {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString element(const QString& tag, const QString& value)
{
    return QLatin1Char('<') + tag + QLatin1Char('>') + value + QStringLiteral("</") + tag
           + QLatin1Char('>');
}

QString value(const QString& markup, const QString& tag)
{
    // ExtractTag receives the opening and closing tag texts, both built from the same name.
    return ExtractTag(markup, QString(QLatin1Char('<') + tag + QLatin1Char('>')),
                      QString(QStringLiteral("</") + tag + QLatin1Char('>')));
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Only the exact text "1" counts as on; any other value, including an empty one, reads as off.
bool isOne(const QString& markup, const QString& tag) { return value(markup, tag) == QLatin1String("1"); }

}  // namespace

QString settingsMarkup(const ClientSettings& s)
{
    QString text;
    for (const QString& table : s.tables)
        text += element(QStringLiteral("DT"), table) + kCrLf;
    const QString lines[] = {
        element(QStringLiteral("StatusPOVvhid"),
                s.entryCommon ? QStringLiteral("zag") : QStringLiteral("osob")),
        element(QStringLiteral("StatusPOVvhidDat"), flag(s.entryDate)),
        element(QStringLiteral("StatusPOVvhidText"), s.entryText),
        element(QStringLiteral("StatusPOVvihid"), flag(s.exitOn)),
        element(QStringLiteral("StatusPOVvihidDat"), flag(s.exitDate)),
        element(QStringLiteral("StatusPOVvihidText"), s.exitText),
        element(QStringLiteral("DostChitPov"), flag(s.receive)),
        element(QStringLiteral("DostVidPov"), flag(s.post)),
        element(QStringLiteral("DostZakrPov"), flag(s.close)),
    };
    for (const QString& line : lines)
        text += line + kCrLf;
    return text;
}

bool grantsTable(const QString& markup, const QString& table)
{
    // The closing tag is part of the searched text, so granting CLIENTS does not grant CLIENT:
    // "<DT>CLIENT</DT>" is not inside "<DT>CLIENTS</DT>".
    return markup.contains(element(QStringLiteral("DT"), table));
}

ClientSettings readSettings(const QString& markup, const QStringList& available)
{
    ClientSettings s;
    // Iterating `available` rather than the DT lines puts the tables in that order. It also drops
    // names not in that list and lists a table once even if the markup repeats it.
    for (const QString& table : available) {
        if (grantsTable(markup, table))
            s.tables << table;
    }

    const QString source = value(markup, QStringLiteral("StatusPOVvhid"));
    if (source == QLatin1String("zag") || source == QLatin1String("osob")) {
        s.entryCommon = source == QLatin1String("zag");
        s.entryDate = isOne(markup, QStringLiteral("StatusPOVvhidDat"));
        s.entryText = value(markup, QStringLiteral("StatusPOVvhidText"));
    }

    if (isOne(markup, QStringLiteral("StatusPOVvihid"))) {
        s.exitOn = true;
        s.exitDate = isOne(markup, QStringLiteral("StatusPOVvihidDat"));
        s.exitText = value(markup, QStringLiteral("StatusPOVvihidText"));
    }

    s.receive = isOne(markup, QStringLiteral("DostChitPov"));
    s.post = isOne(markup, QStringLiteral("DostVidPov"));
    s.close = isOne(markup, QStringLiteral("DostZakrPov"));
    return s;
}

}  // namespace pelmora::accounts
