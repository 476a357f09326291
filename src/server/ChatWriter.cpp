/*
 * Writes CHAT rows and prepares their text. Phone text has its angle brackets swapped for
 * look-alike characters, and message texts are cut to length without losing their closing tags.
 * AppendChatMessage cuts the text with storedChatText, then inserts it through the
 * sentinel-guarded insert. writeExitMessage builds the exit text from the client's settings and
 * sends it from the admin name to ALL.
 */
#include "server/ChatWriter.h"

#include "platform/DateTimeText.h"
#include "platform/Tags.h"
#include "server/Session.h"
#include "store/DataModule.h"
#include "store/Schema.h"

namespace pelmora {

namespace {

constexpr int kChatTextLimit = 1000;
constexpr int kChatColumnSize = 3000;
constexpr int kDatedExitLimit = 989;
constexpr int kPlainExitLimit = 970;

const QStringList& chatColumns()
{
    static const QStringList columns{
        QStringLiteral("CHAT_NP"),        QStringLiteral("CHAT_NAMECLIENT"),
        QStringLiteral("CHAT_IP"),        QStringLiteral("CHAT_FORCLIENT"),
        QStringLiteral("CHAT_TEXT"),
    };
    return columns;
}

}  // namespace

QString phoneTextInMarkup(QString text)
{
    text.replace(QLatin1Char('<'), QChar(0x2039));
    text.replace(QLatin1Char('>'), QChar(0x203A));
    return text;
}

QString cutChatText(const QString& text, int limit)
{
    static const QString open = QStringLiteral("<Text>");
    static const QString close = QStringLiteral("</Text></Msg>");
    // The text counts as a message element only when it starts with "<Msg>", ends with
    // "</Text></Msg>" and has a "<Text>" tag.
    const int start = text.indexOf(open);
    if (text.startsWith(QLatin1String("<Msg>")) && text.endsWith(close) && start >= 0) {
        const int from = start + open.size();
        // Length of the inner text. For "<Msg><Text>abc</Text></Msg>" (27 characters): from is
        // 5+6=11, and length is 27-13-11=3.
        const int length = text.size() - close.size() - from;
        // Negative when the "<Text>" found overlaps the closing tags; such text falls through to
        // the plain cut.
        if (length >= 0) {
            if (length <= limit)
                return text;
            const QString cut = text.left(from) + text.mid(from, limit) + close;
            // Everything before the inner text is kept in full, so a long prefix can push the
            // element past the 3000-character column; then the whole text is cut instead.
            if (cut.size() <= kChatColumnSize)
                return cut;
        }
    }
    return text.left(limit);
}

QString storedChatText(const QString& text)
{
    return cutChatText(text, kChatTextLimit);
}

void AppendChatMessage(Runner& runner, const QString& name, const QString& ip,
                       const QString& forClient, const QString& text)
{
    schema::sentinelGuardedInsert(runner, schema::SentinelTable::Chat, chatColumns(),
                                  QVariantList{name, ip, forClient, storedChatText(text)});
}

std::optional<QString> exitMessageText(const QString& settings, const QString& moment)
{
    if (ExtractTag(settings, u"<StatusPOVvihid>", u"</StatusPOVvihid>") != QLatin1String("1"))
        return std::nullopt;
    const QString text = ExtractTag(settings, u"<StatusPOVvihidText>", u"</StatusPOVvihidText>");
    if (text.isEmpty())
        return std::nullopt;
    const bool dated =
        ExtractTag(settings, u"<StatusPOVvihidDat>", u"</StatusPOVvihidDat>") == QLatin1String("1");
    // The dated form puts "[moment]" before the exit text and cuts both together.
    const QString body = dated
        ? (QLatin1Char('[') + moment + QLatin1Char(']') + text).left(kDatedExitLimit)
        : text.left(kPlainExitLimit);
    return QStringLiteral("<Msg><Text>") + body + QStringLiteral("</Text></Msg>");
}

void writeExitMessage(Runner& runner, const QString& clientName, const QString& settings)
{
    // The current time is read on every call, but a row is written only when the settings ask for
    // an exit message.
    if (const auto text = exitMessageText(settings, datetime::nowText()))
        AppendChatMessage(runner, kAdminName, QStringLiteral("ALL"), clientName, *text);
}

}  // namespace pelmora
