#pragma once
// The menu browsing commands of a phone: the list of its tables, opening
// one, the children of the current group, back to the parent group, into a
// subgroup and the full detail of one item. The position lives in the
// session slot (NameTable, PozMenu).
#include "server/MenuCache.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QHash>
#include <memory>
#include <optional>

namespace pelmora {

class Dispatcher;
class ProgramState;
class SessionServer;
struct PhoneRequest;

class Browsing {
public:
    Browsing(SessionServer& server, ProgramState& state);
    void registerWith(Dispatcher& dispatcher);
    // The in-memory copies of the menu tables that phones browse.
    MenuCache& menuCache() { return cache_; }

    void ReadListDostupTable(PhoneRequest& request);  // 20
    void OpenTableClient(PhoneRequest& request);      // 21
    void ReadMenu(PhoneRequest& request);             // 22
    void ReadMenuBack(PhoneRequest& request);         // 23
    void ReadMenuNext(PhoneRequest& request);         // 24
    void ReadMenuDetail(PhoneRequest& request);       // 25

    // The reply of command 20 for a client's settings text.
    static QString tableList(const QString& settings);
    // The table names of the "<DT>" elements of a client's settings, in
    // order (empty names left out).
    static QStringList grantedTables(const QString& settings);
    // The letter of a status in the menu list ("M", "T", "R", "W", "C"),
    // empty for a status outside the thirteen codes.
    static QString statusLetter(const QString& status);
    // "+" when the status contains "+", else "-".
    static QString statusFlag(const QString& status);
    // TM_CINA as the phone reads it: two decimals and a point ("12.50");
    // empty for NULL.
    static QString priceText(const QVariant& price);
    // The long text cut into pieces of 100 characters.
    static QStringList detailPieces(const QString& text);
    // The picture file of a picture item: the first line of TM_PATH with
    // CR, LF and TAB removed.
    static QString picturePath(const QString& path);

    static constexpr int kPieceLength = 100;

private:
    // An item detail up to "<BigDetail>", and the picture file that follows
    // for a picture item.
    struct Detail {
        QByteArray markup;
        std::optional<QString> picture;
    };

    // A reply as built, with the traffic its encoded fields count.
    template <typename Reply>
    struct Built {
        Reply reply;
        qint32 traffic = 0;
    };
    // The replies built from one copy of a table: a menu list or a detail
    // is the same bytes for every phone until the table changes, so each
    // is built once per copy. Dropped with the copy.
    struct TableReplies {
        std::weak_ptr<const MenuTableCopy> copy;
        QHash<int, Built<QByteArray>> lists;
        QHash<int, Built<Detail>> details;
        qint64 bytes = 0;
    };
    // What the replies of all tables may hold; past it replies are built
    // each time (a table far larger than any menu).
    static constexpr qint64 kMaxKeptReplyBytes = 64 * 1024 * 1024;

    // The raw replies; nothing when the group or the item does not exist.
    // Statement failures throw fb::Error. The encoded fields are counted
    // as traffic of ip.
    std::optional<QByteArray> menuList(const QString& ip, const QString& table, int group);
    std::optional<Detail> itemDetail(const QString& ip, const QString& table, int position);
    std::optional<Built<QByteArray>> buildMenuList(const QString& table, int group,
                                                   const std::shared_ptr<const MenuTableCopy>& copy);
    std::optional<Built<Detail>> buildItemDetail(const QString& table, int position,
                                                 const std::shared_ptr<const MenuTableCopy>& copy);
    TableReplies* repliesOf(const QString& table, const std::shared_ptr<const MenuTableCopy>& copy);
    void keep(TableReplies& replies, qint64 bytes);
    void report(const QString& ip, const QString& english, const QString& russian);

    SessionServer& server_;
    ProgramState& state_;
    MenuCache cache_;
    QHash<QString, TableReplies> replies_;
    qint64 keptBytes_ = 0;
};

}  // namespace pelmora
