#include "accounts/SettingsMarkup.h"

namespace pelmora::accounts {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The text between the first opening tag and the first closing tag, empty
// when the closing tag is missing or comes first (the reading rule of every
// markup reader in the system).
QString tagValue(const QString& text, const QString& openTag, const QString& closeTag)
{
    const qsizetype p = text.indexOf(openTag) + 1;   // 1-based, 0 when absent
    const qsizetype q = text.indexOf(closeTag) + 1;
    const qsizetype count = q - p - openTag.size();
    if (count <= 0)
        return {};
    return text.mid(p + openTag.size() - 1, count);
}

QString element(const QString& tag, const QString& value)
{
    return QLatin1Char('<') + tag + QLatin1Char('>') + value + QStringLiteral("</") + tag
           + QLatin1Char('>');
}

QString value(const QString& markup, const QString& tag)
{
    return tagValue(markup, QLatin1Char('<') + tag + QLatin1Char('>'),
                    QStringLiteral("</") + tag + QLatin1Char('>'));
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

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
    return markup.contains(element(QStringLiteral("DT"), table));
}

ClientSettings readSettings(const QString& markup, const QStringList& available)
{
    ClientSettings s;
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
