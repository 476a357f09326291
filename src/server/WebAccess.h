#pragma once
// What the browser app may give in place of a password, on a WebSocket
// only: the guest token of the address the operator hands out (made anew
// at each start of the program, so the guest account's own password never
// reaches a page), and resume tokens, one per session, with which a page
// that was reloaded or lost its connection takes its session up again
// without keeping a password.
//
// Resume tokens outlive a restart of the program: they are kept in a file
// of the program folder (WEBSESSIONS.JSON, mode 0600) that holds no token
// and no password, only the SHA-256 of each token, its account, the time
// it was issued and a salted PBKDF2 hash of the password it was issued
// for, so that a changed password still ends the session.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimer>
#include <optional>

namespace pelmora {

class WebAccess {
public:
    // Whom a token stands for: an account by its login, or the guest
    // account by its name. `password` is given to issue() and never kept;
    // a redeemed account carries the proof of it instead.
    struct Account {
        QString name;
        QString login;
        QString password;
        bool guest = false;
        QByteArray salt;
        QByteArray passwordHash;
        // Whether `current` is the password the token was issued for.
        bool passwordIs(const QString& current) const;
    };
    // A resume token is good for one login within this time, and no more
    // than this many are kept (the oldest go first).
    static constexpr qint64 kResumeMs = 24 * 3600 * 1000;
    static constexpr int kMaxResumeTokens = 4096;
    // How soon after a change the file is written (all changes of a burst
    // of logins at once); it is written at once when the program ends.
    static constexpr int kSaveDelayMs = 500;

    WebAccess();
    ~WebAccess();
    WebAccess(const WebAccess&) = delete;
    WebAccess& operator=(const WebAccess&) = delete;

    // Keeps the resume tokens in this file from now on, taking up those it
    // holds (the outlived ones are dropped). An empty path: memory only.
    void useFile(const QString& path, qint64 nowMs);
    // Writes the file now if a change is waiting; false when it failed.
    bool save();

    const QString& guestToken() const { return guestToken_; }
    bool isGuestToken(const QString& text) const;

    // A new resume token for the session that has just logged in.
    QString issue(const Account& account, qint64 nowMs);
    // The account of a resume token given with `login`, and the token is
    // spent; nullopt when it is unknown, outlived or given with another login.
    std::optional<Account> redeem(const QString& token, const QString& login, qint64 nowMs);
    int resumeCount() const { return int(resume_.size()); }

    // The first line of the guest's greeting at its last login: the
    // business's name when WEBTITLE does not give one.
    const QString& guestGreeting() const { return guestGreeting_; }
    void setGuestGreeting(const QString& line) { guestGreeting_ = line; }

    // A token: 144 random bits in base64url (24 characters).
    static QString newToken();

    static constexpr const char* kFileName = "WEBSESSIONS.JSON";

private:
    struct Entry {
        Account account;
        qint64 issuedMs = 0;
    };
    void forgetOutlived(qint64 nowMs);
    void changed();

    QString guestToken_;
    QString guestGreeting_;
    // By the SHA-256 of the token (hex).
    QHash<QByteArray, Entry> resume_;
    QString file_;
    bool dirty_ = false;
    QTimer saveTimer_;
};

}  // namespace pelmora
