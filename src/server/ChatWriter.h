#pragma once
// Writers of table CHAT shared by the phone commands, the disconnect
// sequence and the messages console.
#include <QString>
#include <optional>

namespace pelmora {

class Runner;

// Adds one CHAT row with the sentinel-guarded insert on `runner` (the
// general runner); the text is cut to 1000 characters with cutChatText. A
// database failure (fb::Error) reaches the caller.
void AppendChatMessage(Runner& runner, const QString& name, const QString& ip,
                       const QString& forClient, const QString& text);

// A text a phone supplies, made fit to stand inside markup: "<" becomes
// "‹" (U+2039) and ">" becomes "›" (U+203A), both in Windows-1251, so a
// phone cannot forge a sender, an address or a second message.
QString phoneTextInMarkup(QString text);

// A CHAT_TEXT as AppendChatMessage stores it: cut to 1000 characters.
QString storedChatText(const QString& text);

// Cuts a CHAT_TEXT to `limit` characters. A message element keeps its
// closing tags: of "<Msg>...<Text>" text "</Text></Msg>" only the text inside
// is cut, so a long message still reads as a message (a plain cut would drop
// "</Text></Msg>" and leave phones an empty text). Anything else, and an
// element that would not fit the column even so, is cut as a whole.
QString cutChatText(const QString& text, int limit);

// The CHAT_TEXT of a client's exit message, from its additional settings,
// or nothing when the settings ask for none. `moment` is the date-time
// text put before the exit text when the settings ask for it.
std::optional<QString> exitMessageText(const QString& settings, const QString& moment);

// Writes the exit message of a client whose session ended, when its
// settings ask for one: from ADMIN to the whole group of the account.
void writeExitMessage(Runner& runner, const QString& clientName, const QString& settings);

}  // namespace pelmora
