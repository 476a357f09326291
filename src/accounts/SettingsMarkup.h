#pragma once
// The additional settings of one client (column TC_SETDODATK): the markup
// the session server reads at login and at disconnection, built and read
// here for the settings window.
#include <QString>
#include <QStringList>

namespace pelmora::accounts {

// The settings as the settings window shows them.
struct ClientSettings {
    QStringList tables;       // granted menu tables, in LIST_MAINTABLE name order
    bool entryCommon = true;  // StatusPOVvhid: "zag" (common greeting) or "osob"
    bool entryDate = false;   // StatusPOVvhidDat
    QString entryText;        // StatusPOVvhidText
    bool exitOn = false;      // StatusPOVvihid
    bool exitDate = false;    // StatusPOVvihidDat
    QString exitText;         // StatusPOVvihidText
    bool receive = false;     // DostChitPov
    bool post = false;        // DostVidPov
    bool close = false;       // DostZakrPov

    bool operator==(const ClientSettings&) const = default;
};

// The stored text: one "<DT>name</DT>" line per granted table, then the
// nine setting lines; every line ends with CR LF.
QString settingsMarkup(const ClientSettings& settings);

// True when the stored text grants `table` anywhere.
bool grantsTable(const QString& markup, const QString& table);

// Reads a stored text (empty for a client without settings). Only the
// tables of `available` (the tables that exist, in order) can be granted.
// An entry source other than "zag"/"osob" reads as common with no date and
// no text; an exit flag other than "1" reads as off with no date and text.
ClientSettings readSettings(const QString& markup, const QStringList& available);

}  // namespace pelmora::accounts
