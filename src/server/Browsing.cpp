/*
 * Answers a phone's menu browsing: the list of tables its settings grant, opening one, moving down
 * into a subgroup and back up, listing a group's children, and one item's detail. The browsing
 * position lives in the session: OpenTableClient sets NameTable and PozMenu, ReadMenuNext and
 * ReadMenuBack change PozMenu, and ReadMenu and ReadMenuDetail read them. Each read uses the
 * table's copy from cache_ when there is one, and otherwise queries the database. Replies built
 * from a copy are kept per table until cache_ hands out a different copy, within one shared byte
 * cap. A phone's outbound traffic is counted whether its reply was just built or kept.
 */
#include "server/Browsing.h"

#include "store/ProgramState.h"
#include "menu/MenuModel.h"
#include "platform/Language.h"
#include "platform/Tags.h"
#include "server/Codec.h"
#include "server/CommandError.h"
#include "server/Dispatcher.h"
#include "server/Journal.h"
#include "server/Picture.h"
#include "server/SessionServer.h"
#include "server/WebAppRoutes.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <memory>

namespace pelmora {

namespace {

QByteArray ascii(const QString& text)
{
    // This is used here only for status letters, signs and digits, which are plain ASCII.
    return text.toLatin1();
}

QByteArray number(qlonglong value)
{
    return QByteArray::number(value);
}

// "<tag>" + value + "</tag>", where value is already wire bytes, appended
// to out in place (a menu list has hundreds of them).
void appendElement(QByteArray& out, QByteArrayView tag, QByteArrayView value)
{
    // The extra 5 covers the bracket characters "<", ">", "</" and ">".
    out.reserve(out.size() + 2 * tag.size() + value.size() + 5);
    out.append('<').append(tag).append('>').append(value).append("</", 2).append(tag).append('>');
}

QByteArray element(QByteArrayView tag, QByteArrayView value)
{
    QByteArray out;
    appendElement(out, tag, value);
    return out;
}

// The position a phone names; nothing when the text is not an integer.
std::optional<int> position(const QString& text)
{
    // toInteger throws CommandError on a non-integer, which becomes no position: "12" gives 12 and
    // "abc" gives nothing.
    try {
        return toInteger(text);
    } catch (const CommandError&) {
        return std::nullopt;
    }
}

QString text(const fb::ResultTable& table, int row, const char* column)
{
    return table.value(row, QLatin1String(column)).toString();
}

}  // namespace

// cache_ is built over the same data module the fallback queries use.
Browsing::Browsing(SessionServer& server, ProgramState& state)
    : server_(server), state_(state), cache_(state.data)
{
}

void Browsing::registerWith(Dispatcher& dispatcher)
{
    dispatcher.setHandler(PhoneCommand::ReadListDostupTable, [this](PhoneRequest& r) { ReadListDostupTable(r); });
    dispatcher.setHandler(PhoneCommand::OpenTableClient, [this](PhoneRequest& r) { OpenTableClient(r); });
    dispatcher.setHandler(PhoneCommand::ReadMenu, [this](PhoneRequest& r) { ReadMenu(r); });
    dispatcher.setHandler(PhoneCommand::ReadMenuBack, [this](PhoneRequest& r) { ReadMenuBack(r); });
    dispatcher.setHandler(PhoneCommand::ReadMenuNext, [this](PhoneRequest& r) { ReadMenuNext(r); });
    dispatcher.setHandler(PhoneCommand::ReadMenuDetail, [this](PhoneRequest& r) { ReadMenuDetail(r); });
}

void Browsing::report(const QString& ip, const QString& english, const QString& russian)
{
    server_.reportEvent(ip, tr2(english, russian));
}

// --- 20: the list of tables -------------------------------------------------

namespace {

// Calls `visit` with each "<DT>" element's name of a client's settings, in
// order, empty names included; returns how many there were.
template <typename Visit>
int forEachTableElement(const QString& settings, Visit visit)
{
    static const QString open = QStringLiteral("<DT>");
    static const QString close = QStringLiteral("</DT>");
    // Each pass finds the first "<DT>" in what is left and a "</DT>" after it, visits that
    // element, and cuts the span out so the next search moves on. The loop stops at a "<DT>" with
    // no close. For "<DT>A</DT><DT></DT><DT>B</DT>" it visits (1, "A"), (2, "") and (3, "B") and
    // returns 3.
    QString rest = settings;
    int count = 0;
    for (;;) {
        const qsizetype start = rest.indexOf(open);
        if (start < 0)
            break;
        const qsizetype end = rest.indexOf(close, start + open.size());
        if (end < 0)
            break;
        ++count;
        visit(count, ExtractTag(rest, open, close));
        rest.remove(start, end + close.size() - start);
    }
    return count;
}

}  // namespace

QStringList Browsing::grantedTables(const QString& settings)
{
    QStringList names;
    forEachTableElement(settings, [&names](int, const QString& name) {
        // Empty names are dropped, so they never grant a table.
        if (!name.isEmpty())
            names << name;
    });
    return names;
}

QString Browsing::tableList(const QString& settings)
{
    QString reply;
    // The numbers keep the gaps left by empty names. The example above gives
    // "<#1>A</#1><#3>B</#3>", and then KilTable 3, because the count includes the empty element.
    const int count = forEachTableElement(settings, [&reply](int i, const QString& name) {
        if (!name.isEmpty()) {
            const QString n = QString::number(i);
            reply += QStringLiteral("<#") + n + QLatin1Char('>') + name + QStringLiteral("</#") + n
                + QLatin1Char('>');
        }
    });
    // Only settings with no "<DT>" element at all give No; settings whose names are all empty
    // still give Ok with no entries.
    if (count == 0)
        return QStringLiteral("<ReadListDostupTable_No>");
    return reply + QStringLiteral("<ReadListDostupTable_Ok><KilTable>") + QString::number(count)
        + QStringLiteral("</KilTable>");
}

void Browsing::ReadListDostupTable(PhoneRequest& request)
{
    server_.SendReply(request.ip, tableList(request.session.SetDodatk));
    report(request.ip, QStringLiteral(" clients request to list available tables"),
           QStringLiteral(" запрос клиента на список доступных таблиц"));
}

// --- 21: open a table -------------------------------------------------------

void Browsing::OpenTableClient(PhoneRequest& request)
{
    const QString name = ExtractTag(request.text, u"<OpenTableClient>", u"</OpenTableClient>");
    TClientPelmora& session = request.session;
    // Clearing first means a failed open leaves no table open. With PozMenu 0, ReadMenuNext and
    // ReadMenuDetail refuse until an open succeeds.
    session.NameTable.clear();
    session.PozMenu = 0;

    bool hasRows = false;
    // Only a menu table name may reach the statement, and a client only
    // opens the tables its settings grant it (the administrator any menu
    // table); any other name is answered like a missing table. One row is
    // enough to know the table is not empty.
    const bool granted = session.isAdmin() || grantedTables(session.SetDodatk).contains(name);
    // Both checks must pass, because the name is joined straight into the SQL text.
    if (granted && schema::isValidMenuTableName(name)) {
        try {
            if (const auto copy = cache_.table(name))
                hasRows = !copy->isEmpty();
            else
                hasRows = !state_.data.RIZNE
                               .select({QStringLiteral("SELECT FIRST 1 * FROM ") + name,
                                        QStringLiteral("ORDER BY TM_X")})
                               .isEmpty();
        } catch (const fb::Error&) {
            // A database error is answered like a missing or empty table.
            hasRows = false;
        }
    }
    if (hasRows) {
        session.NameTable = name;
        // A successful open starts browsing at group 1.
        session.PozMenu = 1;
    }
    server_.SendReply(request.ip, hasRows ? QStringLiteral("<OpenTableClient_Ok>")
                                          : QStringLiteral("<OpenTableClient_No>"));
    report(request.ip,
           QStringLiteral(" clients request to inspect the existence of the selected table [")
               + WorkReport::phoneText(name) + QLatin1Char(']'),
           QStringLiteral(" запрос клиента на проверку существования выбраной таблицы [")
               + WorkReport::phoneText(name) + QLatin1Char(']'));
}

// --- 22: the children of the current group --------------------------------

QString Browsing::statusLetter(const QString& status)
{
    // For example, "M+" gives "M", "W" gives "W", and a price tag that menu::statusPosition knows
    // gives "C". Anything else gives an empty text, and the list then has no S element for that
    // row.
    if (status == QLatin1String("M+") || status == QLatin1String("M-"))
        return QStringLiteral("M");
    if (status == QLatin1String("T+") || status == QLatin1String("T-"))
        return QStringLiteral("T");
    if (status == QLatin1String("R+") || status == QLatin1String("R-"))
        return QStringLiteral("R");
    if (status == QLatin1String("W"))
        return QStringLiteral("W");
    if (menu::statusPosition(status) >= 0)
        return QStringLiteral("C");  // the price tags K, CV and KCV
    return QString();
}

QString Browsing::statusFlag(const QString& status)
{
    // Any '+' in the status gives "+"; everything else, an empty status included, gives "-".
    return status.contains(QLatin1Char('+')) ? QStringLiteral("+") : QStringLiteral("-");
}

Browsing::TableReplies* Browsing::repliesOf(const QString& table,
                                            const std::shared_ptr<const MenuTableCopy>& copy)
{
    // Without a copy nothing is kept, and every request for that table is built from the database.
    if (!copy)
        return nullptr;
    TableReplies& replies = replies_[table];
    // A copy that has expired, or that differs from the current one, resets the table's replies.
    // Their bytes are subtracted so the cap only counts replies that can still be used.
    if (replies.copy.lock() != copy) {
        // The table changed since: what was built from the old copy goes.
        keptBytes_ -= replies.bytes;
        replies = TableReplies{};
        replies.copy = copy;
    }
    return &replies;
}

void Browsing::keep(TableReplies& replies, qint64 bytes)
{
    replies.bytes += bytes;
    keptBytes_ += bytes;
}

std::optional<Browsing::Built<QByteArray>> Browsing::buildMenuList(
    const QString& table, int group, const std::shared_ptr<const MenuTableCopy>& copy)
{
    Built<QByteArray> built;
    // Only text passed through encode is counted as traffic: its encoded size plus one. Tags,
    // digits and status letters add nothing.
    const auto encode = [&built](const QString& text) {
        QByteArray encoded = codec::encodeReply(text);
        built.traffic += qint32(encoded.size() + 1);
        return encoded;
    };
    Runner& runner = state_.data.RIZNE;
    QString groupName;
    if (copy) {
        if (const MenuRow* head = copy->row(group, true))
            groupName = head->name;
    } else {
        const fb::ResultTable head = runner.select(
            {QStringLiteral("SELECT  TM_NAME  FROM ") + table, QStringLiteral("WHERE (TM_X = ?)")}, {group});
        // When several rows share the TM_X, the last one's name is used.
        groupName = head.isEmpty() ? QString() : head.rows.last().value(0).toString();
    }
    // A group with no name, or one that was not found, gives no list; ReadMenu then answers
    // "<ERROR>".
    if (groupName.isEmpty())
        return std::nullopt;
    QByteArray& reply = built.reply;
    reply = "<ReadMenu_Ok>" + element("NameMainGrupa", encode(groupName));

    QByteArray tag;
    // For row i = 0 with status "T+" and x 17, entry appends S1 "T", K1 "+", N1 with the name, and
    // #1 "17". One tag buffer is reused for every element.
    const auto entry = [&](int i, const QString& status, const QString& name, qlonglong x) {
        const QByteArray n = number(i + 1);
        const auto numbered = [&](char letter) -> const QByteArray& {
            tag.clear();
            tag.append(letter).append(n);
            return tag;
        };
        const QString letter = statusLetter(status);
        if (!letter.isEmpty())
            appendElement(reply, numbered('S'), ascii(letter));
        appendElement(reply, numbered('K'), ascii(statusFlag(status)));
        appendElement(reply, numbered('N'), encode(name));
        appendElement(reply, numbered('#'), number(x));
    };
    int count = 0;
    if (copy) {
        const QVector<const MenuRow*> children = copy->children(group);
        for (const MenuRow* row : children)
            entry(count++, row->status, row->name, row->x);
    } else {
        const fb::ResultTable children = runner.select({QStringLiteral("SELECT * FROM ") + table,
                                                        QStringLiteral("WHERE (TM_XMAIN = ?)"),
                                                        QStringLiteral("ORDER BY TM_X")},
                                                       {group});
        for (int i = 0; i < children.size(); ++i)
            entry(count++, text(children, i, "TM_STATUS"), text(children, i, "TM_NAME"),
                  children.value(i, QStringLiteral("TM_X")).toLongLong());
    }
    // A group with no children gives no list either, so an empty group also reaches the "<ERROR>"
    // answer.
    if (count == 0)
        return std::nullopt;
    appendElement(reply, "KilPozMenu", number(count));
    reply.append("<BigMenu>");
    return built;
}

std::optional<QByteArray> Browsing::menuList(const QString& ip, const QString& table, int group)
{
    const auto copy = cache_.table(table);
    TableReplies* replies = repliesOf(table, copy);
    if (replies) {
        // A kept reply is returned as it is, and its recorded traffic is counted again for this
        // phone.
        if (const auto kept = replies->lists.constFind(group); kept != replies->lists.constEnd()) {
            server_.countOutbound(ip, kept->traffic);
            return kept->reply;
        }
    }
    std::optional<Built<QByteArray>> built = buildMenuList(table, group, copy);
    if (!built)
        return std::nullopt;
    server_.countOutbound(ip, built->traffic);
    // A new reply is kept only while the total stays within kMaxKeptReplyBytes. Past the cap,
    // replies are still sent but rebuilt on every request.
    if (replies && keptBytes_ + built->reply.size() <= kMaxKeptReplyBytes) {
        keep(*replies, built->reply.size());
        replies->lists.insert(group, *built);
    }
    return std::move(built->reply);
}

void Browsing::ReadMenu(PhoneRequest& request)
{
    TClientPelmora& session = request.session;
    const QString table = session.NameTable;
    const int group = session.PozMenu;
    std::optional<QByteArray> reply;
    if (schema::isValidMenuTableName(table)) {
        try {
            reply = menuList(request.ip, table, group);
        } catch (const fb::Error&) {
            reply.reset();
        }
    }
    // The kept or built bytes are already encoded, so they go out raw.
    if (reply)
        server_.SendRaw(request.ip, *reply);
    else
        server_.SendReply(request.ip, QStringLiteral("<ERROR>"));
    report(request.ip,
           QStringLiteral(" customers request for a list of menu groups N [") + QString::number(group)
               + QStringLiteral("] table [") + table + QLatin1Char(']'),
           QStringLiteral(" запрос клиента на список меню групы N [") + QString::number(group)
               + QStringLiteral("] таблицы [") + table + QLatin1Char(']'));
}

// --- 23: back to the parent group ------------------------------------------

void Browsing::ReadMenuBack(PhoneRequest& request)
{
    TClientPelmora& session = request.session;
    bool moved = false;
    // Only a position above 1 can move back. A parent of 0, or a row that was not found, leaves
    // PozMenu unchanged and gives No.
    if (session.PozMenu > 1 && schema::isValidMenuTableName(session.NameTable)) {
        try {
            int parent = 0;
            if (const auto copy = cache_.table(session.NameTable)) {
                const MenuRow* row = copy->row(session.PozMenu, true);
                parent = row ? QVariant(row->xmain).toInt() : 0;
            } else {
                const fb::ResultTable rows = state_.data.RIZNE.select(
                    {QStringLiteral("SELECT  TM_XMAIN  FROM ") + session.NameTable,
                     QStringLiteral("WHERE (TM_X = ?)")},
                    {session.PozMenu});
                parent = rows.isEmpty() ? 0 : rows.rows.last().value(0).toInt();
            }
            if (parent != 0) {
                session.PozMenu = parent;
                moved = true;
            }
        } catch (const fb::Error&) {
            moved = false;
        }
    }
    server_.SendReply(request.ip, moved ? QStringLiteral("<ReadMenu_Back_Ok>")
                                        : QStringLiteral("<ReadMenu_Back_No>"));
    report(request.ip, QStringLiteral(" An attempt to backspace menu ago"),
           QStringLiteral(" Попытка возврата на одну позицию меню назад"));
}

// --- 24: into a subgroup ----------------------------------------------------

void Browsing::ReadMenuNext(PhoneRequest& request)
{
    TClientPelmora& session = request.session;
    const QString table = session.NameTable;
    const std::optional<int> x =
        position(ExtractTag(request.text, u"<ReadMenu_Next>", u"</ReadMenu_Next>"));
    static const QString refused = QStringLiteral("<ReadMenu_Next_No>");

    // Position 0 is no row: the top row's TM_XMAIN is 0, and a group 0
    // would leave the session without a position.
    if (session.PozMenu <= 0 || !x || *x == 0 || !schema::isValidMenuTableName(table)) {
        server_.SendReply(request.ip, refused);
    } else {
        try {
            bool hasChildren = false;
            if (const auto copy = cache_.table(table))
                hasChildren = !copy->children(*x).isEmpty();
            else
                hasChildren = !state_.data.RIZNE
                                   .select({QStringLiteral("SELECT  TM_X  FROM ") + table,
                                            QStringLiteral("WHERE (TM_XMAIN = ?)")},
                                           {*x})
                                   .isEmpty();
            if (hasChildren) {
                // Moving requires that the target row has at least one child.
                session.PozMenu = *x;
                server_.SendReply(request.ip, QStringLiteral("<ReadMenu_Next_Ok>"));
            } else {
                // The operator sees every item a phone tried to open
                // although it has no children: the entry is written on a
                // database worker and the phone answered once it is; a
                // failed entry (rolled back whole) is only reported.
                const QString ip = request.ip;
                // The values are copied because the job finishes later, after this request and its
                // session reference are gone.
                const QString name = session.NameClient;
                const QString link = menuCommentLink(table);
                const qint32 position = *x;
                const QDateTime time = server_.now();
                // failure is shared by the job and its completion, and it stays empty when the
                // entry was written.
                auto failure = std::make_shared<QString>();
                server_.runDatabaseJob(
                    ip, DatabaseWorkers::Lane::Journal,
                    [=](Runner& runner) {
                        try {
                            AppendJournalEntry(runner, ip, name, link, position,
                                               QStringLiteral("Comment creation when trying to view subgroups"), time);
                        } catch (const fb::Error& e) {
                            *failure = QString::fromUtf8(e.what()).simplified();
                        }
                    },
                    [this, ip, failure](bool) {
                        // The phone gets No whether the entry was written or not; only a failure
                        // adds a report line.
                        server_.SendReply(ip, refused);
                        if (!failure->isEmpty())
                            server_.reportEvent(ip, SessionServer::commandFailedText() + *failure);
                    });
            }
        } catch (const fb::Error&) {
            server_.SendReply(request.ip, refused);
        }
    }
    report(request.ip, QStringLiteral(" Attempt to open a subgroup selected record"),
           QStringLiteral(" Попытка открытия подгрупы выбранной записи"));
}

// --- 25: the detail of one item ---------------------------------------------

QString Browsing::priceText(const QVariant& price)
{
    // A null price gives an empty text; 12.5 gives "12.50".
    if (price.isNull())
        return QString();
    return QString::number(price.toDouble(), 'f', 2);
}

QStringList Browsing::detailPieces(const QString& text)
{
    QStringList pieces;
    // A text of 2 × kPieceLength + 1 characters gives three pieces, the last of them one character
    // long. An empty text gives no pieces.
    for (qsizetype start = 0; start < text.size(); start += kPieceLength)
        pieces << text.mid(start, kPieceLength);
    return pieces;
}

QString Browsing::picturePath(const QString& path)
{
    qsizetype end = 0;
    // The path ends at the first CR or LF: "img/a.jpg\r\nmore" gives "img/a.jpg" before cleanPath.
    while (end < path.size() && path[end] != QChar(13) && path[end] != QChar(10))
        ++end;
    return menu::cleanPath(path.left(end));
}

std::optional<Browsing::Built<Browsing::Detail>> Browsing::buildItemDetail(
    const QString& table, int x, const std::shared_ptr<const MenuTableCopy>& copy)
{
    Built<Detail> built;
    const auto encode = [&built](const QString& text) {
        QByteArray encoded = codec::encodeReply(text);
        built.traffic += qint32(encoded.size() + 1);
        return encoded;
    };
    MenuRow row;
    QString fullText;
    if (copy) {
        const MenuRow* found = copy->row(x);
        if (!found)
            return std::nullopt;
        row = *found;
        // The full text is the path field followed by the overflow kept for that row, and it is
        // read only when the path is not empty.
        if (!row.path.isEmpty())
            fullText = row.path + copy->overflow(row.x);
    } else {
        const fb::ResultTable rows = state_.data.RIZNE.select(
            {QStringLiteral("SELECT  *  FROM ") + table, QStringLiteral("WHERE (TM_X = ?)")}, {x});
        if (rows.isEmpty())
            return std::nullopt;
        row.x = rows.value(0, QStringLiteral("TM_X")).toLongLong();
        row.status = text(rows, 0, "TM_STATUS");
        row.name = text(rows, 0, "TM_NAME");
        row.path = text(rows, 0, "TM_PATH");
        row.kil = rows.value(0, QStringLiteral("TM_KIL"));
        row.cina = rows.value(0, QStringLiteral("TM_CINA"));
        row.valuta = text(rows, 0, "TM_VALUTA");
        if (!row.path.isEmpty())
            fullText = menu::readFullText(state_.data.DOD_RIZNE, table, int(row.x), row.path);
    }

    const qlonglong tmX = row.x;
    const QString& status = row.status;
    QByteArray& reply = built.reply.markup;
    reply = element("#", number(tmX));
    if (status == QLatin1String("W")) {
        reply += "<S>W</S><K>-</K>";
    } else {
        // Apart from "W", the last character is the sign and the rest is the letter part. "R+"
        // gives S "R" and K "+", a one-character status gives an empty S, and an empty status
        // gives both empty.
        appendElement(reply, "S", ascii(status.chopped(status.isEmpty() ? 0 : 1)));
        appendElement(reply, "K", ascii(status.right(1)));
    }
    appendElement(reply, "N", encode(row.name));
    // A null quantity gives an empty Kil element.
    appendElement(reply, "Kil", row.kil.isNull() ? QByteArray() : number(row.kil.toLongLong()));
    appendElement(reply, "C", ascii(priceText(row.cina)));
    appendElement(reply, "V", encode(row.valuta));

    const QString& path = row.path;
    const QStringList pieces = detailPieces(fullText);
    // The pieces become P1 to Pn, and KilP then states n.
    for (int b = 0; b < pieces.size(); ++b)
        appendElement(reply, 'P' + number(b + 1), encode(pieces[b]));
    appendElement(reply, "KilP", number(pieces.size()));
    reply.append("<BigDetail>");

    // A picture is attached only for R statuses, from the first line of TM_PATH.
    if (status == QLatin1String("R+") || status == QLatin1String("R-"))
        built.reply.picture = picturePath(path);
    return built;
}

std::optional<Browsing::Detail> Browsing::itemDetail(const QString& ip, const QString& table, int x)
{
    const auto copy = cache_.table(table);
    TableReplies* replies = repliesOf(table, copy);
    if (replies) {
        // Details are kept per item position. Only the markup counts toward the byte cap; the
        // picture path does not.
        if (const auto kept = replies->details.constFind(x); kept != replies->details.constEnd()) {
            server_.countOutbound(ip, kept->traffic);
            return kept->reply;
        }
    }
    std::optional<Built<Detail>> built = buildItemDetail(table, x, copy);
    if (!built)
        return std::nullopt;
    server_.countOutbound(ip, built->traffic);
    if (replies && keptBytes_ + built->reply.markup.size() <= kMaxKeptReplyBytes) {
        keep(*replies, built->reply.markup.size());
        replies->details.insert(x, *built);
    }
    return std::move(built->reply);
}

void Browsing::ReadMenuDetail(PhoneRequest& request)
{
    TClientPelmora& session = request.session;
    const QString xText = ExtractTag(request.text, u"<ReadMenu_Detail>", u"</ReadMenu_Detail>");
    const std::optional<int> x = position(xText);
    std::optional<Detail> detail;
    // A detail is read only with a position, a parsed item number and a valid table name;
    // otherwise the phone gets No.
    if (session.PozMenu > 0 && x && schema::isValidMenuTableName(session.NameTable)) {
        try {
            detail = itemDetail(request.ip, session.NameTable, *x);
        } catch (const fb::Error&) {
            detail.reset();
        }
    }
    if (!detail) {
        server_.SendReply(request.ip, QStringLiteral("<ReadMenu_Detail_No>"));
    } else if (!detail->picture) {
        server_.SendRaw(request.ip, detail->markup + "<ReadMenu_Detail_Ok>");
    } else {
        // The picture is made off the event loop when it is not cached.
        SessionServer& server = server_;
        // The browser app asks for pictures as wide as its screen.
        int target = PictureTargetSize(state_.settings);
        // PicSize is used only when the request comes from the browser app. A size that works out
        // to zero or less falls back to the normal target.
        if (request.text.contains(u"<PicSize>") && webapp::fromBrowser(server_, request.ip))
            target = WebPictureTargetSize(state_.settings.webPicture(),
                                          ExtractTag(request.text, u"<PicSize>", u"</PicSize>").toInt());
        if (target <= 0)
            target = PictureTargetSize(state_.settings);
        server_.SendPictureReply(request.ip, *detail->picture, target,
                                 [&server, ip = request.ip, head = detail->markup](const QByteArray& jpeg) {
                                     const PictureReply picture = BuildPictureElement(jpeg);
                                     server.countOutbound(ip, picture.traffic);
                                     return head + picture.markup + "<ReadMenu_Detail_Ok>";
                                 });
    }
    report(request.ip, QStringLiteral(" Attempt to obtain detailed data lines N [") + WorkReport::phoneText(xText)
               + QLatin1Char(']'),
           QStringLiteral(" Попытка получения подробных данных строки N [") + WorkReport::phoneText(xText)
               + QLatin1Char(']'));
}

}  // namespace pelmora
