#pragma once
// What the browser app may give in place of a password, on a WebSocket
// only: the guest token of the address the operator hands out (made anew
// at each start of the program, so the guest account's own password never
// reaches a page), and resume tokens, one per session, with which a page
// that was reloaded or lost its connection takes its session up again
// without keeping a password. Tokens live in memory only.
#include <QHash>
#include <QString>
#include <optional>

namespace pelmora {

class WebAccess {
public:
    // Whom a token stands for: an account by its login and password (they
    // are checked again at each use), or the guest account by its name.
    struct Account {
        QString name;
        QString login;
        QString password;
        bool guest = false;
    };
    // A resume token is good for one login within this time, and no more
    // than this many are kept (the oldest go first).
    static constexpr qint64 kResumeMs = 24 * 3600 * 1000;
    static constexpr int kMaxResumeTokens = 4096;

    WebAccess();

    const QString& guestToken() const { return guestToken_; }
    bool isGuestToken(const QString& text) const;

    // A new resume token for the session that has just logged in.
    QString issue(const Account& account, qint64 nowMs);
    // The account of a resume token given with `login`, and the token is
    // spent; nullopt when it is unknown, outlived or given with another login.
    std::optional<Account> redeem(const QString& token, const QString& login, qint64 nowMs);

    // The first line of the guest's greeting at its last login: the
    // business's name when WEBTITLE does not give one.
    const QString& guestGreeting() const { return guestGreeting_; }
    void setGuestGreeting(const QString& line) { guestGreeting_ = line; }

    // A token: 144 random bits in base64url (24 characters).
    static QString newToken();

private:
    struct Entry {
        Account account;
        qint64 issuedMs = 0;
    };
    void forgetOutlived(qint64 nowMs);

    QString guestToken_;
    QString guestGreeting_;
    QHash<QString, Entry> resume_;
};

}  // namespace pelmora
