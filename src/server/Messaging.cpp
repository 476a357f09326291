/*
 * Runs the phone's chat and comment commands. registerWith binds each command to a handler that
 * takes tagged fields from the request text, builds the CHAT_TEXT markup and passes the database
 * step to server_.runDatabaseJob on the Chat, General or Journal lane. A completion callback then
 * sends the reply or report line. A result goes from the database step to its completion through a
 * shared_ptr made before the job starts. The writing commands first ask server_.mayWrite; the
 * list, read and close commands do not. visibleTo makes the SQL condition that limits reading and
 * closing to what the session's own lists show.
 */
#include "server/Messaging.h"

#include "store/ProgramState.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "platform/Tags.h"
#include "server/ChatWriter.h"
#include "server/Cluster.h"
#include "server/CommandError.h"
#include "server/Dispatcher.h"
#include "server/Journal.h"
#include "server/Picture.h"
#include "server/SessionServer.h"
#include "store/DataModule.h"

#include <exception>
#include <memory>

namespace pelmora {

namespace {

// "ALL" serves two purposes: as the <ClientIP> value it asks for a group message, and as CHAT_IP
// it marks the stored row as one, which the group list and visibleTo match with CHAT_IP='ALL'.
const QString kAll = QStringLiteral("ALL");

QString element(const QString& tag, const QString& value)
{
    return QLatin1Char('<') + tag + QLatin1Char('>') + value + QStringLiteral("</") + tag + QLatin1Char('>');
}

// "<tag#n>" value "</tagn>": the numbered elements of the message lists.
QString numbered(const QString& tag, int n, const QString& value)
{
    // The closing tag carries the number but no '#': numbered("N", 3, "42") gives "<N#3>42</N3>".
    // CloseDataGroupMSG reads the numbers back in this same shape.
    const QString number = QString::number(n);
    return QLatin1Char('<') + tag + QLatin1Char('#') + number + QLatin1Char('>') + value + QStringLiteral("</") +
        tag + number + QLatin1Char('>');
}

QString textOf(const QString& chatText)
{
    // The list and data replies show only this <Text> part, so the moment and the sender marks
    // stored around it stay hidden.
    return ExtractTag(chatText, u"<Text>", u"</Text>");
}

QString senderMark(const QString& ip)
{
    return QStringLiteral("<SenderIP>") + ip + QStringLiteral("</SenderIP>");
}

Messaging::Visibility visibleTo(const TClientPelmora& session)
{
    // An admin session gets an empty condition and no parameters, so reads and closes are filtered
    // only by CHAT_NP. The parameters follow the order of the ?s: IP, sender mark, name.
    if (session.isAdmin())
        return {};
    return {QStringLiteral("AND (((CHAT_NAMECLIENT<>'ADMIN') AND ((CHAT_IP=?) OR (CHAT_TEXT LIKE '%' || ? || '%')))"
                           " OR ((CHAT_FORCLIENT = ?) AND (CHAT_IP='ALL')))"),
            {session.IP, senderMark(session.IP), session.NameClient}};
}

Messaging::Row rowAt(const fb::ResultTable& table, int i)
{
    // Columns are read by name, and the values are put into the fields in Row's declared order.
    // CHAT_NP is read as a 64-bit value and narrowed to qint32.
    const auto text = [&](const char* column) { return table.value(i, QLatin1String(column)).toString(); };
    return {static_cast<qint32>(table.value(i, QStringLiteral("CHAT_NP")).toLongLong()), text("CHAT_NAMECLIENT"),
            text("CHAT_IP"), text("CHAT_FORCLIENT"), text("CHAT_TEXT")};
}

QVector<Messaging::Row> rowsOf(const fb::ResultTable& table)
{
    QVector<Messaging::Row> rows;
    rows.reserve(table.size());
    for (int i = 0; i < table.size(); ++i)
        rows << rowAt(table, i);
    return rows;
}

// The text of a phone's message or comment as it is stored. The mobile
// administrator holds the operator's credentials: its picture and choice
// messages are markup and stay as they are.
QString storedText(const TClientPelmora& session, const QString& text)
{
    return session.isAdmin() ? text : phoneTextInMarkup(text);
}

}  // namespace

Messaging::Messaging(SessionServer& server, ProgramState& state) : server_(server), state_(state) {}

void Messaging::registerWith(Dispatcher& dispatcher)
{
    // Each handler keeps a pointer to this object, so it must outlive the dispatcher's use of the
    // handlers.
    dispatcher.setHandler(PhoneCommand::CreateMsgForAdmin, [this](PhoneRequest& r) { CreateMsgForADMIN(r); });
    dispatcher.setHandler(PhoneCommand::CreateMsgForClient, [this](PhoneRequest& r) { CreateMsgForCLIENT(r); });
    dispatcher.setHandler(PhoneCommand::GetListPersonalMsg, [this](PhoneRequest& r) { GetListPersonalMSG(r); });
    dispatcher.setHandler(PhoneCommand::GetDataMsg, [this](PhoneRequest& r) { GetDataMSG(r); });
    dispatcher.setHandler(PhoneCommand::GetListGrupaMsg, [this](PhoneRequest& r) { GetListGrupaMSG(r); });
    dispatcher.setHandler(PhoneCommand::CloseDataMsg, [this](PhoneRequest& r) { CloseDataMSG(r); });
    dispatcher.setHandler(PhoneCommand::CloseDataGroupMsg, [this](PhoneRequest& r) { CloseDataGroupMSG(r); });
    dispatcher.setHandler(PhoneCommand::CreateCommentMenu, [this](PhoneRequest& r) { CreateCommentMenu(r); });
    dispatcher.setHandler(PhoneCommand::CreateCommentMsg, [this](PhoneRequest& r) { CreateCommentMsg(r); });
}

void Messaging::report(const QString& ip, const QString& english, const QString& russian)
{
    // Both language texts are passed to tr2, and its result becomes the server's event report for
    // this phone's address.
    server_.reportEvent(ip, tr2(english, russian));
}

bool Messaging::mayAppend(const QString& sender, const QString& name, const QString& text, bool report)
{
    // A picture message is read from the file its <Path> names when it is
    // pushed. From the mobile administrator's phone only a picture in the
    // program folder's IMG/ may be named: the phone must not make the
    // server read and send any file it can open.
    const QString stored = storedChatText(text);
    // The IMG/ check applies only when the sender's name is kAdminName and the stored text has a
    // closing </MsgIMG>. Every other message passes, whatever its path.
    if (name == kAdminName && stored.contains(QLatin1String("</MsgIMG>"))) {
        const QString path = PictureMessagePath(stored);
        if (!PathInsideFolder(path, programPath(QStringLiteral("IMG/")))) {
            // With report false the refusal is silent. CreateMsgForCLIENT uses this to decide
            // before its job runs and to report only afterwards.
            if (!report)
                return false;
            this->report(sender,
                   QStringLiteral(" A picture message refused: its picture must be a file in the IMG folder [") +
                       WorkReport::phoneText(path) + QLatin1Char(']'),
                   QStringLiteral(" Сообщение с рисунком отклонено: рисунок должен быть файлом в папке IMG [") +
                       WorkReport::phoneText(path) + QLatin1Char(']'));
            return false;
        }
    }
    return true;
}

void Messaging::appendChat(const QString& sender, const QString& name, const QString& ip, const QString& forClient,
                           const QString& text, std::function<void()> written)
{
    // A refused message ends the command: nothing is written, no report line is made, and no reply
    // is sent.
    if (!mayAppend(sender, name, text, true))
        return;
    // The CHAT writer keeps 1000 characters of the message's text, so a
    // cut to the 3000 of the column before it would only risk the
    // element's closing tags.
    server_.runDatabaseJob(
        sender, DatabaseWorkers::Lane::Chat,
        [name, ip, forClient, text](Runner& runner) { AppendChatMessage(runner, name, ip, forClient, text); },
        [written = std::move(written)](bool) { written(); });
}

// --- Markups ------------------------------------------------------------------

QString Messaging::operatorMessage(const QString& moment, const QString& text)
{
    // This markup has no SenderIP mark. direction() therefore recognises it as outgoing only
    // through its CHAT_IP and CHAT_FORCLIENT columns.
    return QStringLiteral("<Msg>[") + moment + QStringLiteral("]<Text>") + text + QStringLiteral("</Text></Msg>");
}

QString Messaging::clientMessage(const QString& moment, const QString& ip, const QString& name,
                                 const QString& text)
{
    // The SenderIP mark lets the sender's personal list find the row even though CHAT_IP holds the
    // receiver's address.
    return QStringLiteral("<Msg>[") + moment + QLatin1Char(']') + senderMark(ip) + element(QStringLiteral("SenderName"), name) +
        element(QStringLiteral("Text"), text) + QStringLiteral("</Msg>");
}

QString Messaging::notFoundNotice(const QString& moment, const QString& ip, const QString& name)
{
    // The notice carries the sender's own mark, so once written back to the sender it is listed
    // there as OUT.
    const QString head = QStringLiteral("<Msg>[") + moment + QLatin1Char(']') + senderMark(ip);
    return tr2(head + element(QStringLiteral("SenderName"), name) +
                   QStringLiteral("<Text>Client with the specified IP is not found, maybe hes not in touch</Text></Msg>"),
               head + QStringLiteral("<Text>Клиент с указанным IP не найден, возможно он не на связи</Text></Msg>"));
}

// --- 13: a message to the operator --------------------------------------------

void Messaging::CreateMsgForADMIN(PhoneRequest& request)
{
    // When mayWrite refuses this address the command ends here with no reply.
    if (!server_.mayWrite(request.ip))
        return;
    const QString body =
        storedText(request.session, ExtractTag(request.text, u"<CreateMsgForADMIN>", u"</CreateMsgForADMIN>"));
    const QString name = request.session.NameClient;
    const QString ip = request.ip;
    // CHAT_IP holds the sender's address and CHAT_FORCLIENT holds kAdminName. The sender's
    // personal list therefore shows this row as OUT by direction's second rule.
    appendChat(ip, name, ip, kAdminName, operatorMessage(datetime::dateTimeText(server_.now()), body), [this, ip, name] {
        report(ip, QStringLiteral(" Creating a client [") + name + QStringLiteral("] message to the administrator"),
               QStringLiteral(" Создание клиентом [") + name + QStringLiteral("] сообщения для администратора"));
    });
}

// --- 14: a message to one phone or to the own group ---------------------------

void Messaging::CreateMsgForCLIENT(PhoneRequest& request)
{
    if (!server_.mayWrite(request.ip))
        return;
    const QString receiver = ExtractTag(request.text, u"<ClientIP>", u"</ClientIP>");
    const QString body =
        storedText(request.session, ExtractTag(request.text, u"<CreateMsgForCLIENT>", u"</CreateMsgForCLIENT>"));
    const QString name = request.session.NameClient;
    const QString ip = request.ip;
    const QString moment = datetime::dateTimeText(server_.now());

    // A group row stores CHAT_IP 'ALL' and the sender's own NameClient as CHAT_FORCLIENT. The
    // group list reads rows whose CHAT_FORCLIENT is the reader's name, so the group is every
    // session with the same NameClient.
    if (receiver == kAll) {
        appendChat(ip, name, kAll, name, clientMessage(moment, ip, name, body), [this, ip, name] {
            report(ip, QStringLiteral(" Creating a client [") + name + QStringLiteral("] messages to its customers groups"),
                   QStringLiteral(" Создание клиентом [") + name + QStringLiteral("] сообщения для клиентов своей групы"));
        });
        return;
    }

    // The first phone at that address, logged in or not; an administrator
    // is no receiver, and a free slot is no phone.
    const SlotTable& table = server_.slotTable();
    int found = SlotTable::kNone;
    // The found check in the loop condition stops the scan at the first match, so a later slot
    // with the same address is never chosen.
    for (int i = 0; i < table.size() && found == SlotTable::kNone; ++i) {
        if (!table[i].isFree() && table[i].IP == receiver && !table[i].isAdmin())
            found = i;
    }
    // The same markup is used for a local receiver and for one found through the cluster lookup.
    const QString message = clientMessage(moment, ip, name, body);
    const auto written = [this, ip, name, receiver] {
        report(ip, QStringLiteral(" Creating a client [") + name + QStringLiteral("] messages to the client with the IP [") +
                   WorkReport::phoneText(receiver) + QLatin1Char(']'),
               QStringLiteral(" Создание клиентом [") + name + QStringLiteral("] сообщения для клиента с IP [") +
                   WorkReport::phoneText(receiver) + QLatin1Char(']'));
    };
    if (found != SlotTable::kNone) {
        // The row stores the receiver's address and the NameClient its slot holds now.
        appendChat(ip, name, receiver, table[found].NameClient, message, written);
        return;
    }
    // Else a phone logged in on another server on the database: that
    // server pushes the message to it. Looked up with the write, on the
    // database worker.
    const bool allowed = mayAppend(ip, name, message, false);
    const Cluster::RemoteLookup lookup = server_.cluster().remoteLookup();
    // The database step sets this flag and the completion reads it after that step ends.
    auto refused = std::make_shared<bool>(false);
    server_.runDatabaseJob(
        ip, DatabaseWorkers::Lane::Chat,
        [=](Runner& runner) {
            // The lookup runs on the job's runner with the receiver's address. An empty result
            // means no other server has that phone.
            if (const std::optional<QString> receiverName = lookup(runner, receiver)) {
                if (!allowed) {
                    *refused = true;
                    return;
                }
                AppendChatMessage(runner, name, receiver, *receiverName, message);
            } else {
                // The notice is written with the sender's own address and name, so it comes back
                // to the sender instead of the receiver. The completion still runs written(),
                // which reports a message to that address.
                AppendChatMessage(runner, name, ip, name, notFoundNotice(moment, ip, name));
            }
        },
        [this, ip, name, message, refused, written](bool) {
            if (*refused)
                mayAppend(ip, name, message, true);  // says why
            else
                written();
        });
}

// --- 15, 17: the personal and the group list ----------------------------------

QString Messaging::direction(const Row& row, const QString& ip)
{
    if (row.text.contains(senderMark(ip)))
        return QStringLiteral("OUT");
    if (row.ip == ip && row.forClient == kAdminName)
        return QStringLiteral("OUT");
    return QStringLiteral("IN");
}

QString Messaging::messageList(ListKind kind, const QVector<Row>& rows, const QString& ip)
{
    const bool personal = kind == ListKind::Personal;
    if (rows.isEmpty())
        return personal ? QStringLiteral("<CleanPersonalMSG>") : QStringLiteral("<CleanGrupaMSG>");
    QString reply;
    for (int i = 0; i < rows.size(); ++i) {
        // n counts rows from 1 in reply order and only numbers the elements. <N#n> carries
        // CHAT_NP, the value the close commands send back.
        const int n = i + 1;
        reply += numbered(QStringLiteral("InOut"), n, direction(rows[i], ip));
        reply += numbered(QStringLiteral("N"), n, QString::number(rows[i].number));
        reply += numbered(QStringLiteral("TextPMSG"), n, QString::number(n) + QStringLiteral(". ") + textOf(rows[i].text));
    }
    // Two rows end with "<KilPersonalMSG>2</KilPersonalMSG>" (or KilGrupaMSG). CloseDataGroupMSG
    // reads a count from the KilPersonalMSG tag.
    return reply + element(personal ? QStringLiteral("KilPersonalMSG") : QStringLiteral("KilGrupaMSG"),
                           QString::number(rows.size()));
}

void Messaging::sendList(PhoneRequest& request, ListKind kind, const QString& english, const QString& russian)
{
    const QString ip = request.ip;
    const QString name = request.session.NameClient;
    // The database step fills this table and the completion reads it.
    auto rows = std::make_shared<fb::ResultTable>();
    server_.runDatabaseJob(
        ip, DatabaseWorkers::Lane::General,
        [kind, ip, name, rows](Runner& runner) { *rows = readList(runner, kind, ip, name); },
        [this, kind, ip, rows, english, russian](bool) {
            // The completion does not check its bool argument and builds the reply from whatever
            // the table holds.
            server_.SendReply(ip, messageList(kind, rowsOf(*rows), ip));
            report(ip, english, russian);
        });
}

fb::ResultTable Messaging::readList(Runner& runner, ListKind kind, const QString& ip, const QString& name)
{
    if (kind == ListKind::Personal) {
        // Only open rows that no ADMIN sender wrote and that have the phone's address or sender
        // mark are read, newest CHAT_NP first. This is visibleTo's first branch plus
        // CHAT_DATACLOSE IS NULL.
        return runner.select(
            {QStringLiteral("SELECT * FROM CHAT"),
             QStringLiteral("WHERE (CHAT_NAMECLIENT<>'ADMIN') AND (CHAT_DATACLOSE IS NULL) AND ((CHAT_IP=?) OR "
                            "(CHAT_TEXT LIKE '%' || ? || '%'))"),
             QStringLiteral("ORDER BY CHAT_NP DESC")},
            {ip, senderMark(ip)});
    }
    // Group rows are matched by the session's name alone, not by its address, newest first.
    return runner.select({QStringLiteral("SELECT * FROM CHAT"),
                          QStringLiteral("WHERE (CHAT_FORCLIENT = ?) AND (CHAT_DATACLOSE IS NULL) AND (CHAT_IP='ALL')"),
                          QStringLiteral("ORDER BY CHAT_NP DESC")},
                         {name});
}

void Messaging::GetListPersonalMSG(PhoneRequest& request)
{
    sendList(request, ListKind::Personal, QStringLiteral(" Request of the client on list of the personal messages"),
             QStringLiteral(" Запрос клиента на список личных сообщений"));
}

void Messaging::GetListGrupaMSG(PhoneRequest& request)
{
    sendList(request, ListKind::Group, QStringLiteral(" Inquiry of the client about the list of the general messages"),
             QStringLiteral(" Запрос клиента на список общих сообщений"));
}

// --- 16: one message ----------------------------------------------------------

QString Messaging::messageData(const std::optional<Row>& row)
{
    const Row empty;
    // With no row, the fields come from a default Row, and the number is left empty instead of
    // showing 0.
    const Row& r = row ? *row : empty;
    return QStringLiteral("N ") + (row ? QString::number(r.number) : QString()) + QStringLiteral(" ### From/От ") +
        r.name + QStringLiteral(" ### For/Для ") + r.forClient + QStringLiteral(" ### Text: ") + textOf(r.text);
}

void Messaging::GetDataMSG(PhoneRequest& request)
{
    const qint32 number = toInteger(ExtractTag(request.text, u"<GetDataMSG>", u"</GetDataMSG>"));
    // The visibility is computed here from the session and copied into the job. The job itself
    // never touches the session.
    const Visibility visible = visibleTo(request.session);
    const QString ip = request.ip;
    auto row = std::make_shared<std::optional<Row>>();
    server_.runDatabaseJob(
        ip, DatabaseWorkers::Lane::General,
        [number, visible, row](Runner& runner) {
            // The ?s are filled in order: the number first, then the visibility parameters that
            // belong to the appended condition.
            const fb::ResultTable rows = runner.select(
                {QStringLiteral("SELECT * FROM CHAT"), QStringLiteral("WHERE (CHAT_NP = ?)"), visible.condition},
                QVariantList{number} + visible.params);
            if (!rows.isEmpty())
                *row = rowAt(rows, rows.size() - 1);
        },
        [this, ip, row](bool) {
            server_.SendReply(ip, messageData(*row));
            report(ip, QStringLiteral(" Inquiry the client of the data of the chosen message"),
                   QStringLiteral(" Запрос клиентом данных выбранного сообщения"));
        });
}

// --- 18, 19: closing messages -------------------------------------------------

bool Messaging::closeOne(Runner& runner, const Visibility& visible, const QString& number, const QString& moment)
{
    bool isNumber = false;
    // The number is parsed in base 10. Empty or non-numeric text, such as "12a", gives false
    // without any statement being run.
    const qint32 np = number.toInt(&isNumber, 10);
    if (!isNumber)
        return false;
    try {
        // Only a thrown fb::Error counts as failure. An UPDATE that matches no visible row still
        // returns true.
        runner.run({QStringLiteral("UPDATE CHAT"), QStringLiteral("SET CHAT_DATACLOSE = ?"),
                               QStringLiteral("WHERE (CHAT_NP = ?)"), visible.condition},
                              QVariantList{moment, np} + visible.params);
    } catch (const fb::Error&) {
        return false;
    }
    return true;
}

void Messaging::CloseDataMSG(PhoneRequest& request)
{
    const QString number = ExtractTag(request.text, u"<CloseDataMSG>", u"</CloseDataMSG>");
    const Visibility visible = visibleTo(request.session);
    const QString moment = datetime::dateTimeText(server_.now());
    const QString ip = request.ip;
    auto closed = std::make_shared<bool>(false);
    server_.runDatabaseJob(
        ip, DatabaseWorkers::Lane::General,
        [visible, number, moment, closed](Runner& runner) {
            // The close and its commit run as one transaction on this runner. The commit runs even
            // when closeOne returned false.
            runner.begin();
            *closed = closeOne(runner, visible, number, moment);
            runner.commit();
        },
        [this, ip, number, closed](bool) {
            server_.SendReply(ip, *closed ? QStringLiteral("<CloseDataMSG_Ok>") : QStringLiteral("<CloseDataMSG_No>"));
            report(ip, QStringLiteral(" Inquiry of the client about closing of date of the chosen message N ") +
                           WorkReport::phoneText(number),
                   QStringLiteral(" запрос клиента на закрытие даты выбранного сообщения N ") +
                       WorkReport::phoneText(number));
        });
}

void Messaging::CloseDataGroupMSG(PhoneRequest& request)
{
    // An absent count gives 0, so no numbers are read and the reply is Ok, because closedAll
    // starts true.
    const QString countText = ExtractTag(request.text, u"<KilPersonalMSG>", u"</KilPersonalMSG>");
    const qint32 count = countText.isEmpty() ? 0 : toInteger(countText);
    QStringList numbers;
    // For a count of 2 this reads <N#1>…</N1> and <N#2>…</N2>, the shape that messageList's
    // numbered() writes.
    for (qint32 u = 1; u <= count; ++u) {
        const QString n = QString::number(u);
        numbers << ExtractTag(request.text, QString(QStringLiteral("<N#") + n + QLatin1Char('>')),
                              QString(QStringLiteral("</N") + n + QLatin1Char('>')));
    }
    const Visibility visible = visibleTo(request.session);
    const QString moment = datetime::dateTimeText(server_.now());
    const QString ip = request.ip;
    auto closedAll = std::make_shared<bool>(true);
    server_.runDatabaseJob(
        ip, DatabaseWorkers::Lane::General,
        [visible, numbers, moment, closedAll](Runner& runner) {
            runner.begin();
            // The first number that cannot be closed ends the block; the
            // ones closed before it stay closed.
            for (const QString& number : numbers) {
                // Each result is stored before the test, so a break leaves closedAll false.
                if (!(*closedAll = closeOne(runner, visible, number, moment)))
                    break;
            }
            runner.commit();
        },
        [this, ip, closedAll](bool) {
            server_.SendReply(ip, *closedAll ? QStringLiteral("<CloseDataGroupMSG_Ok>")
                                             : QStringLiteral("<CloseDataGroupMSG_No>"));
            report(ip, QStringLiteral(" Inquiry of the client about closing of group of the chosen messages"),
                   QStringLiteral(" запрос клиента на закрытие группы выбранных сообщений"));
        });
}

// --- 26, 27: comments -----------------------------------------------------------

void Messaging::comment(PhoneRequest& request, const QString& openTag, const QString& closeTag,
                        const QString& link, std::function<void(qint32 position)> written)
{
    // The position comes from <Poz> and is also what the completion passes to written. The comment
    // text goes through the same storedText rule as messages.
    const qint32 position = toInteger(ExtractTag(request.text, u"<Poz>", u"</Poz>"));
    const QString text = storedText(request.session, ExtractTag(request.text, openTag, closeTag));
    const QString ip = request.ip;
    const QString name = request.session.NameClient;
    // The time is taken when the command is handled and passed to the journal write.
    const QDateTime time = server_.now();
    server_.runDatabaseJob(
        ip, DatabaseWorkers::Lane::Journal,
        [=](Runner& runner) { AppendJournalEntry(runner, ip, name, link, position, text, time); },
        [position, written = std::move(written)](bool) { written(position); });
}

void Messaging::CreateCommentMenu(PhoneRequest& request)
{
    if (!server_.mayWrite(request.ip))
        return;
    // The session's NameTable goes into both the comment link and the report line.
    const QString table = request.session.NameTable;
    const QString ip = request.ip;
    comment(request, QStringLiteral("<CreateCommentMenu>"), QStringLiteral("</CreateCommentMenu>"),
            menuCommentLink(table), [this, ip, table](qint32 number) {
                const QString position = QString::number(number);
                report(ip,
                       QStringLiteral(" send comments to the selected position N [") + position +
                           QStringLiteral("] table [") + table + QLatin1Char(']'),
                       QStringLiteral(" отправка комментария на выбранную позицию N [") + position +
                           QStringLiteral("] таблицы [") + table + QLatin1Char(']'));
            });
}

void Messaging::CreateCommentMsg(PhoneRequest& request)
{
    if (!server_.mayWrite(request.ip))
        return;
    const QString ip = request.ip;
    comment(request, QStringLiteral("<CreateCommentMsg>"), QStringLiteral("</CreateCommentMsg>"),
            messageCommentLink(), [this, ip](qint32 number) {
                const QString position = QString::number(number);
                report(ip,
                       QStringLiteral(" send comments to the selected position N [") + position +
                           QStringLiteral("] messages"),
                       QStringLiteral(" отправка комментария на выбранную позицию [") + position +
                           QStringLiteral("] сообщения"));
            });
}

}  // namespace pelmora
