#include "server/WebAccess.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>

namespace pelmora {

namespace {

// Equal texts, compared in a time that does not tell how much of a guess
// was right.
bool sameText(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

}  // namespace

WebAccess::WebAccess() : guestToken_(newToken()) {}

QString WebAccess::newToken()
{
    QByteArray bytes(18, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    for (char& byte : bytes)
        byte = static_cast<char>(random->bounded(256));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool WebAccess::isGuestToken(const QString& text) const
{
    return sameText(text, guestToken_);
}

QString WebAccess::issue(const Account& account, qint64 nowMs)
{
    forgetOutlived(nowMs);
    if (resume_.size() >= kMaxResumeTokens) {
        const auto oldest = std::min_element(resume_.begin(), resume_.end(), [](const Entry& a, const Entry& b) {
            return a.issuedMs < b.issuedMs;
        });
        resume_.erase(oldest);
    }
    QString token = newToken();
    resume_.insert(token, Entry{account, nowMs});
    return token;
}

std::optional<WebAccess::Account> WebAccess::redeem(const QString& token, const QString& login, qint64 nowMs)
{
    forgetOutlived(nowMs);
    const auto it = resume_.find(token);
    if (it == resume_.end() || it->account.login != login)
        return std::nullopt;
    Account account = it->account;
    resume_.erase(it);
    return account;
}

void WebAccess::forgetOutlived(qint64 nowMs)
{
    resume_.removeIf([nowMs](const auto& entry) { return nowMs - entry.value().issuedMs > kResumeMs; });
}

}  // namespace pelmora
