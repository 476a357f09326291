#include "server/EventPush.h"

#include "platform/Metrics.h"
#include "store/ProgramState.h"
#include "platform/Language.h"
#include "server/Cluster.h"
#include "server/Picture.h"
#include "server/SessionServer.h"
#include "store/DataModule.h"

#include <chrono>
#include <exception>
#include <optional>

namespace pelmora {

namespace {

const QString kAll = QStringLiteral("ALL");
const QString kInsertChat = QStringLiteral("EV_InsertCHAT");
const QString kDeleteChat = QStringLiteral("EV_DeleteCHAT");

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

bool isJournalEvent(const QString& name)
{
    return isOneOf(name, {"EV_InsertZHURNAL", "EV_UpdateZHURNAL", "EV_DeleteZHURNAL"});
}

bool isChatEvent(const QString& name)
{
    return isOneOf(name, {"EV_UpdateCHAT", "EV_InsertCHAT", "EV_DeleteCHAT"});
}

bool isConnectionEvent(const QString& name)
{
    return isOneOf(name, {"EV_InsertACTIVCONNECT", "EV_UpdateACTIVCONNECT", "EV_DeleteACTIVCONNECT"});
}

// Only the operator's own messages may name a picture file on this
// computer; a phone's text goes out as text whatever it holds.
bool isPictureMessage(const QString& sender, const QString& text)
{
    return sender == kAdminName && text.contains(QLatin1String("</MsgIMG>"));
}

}  // namespace

EventPush::EventPush(SessionServer& server, ProgramState& state, QObject* parent)
    : QObject(parent), server_(server), state_(state)
{
}

void EventPush::listenTo(EventListener& listener)
{
    connect(&listener, &EventListener::eventAlert, this,
            [this, &listener](const QString& name, int) {
                arrivedNs_ = listener.arrivedNs();
                HandleDatabaseEvent(name);
                arrivedNs_ = 0;
            });
}

void EventPush::HandleDatabaseEvent(const QString& name)
{
    // A failing statement ends the handling of this notification; the
    // delivery mark keeps its value, so the batch goes out again with the
    // next new message.
    try {
        if (isJournalEvent(name))
            emit journalChanged();
        if (name == kInsertChat)
            pushNewMessages();
        if (name == kDeleteChat)
            followDeletions();
        if (isChatEvent(name))
            emit messagesChanged();
        if (isConnectionEvent(name))
            refreshConnections();
        if (name == Cluster::kCommandEvent)
            server_.cluster().runCommands();
    } catch (const std::exception& e) {
        // The database went away: its loss is reported (once) instead, and
        // what was not pushed goes out when it is back.
        if (dynamic_cast<const fb::Error*>(&e) && !server_.databaseAnswers())
            return;
        // A phone's message behind the event: a report line, never a box.
        QString what = QString::fromUtf8(e.what());
        what.replace(QLatin1Char('\r'), QLatin1Char(' '));
        what.replace(QLatin1Char('\n'), QLatin1Char(' '));
        state_.report.append(tr2(QStringLiteral(" Database event [") + name + QStringLiteral("] failed: "),
                                 QStringLiteral(" Событие базы данных [") + name +
                                     QStringLiteral("] не обработано: ")) +
                             what);
    }
}

void EventPush::pushNewMessages()
{
    if (!server_.isListening())
        return;
    // Only the rows after the last one delivered, found through the key's
    // index: what the notification costs does not grow with the table.
    const fb::ResultTable rows = state_.data.DOD_RIZNE.select(
        {QStringLiteral("SELECT * FROM CHAT"),
         QStringLiteral("WHERE (CHAT_NP > ?) AND (CHAT_DATACLOSE IS NULL) AND (CHAT_FORCLIENT <> 'ADMIN')"),
         QStringLiteral("ORDER BY CHAT_NP")},
        {qint64(server_.lastPushedNP())});

    const SlotTable& table = server_.slotTable();
    std::optional<qint32> last;
    bool pushed = false;
    for (int row = 0; row < rows.size(); ++row) {
        const qint32 number = static_cast<qint32>(rows.value(row, QStringLiteral("CHAT_NP")).toLongLong());
        if (number == 0)
            continue;  // the sentinel row of an insert
        last = number;
        const QString address = rows.value(row, QStringLiteral("CHAT_IP")).toString();
        const QString forClient = rows.value(row, QStringLiteral("CHAT_FORCLIENT")).toString();
        const QString sender = rows.value(row, QStringLiteral("CHAT_NAMECLIENT")).toString();
        const QString text = rows.value(row, QStringLiteral("CHAT_TEXT")).toString();
        for (int i = 0; i < table.size(); ++i) {
            if (table[i].isFree())
                continue;
            if (address != kAll && table[i].IP == address) {
                // Only the first phone at that address.
                deliver(i, sender, text);
                pushed = true;
                break;
            }
            if (address == kAll && table[i].NameClient == forClient) {
                deliver(i, sender, text);
                pushed = true;
            }
        }
    }
    if (last)
        server_.setLastPushedNP(*last);
    // From the notification's arrival (it may have waited behind other
    // work of the event loop) to the messages handed to the phones'
    // connections.
    if (pushed && arrivedNs_ > 0) {
        const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        Metrics::process().pushLag.observe(double(now - arrivedNs_) / 1e9);
    }
}

void EventPush::deliver(int slot, const QString& sender, const QString& text)
{
    const TClientPelmora& session = server_.slotTable()[slot];
    const QString ip = session.IP;
    const QString group = session.NameClient;
    ++Metrics::process().messagesPushed;
    if (isPictureMessage(sender, text)) {
        SessionServer& server = server_;
        server_.SendPictureReply(ip, PictureMessagePath(text), PictureTargetSize(state_.settings),
                                 [&server, ip, text](const QByteArray& jpeg) {
                                     const PictureReply picture = BuildPictureMessage(
                                         text, jpeg, [&](const QString& caption) { return server.EncodeText(caption, ip); });
                                     server.countOutbound(ip, picture.traffic);
                                     return picture.markup;
                                 });
    } else {
        server_.SendReply(ip, text);
    }
    state_.report.append(tr2(QStringLiteral(" Sending a message to an active client "),
                             QStringLiteral(" Отправка сообщения активному клиенту ")) +
                         ip + tr2(QStringLiteral(" from the group "), QStringLiteral(" из групы ")) + group);
}

void EventPush::followDeletions()
{
    if (!server_.isListening())
        return;
    const fb::ResultTable result = state_.data.RIZNE.select(
        {QStringLiteral("SELECT MAX(CHAT_NP) FROM CHAT"), QStringLiteral("WHERE (CHAT_NP<>0)")});
    const qint32 newest =
        result.isEmpty() ? 0 : static_cast<qint32>(result.rows.first().first().toLongLong());  // NULL gives 0
    if (newest < server_.lastPushedNP())
        server_.setLastPushedNP(newest);
}

void EventPush::refreshConnections()
{
    View& connections = state_.data.TABLE_ACTIVCONNECT;
    if (connections.isOpen())
        connections.refresh();
}

}  // namespace pelmora
