#pragma once
// What the messages and journal windows show of the markup they keep: a
// message by its words (and whether it carries a picture), a journal
// entry's place by the name of the menu item it is about.
#include <QString>

namespace pelmora::accounts {

// A stored CHAT_TEXT as the operator reads it: the date the phone put
// before the text, if any, then the text of its first <Text> element with
// its line breaks; markup without one shows with its tags taken out.
QString shownMessageText(const QString& stored);

// The file of a picture message (empty for any other message).
QString messagePicturePath(const QString& stored);

// What a TZ_DATABASE_LINK points at.
struct Place {
    enum class Kind { None, MenuRow, Message };
    Kind kind = Kind::None;
    QString table;     // the menu table (MenuRow)
    QString position;  // TM_X of the row, or the message's number
};
Place placeOf(const QString& link);

// The place as the grid shows it. `itemName` is the TM_NAME of the row
// (empty when it was not found); markup that names no place shows with
// its tags taken out.
QString shownPlace(const QString& link, const Place& place, const QString& itemName);

// A table name that may be put into a statement as it is.
bool plainTableName(const QString& name);

}  // namespace pelmora::accounts
