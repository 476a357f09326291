#pragma once
// The operator's side of the client accounts (table CLIENT): create, edit
// and delete one account at a time, on the general statement runner, with
// the list TABLE_CLIENT reopened after every change. Questions and messages
// go through the Dialogs service.
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora {
class TDANI;
}

namespace pelmora::accounts {

// What the account boxes hold when the action button is pressed.
struct AccountInput {
    QString name;
    QString phone;
    QString login;
    QString password;
    std::optional<QString> banDate;  // the text to store; nullopt: no ban (NULL)
};

// A name as the database compares it: trailing blanks do not count.
QString storedForm(const QString& name);

// "ADMIN", "Admin" and "admin" (case-sensitive, trailing blanks ignored as
// the database ignores them): the operator's identity in the messages.
bool isReservedName(const QString& name);

// The name of CLIENT's sentinel row.
inline const QString kSentinelName = QStringLiteral("^none");

class ClientAccounts {
public:
    explicit ClientAccounts(TDANI& data) : data_(data) {}

    // Returns true when the client was created; the list's current row is
    // then that client, for the additional settings window to open on.
    bool create(const AccountInput& input);
    // A change of the name or the login is refused while the selected
    // client has a session (ACTIVCONNECT); other changes are made.
    void edit(const AccountInput& input);
    void remove();

    // "Can not delete, as there are active clients" in the chosen language.
    static QString activeClientsText();
    // The refusal of a change of name or login while the client is connected.
    static QString connectedIdentityText();

private:
    bool createSteps(const AccountInput& input);
    void editSteps(const AccountInput& input);
    void removeSteps();
    bool pairTaken(const AccountInput& input, const std::optional<QString>& exceptName);
    bool insertRow(const AccountInput& input);
    bool updateRow(const AccountInput& input, const QString& selectedName);
    bool hasSession(const QString& name);
    bool moveToClient(const QString& name);
    QString selectedName() const;

    TDANI& data_;
};

// The menu tables of LIST_MAINTABLE in name order (read on RIZNE).
QStringList menuTables(TDANI& data);

// Saves a client's additional settings: nothing when the list is empty,
// else after a Yes the update on RIZNE and the list reopened on the same
// row. A failed update (most often a text longer than the column) shows its
// message and leaves the stored value as it was. Returns false when nothing
// was done (the settings window then stays open).
bool saveSettings(TDANI& data, const QString& clientName, const QString& markup);

}  // namespace pelmora::accounts
