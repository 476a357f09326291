#pragma once
// The phone's messages and comments: messages to the operator, to one
// phone or to the own group, the personal and group lists, reading one
// message, closing one or several, and comments on menu rows and on
// messages. New CHAT rows reach phones through the event push, never from
// here.
#include "store/Firebird.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

namespace pelmora {

class Dispatcher;
class ProgramState;
class Runner;
class SessionServer;
struct PhoneRequest;
struct TClientPelmora;

class Messaging {
public:
    Messaging(SessionServer& server, ProgramState& state);
    void registerWith(Dispatcher& dispatcher);

    void CreateMsgForADMIN(PhoneRequest& request);   // 13
    void CreateMsgForCLIENT(PhoneRequest& request);  // 14
    void GetListPersonalMSG(PhoneRequest& request);  // 15
    void GetDataMSG(PhoneRequest& request);          // 16
    void GetListGrupaMSG(PhoneRequest& request);     // 17
    void CloseDataMSG(PhoneRequest& request);        // 18
    void CloseDataGroupMSG(PhoneRequest& request);   // 19
    void CreateCommentMenu(PhoneRequest& request);   // 26
    void CreateCommentMsg(PhoneRequest& request);    // 27

    // --- CHAT_TEXT markups ---------------------------------------------
    // "<Msg>[" moment "]<Text>" text "</Text></Msg>"
    static QString operatorMessage(const QString& moment, const QString& text);
    // "<Msg>[" moment "]<SenderIP>" ip "</SenderIP><SenderName>" name
    // "</SenderName><Text>" text "</Text></Msg>"
    static QString clientMessage(const QString& moment, const QString& ip, const QString& name,
                                 const QString& text);
    // The notice that the receiver was not found, in the operator's
    // language (the Russian form carries no sender name).
    static QString notFoundNotice(const QString& moment, const QString& ip, const QString& name);

    // --- Replies ---------------------------------------------------------
    // One CHAT row as the lists and the data reply read it.
    struct Row {
        qint32 number = 0;    // CHAT_NP
        QString name;         // CHAT_NAMECLIENT
        QString ip;           // CHAT_IP
        QString forClient;    // CHAT_FORCLIENT
        QString text;         // CHAT_TEXT
    };
    enum class ListKind { Personal, Group };
    // "OUT" when the row was written from `ip`, else "IN".
    static QString direction(const Row& row, const QString& ip);
    // The list reply for rows in reply order, seen from `ip`:
    // "<InOut#n>" ... "</InOutn><N#n>" ... "</Nn><TextPMSG#n>n. " ...
    // "</TextPMSGn>" per row and the count, or the "clean" answer.
    static QString messageList(ListKind kind, const QVector<Row>& rows, const QString& ip);
    // "N " number " ### From/От " ... " ### For/Для " ... " ### Text: " ...;
    // every field empty when there is no row.
    static QString messageData(const std::optional<Row>& row);

    // Which messages a session may read and close: those its personal and
    // group lists show. The mobile administrator, like the operator, may
    // reach every message.
    struct Visibility {
        QString condition;  // one line starting with "AND", or empty
        QVariantList params;
    };

private:
    // The list is read on a database worker; the reply and the report
    // line come back on the event loop.
    void sendList(PhoneRequest& request, ListKind kind, const QString& english, const QString& russian);
    static fb::ResultTable readList(Runner& runner, ListKind kind, const QString& ip, const QString& name);
    // False, with a report line when `report`, when the row is refused: a
    // picture message of the mobile administrator naming a file outside
    // IMG/.
    bool mayAppend(const QString& sender, const QString& name, const QString& text, bool report);
    // Writes one CHAT row for the phone at `sender` on a database worker
    // (the phone's later commands wait for it); `written` runs on the
    // event loop once it is stored. A failure is the command's failure.
    void appendChat(const QString& sender, const QString& name, const QString& ip, const QString& forClient,
                    const QString& text, std::function<void()> written);
    // Writes a comment the same way; `written` gets its position.
    void comment(PhoneRequest& request, const QString& openTag, const QString& closeTag, const QString& link,
                 std::function<void(qint32 position)> written);
    // Closes one message in the open transaction of `runner`; false when
    // the number is no integer or the statement fails.
    static bool closeOne(Runner& runner, const Visibility& visible, const QString& number, const QString& moment);
    void report(const QString& ip, const QString& english, const QString& russian);

    SessionServer& server_;
    ProgramState& state_;
};

}  // namespace pelmora
