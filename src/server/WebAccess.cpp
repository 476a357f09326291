/*
 * Keeps resume tokens in memory under the SHA-256 of each token, and writes them to a JSON file
 * shortly after every change. issue() stores a new entry with a salted PBKDF2 hash of the
 * account's password and returns the token itself, which is never stored; redeem() finds the entry
 * by hashing the token again, checks the login and removes it, so each token works once. Entries
 * older than kResumeMs are dropped whenever tokens are loaded, issued or redeemed, and each
 * insertion or removal goes through changed(), which arms the single-shot save timer.
 */
#include "server/WebAccess.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>

namespace pelmora {

namespace {

constexpr int kHashRounds = 4096;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// Equal bytes, compared in a time that does not tell how much of a guess
// was right.
bool sameBytes(const QByteArray& x, const QByteArray& y)
{
    // Different lengths return at once; equal lengths always walk every byte, ORing the
    // differences, so no early exit shows where the first one lies.
    if (x.size() != y.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    // bounded(256) gives each byte a value 0–255 from the system generator.
    for (char& byte : bytes)
        byte = static_cast<char>(random->bounded(256));
    return bytes;
}

QByteArray tokenKey(const QString& token)
{
    // Hex of a 32-byte digest: always 64 characters, which is what useFile() requires of a stored
    // key.
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QByteArray passwordHash(const QString& password, const QByteArray& salt)
{
    // 4096 rounds of PBKDF2 with SHA-256 over the UTF-8 password, giving a 32-byte hash.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, kHashRounds,
                                              kHashBytes);
}

QByteArray fromBase64(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

QString toBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace

bool WebAccess::Account::passwordIs(const QString& current) const
{
    // A guest entry has no salt and so never matches.
    return !salt.isEmpty() && sameBytes(passwordHash, pelmora::passwordHash(current, salt));
}

WebAccess::WebAccess() : guestToken_(newToken())
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    // All changes within 500 ms of the first are written by a single save().
    QObject::connect(&saveTimer_, &QTimer::timeout, [this] { save(); });
}

WebAccess::~WebAccess()
{
    save();
}

QString WebAccess::newToken()
{
    // 18 random bytes make exactly 24 base64url characters, so there is no padding to omit.
    return QString::fromLatin1(
        randomBytes(18).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool WebAccess::isGuestToken(const QString& text) const
{
    return sameBytes(text.toUtf8(), guestToken_.toUtf8());
}

void WebAccess::useFile(const QString& path, qint64 nowMs)
{
    // Pending changes are written to the old file before switching; the entries loaded next start
    // clean.
    save();
    file_ = path;
    resume_.clear();
    dirty_ = false;
    if (file_.isEmpty())
        return;
    QFile in(file_);
    // A missing or unreadable file leaves an empty set, written to this path on the next change.
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QJsonArray tokens = QJsonDocument::fromJson(in.readAll()).object().value(QLatin1String("tokens")).toArray();
    for (const QJsonValue& value : tokens) {
        const QJsonObject o = value.toObject();
        const QByteArray key = o.value(QLatin1String("token")).toString().toLatin1();
        Entry entry;
        entry.account.name = o.value(QLatin1String("name")).toString();
        entry.account.login = o.value(QLatin1String("login")).toString();
        entry.account.guest = o.value(QLatin1String("guest")).toBool();
        entry.account.salt = fromBase64(o.value(QLatin1String("salt")));
        entry.account.passwordHash = fromBase64(o.value(QLatin1String("password")));
        // Times are kept as JSON numbers (doubles), which hold millisecond times exactly.
        entry.issuedMs = qint64(o.value(QLatin1String("issued")).toDouble());
        // Entries with a malformed key, or a non-guest without a 32-byte hash, are skipped.
        if (key.size() == 64 && (entry.account.guest || entry.account.passwordHash.size() == kHashBytes))
            resume_.insert(key, entry);
    }
    // Outlived entries removed here mark the set dirty, so the shortened file is written soon.
    forgetOutlived(nowMs);
}

bool WebAccess::save()
{
    saveTimer_.stop();
    if (!dirty_ || file_.isEmpty())
        return true;
    QJsonArray tokens;
    for (auto it = resume_.cbegin(); it != resume_.cend(); ++it) {
        const Account& a = it->account;
        tokens.append(QJsonObject{{QLatin1String("token"), QString::fromLatin1(it.key())},
                                  {QLatin1String("name"), a.name},
                                  {QLatin1String("login"), a.login},
                                  {QLatin1String("guest"), a.guest},
                                  {QLatin1String("salt"), toBase64(a.salt)},
                                  {QLatin1String("password"), toBase64(a.passwordHash)},
                                  {QLatin1String("issued"), double(it->issuedMs)}});
    }
    QSaveFile out(file_);
    // QSaveFile writes a temporary file and replaces the old one only on commit(), so a failed
    // write keeps the previous file; dirty_ stays set for a later try.
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(QJsonObject{{QLatin1String("tokens"), tokens}}).toJson(QJsonDocument::Compact);
    if (out.write(bytes) != bytes.size() || !out.commit())
        return false;
    // A file that was there before keeps its mode through the save: made
    // private again.
    QFile::setPermissions(file_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    dirty_ = false;
    return true;
}

void WebAccess::changed()
{
    dirty_ = true;
    if (!file_.isEmpty() && !saveTimer_.isActive())
        saveTimer_.start();
}

QString WebAccess::issue(const Account& account, qint64 nowMs)
{
    forgetOutlived(nowMs);
    // Outlived entries go first; if 4096 still remain, the one with the smallest issuedMs is
    // dropped, so the count never exceeds the limit.
    if (resume_.size() >= kMaxResumeTokens) {
        const auto oldest = std::min_element(resume_.begin(), resume_.end(), [](const Entry& a, const Entry& b) {
            return a.issuedMs < b.issuedMs;
        });
        resume_.erase(oldest);
    }
    Entry entry{account, nowMs};
    // The plain password is never kept; a guest gets neither salt nor hash.
    entry.account.password.clear();
    if (!account.guest) {
        entry.account.salt = randomBytes(kSaltBytes);
        entry.account.passwordHash = passwordHash(account.password, entry.account.salt);
    }
    QString token = newToken();
    resume_.insert(tokenKey(token), entry);
    changed();
    return token;
}

std::optional<WebAccess::Account> WebAccess::redeem(const QString& token, const QString& login, qint64 nowMs)
{
    forgetOutlived(nowMs);
    const auto it = resume_.find(tokenKey(token));
    // A wrong login leaves the token in place.
    if (it == resume_.end() || it->account.login != login)
        return std::nullopt;
    Account account = it->account;
    resume_.erase(it);
    changed();
    return account;
}

void WebAccess::forgetOutlived(qint64 nowMs)
{
    // Strictly older than 24 h: a token issued exactly kResumeMs ago is still kept.
    if (resume_.removeIf([nowMs](const auto& entry) { return nowMs - entry.value().issuedMs > kResumeMs; }) > 0)
        changed();
}

}  // namespace pelmora
