// Menu browsing over a real socket: a phone of the independent client
// library walks a fixture table on a server with an embedded database.
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "Codec.h"
#include "menu/MenuModel.h"
#include "menu/RecordEditing.h"
#include "server/Browsing.h"
#include "server/Picture.h"
#include "server/PictureWorker.h"
#include "store/Schema.h"

#include <QImage>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <memory>

using namespace pelmora;
using phone::Reply;

namespace {

const QString kIp = QStringLiteral("127.0.0.1");
const QString kTable = QStringLiteral("SHOP");

// 250 characters: pieces of 100, 100 and 50.
QString longText()
{
    static const QString alphabet = QStringLiteral("абвгдежзий0123456789");
    QString text;
    for (int i = 0; i < 250; ++i)
        text += alphabet[(i * 7 + i / 13) % alphabet.size()];
    return text;
}

// Wire encoding of a text; expected byte strings and traffic counts are built from it.
QByteArray enc(const QString& text)
{
    return phone::codec::encodeText(text);
}

// Returns the first element with the tag. The "<missing>" sentinel makes an absent tag fail a
// comparison instead of passing as an empty value.
QString valueOf(const Reply& reply, const QString& tag)
{
    for (const phone::Element& element : reply.elements) {
        if (element.tag == tag)
            return element.value;
    }
    return QStringLiteral("<missing>");
}

}  // namespace

class TestBrowsing : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tableList_data();
    void tableList();
    void tableListOverTheWire();

    void openEmptyTableThenReadMenuCloses();
    void onlyGrantedTablesOpen();
    void foreignNamesAnswerLikeAMissingTable_data();
    void foreignNamesAnswerLikeAMissingTable();

    void menuListRawBytes();
    void rootListLettersAndFlags();
    void backAtPositionOneAndFromAGroup();
    void nextIntoATextItemWritesTheJournal();

    void detailOfALongText();
    void detailOfAPriceTag();
    void detailOfAMissingPicture();
    void detailOfAPicture_data();
    void detailOfAPicture();
    void detailOfALink();
    void aPictureBeingMadeHoldsOnlyItsPhone();
    void aSessionClosedWhileItsPictureIsMade_data();
    void aSessionClosedWhileItsPictureIsMade();

    void badPositions_data();
    void badPositions();

    void everyCommittedChangeIsBrowsedAtOnce();

private:
    // The names of the entries of a menu list.
    QStringList listNames(phone::PhoneClient& client);
    // A phone logged in as the client Anna that opened SHOP.
    std::unique_ptr<phone::PhoneClient> browsingPhone();
    // Item 6 shows a picture whose making waits until the test releases
    // it (at the latest when this goes). Shared with the picture thread,
    // which may outlive a failed check; no semaphores when the picture
    // could not be written.
    struct HeldPicture {
        // Empty holder with no semaphores; holdPicture returns it when the image could not be
        // saved, which the tests check through started.
        HeldPicture() = default;
        HeldPicture(std::shared_ptr<QSemaphore> s, std::shared_ptr<QSemaphore> r)
            : started(std::move(s)), release(std::move(r)) {}
        // A copy going would release the picture early.
        HeldPicture(const HeldPicture&) = delete;
        HeldPicture& operator=(const HeldPicture&) = delete;
        // Given one permit each time the encoder starts, so tests can wait for the job to be
        // running.
        std::shared_ptr<QSemaphore> started;
        // The encoder acquires one permit from this before it encodes, so the picture stays held
        // until the test releases it.
        std::shared_ptr<QSemaphore> release;
        // Releasing two permits lets a picture thread still waiting after a failed check finish
        // instead of blocking forever.
        ~HeldPicture()
        {
            if (release)
                release->release(2);
        }
    };
    HeldPicture holdPicture();
    // Sends markup and returns the next reply, or a default Reply when none arrives.
    Reply rawReply(phone::PhoneClient& client, const QString& markup);

    // A fresh server fixture per test function, made in init and dropped in cleanup.
    std::unique_ptr<test::ServerFixture> f_;
};

void TestBrowsing::init()
{
    f_ = std::make_unique<test::ServerFixture>();
    QVERIFY(f_->start());

    // 1 M+ Меню
    //   2 T+ Текст (250 characters)
    //   3 KCV- Price tag
    //   4 M+ Group
    //     5 M+ Sub
    //     6 R- Picture (missing file)
    //   7 W Link
    for (const QStringList& statement : schema::menuTableStatements(kTable))
        f_->run(statement.join("\r\n"));
    f_->run("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (1, 'SHOP')");
    // x is the item number, y its depth (1 root, 2 its items, 3 the items of Group) and xmain the
    // x of its parent.
    struct Row {
        int x, y, xmain;
        QString status, name, text;
        QVariant kil, cina, valuta;
    };
    const QList<Row> rows = {
        {1, 1, 0, "M+", "Меню", "", {}, {}, {}},
        {2, 2, 1, "T+", "Текст", longText(), {}, {}, {}},
        {3, 2, 1, "KCV-", "Price tag", "", 3, 12.5, "грн"},
        {4, 2, 1, "M+", "Group", "A group", {}, {}, {}},
        {5, 3, 4, "M+", "Sub", "", {}, {}, {}},
        {6, 3, 4, "R-", "Picture", f_->home.file("IMG/missing.jpg") + "\r\n", {}, {}, {}},
        {7, 2, 1, "W", "Link", "wap.example.com\r\n", {}, {}, {}},
    };
    for (const Row& row : rows) {
        f_->run("INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, "
                "TM_VALUTA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {row.x, row.y, row.xmain, row.status, row.name,
                 row.text.isEmpty() ? QVariant() : QVariant(row.text), row.kil, row.cina, row.valuta});
    }
    // An empty list means the inserted rows form a consistent tree.
    QCOMPARE(menu::checkTreeInvariants(*f_->sql, kTable), QStringList());
    // Anna is granted SHOP and TABLEMAIN; TABLEMAIN is granted but has no rows.
    f_->addClient("Anna", "anna", "pw", "<DT>SHOP</DT>\r\n<DT>TABLEMAIN</DT>\r\n");
}

void TestBrowsing::cleanup()
{
    f_.reset();
}

std::unique_ptr<phone::PhoneClient> TestBrowsing::browsingPhone()
{
    // Returns null when login fails or SHOP is refused, so every caller starts with
    // QVERIFY(client).
    auto client = f_->clientPhone(kIp, "anna", "pw");
    if (!client)
        return nullptr;
    if (test::ServerFixture::ask(*client, "<OpenTableClient>SHOP</OpenTableClient>") != "<OpenTableClient_Ok>")
        return nullptr;
    return client;
}

TestBrowsing::HeldPicture TestBrowsing::holdPicture()
{
    const QString path = f_->home.file("held.bmp");
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    // Returns the empty holder when the BMP cannot be written; row 6 then keeps its missing path.
    if (!image.save(path, "BMP"))
        return {};
    f_->run("UPDATE SHOP SET TM_PATH = ? WHERE TM_X = 6", {path + "\r\n"});
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    // The replaced encoder signals that it started and then blocks on release before doing the
    // real encoding. The lambda holds shared pointers, so the semaphores outlive the test if the
    // thread is still waiting.
    f_->phone.server.pictures().setEncoder([started, release](const QString& file, int target) {
        started->release();
        release->acquire();
        return EncodePicture(file, target);
    });
    return HeldPicture(started, release);
}

Reply TestBrowsing::rawReply(phone::PhoneClient& client, const QString& markup)
{
    client.send(markup);
    const auto reply = client.waitForReply();
    return reply ? *reply : Reply();
}

void TestBrowsing::tableList_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("reply");
    // The empty DT takes number 2 but is not listed, so A is #1, B is #3 and KilTable counts all
    // three. The StatusPOVvhid line is not a DT entry.
    QTest::newRow("empty names counted, not listed")
        << "<DT>A</DT>\r\n<DT></DT>\r\n<DT>B</DT>\r\n<StatusPOVvhid>zag</StatusPOVvhid>\r\n"
        << "<#1>A</#1><#3>B</#3><ReadListDostupTable_Ok><KilTable>3</KilTable>";
    QTest::newRow("no settings") << "" << "<ReadListDostupTable_No>";
    QTest::newRow("no tables") << "<DostChitPov>1</DostChitPov>\r\n" << "<ReadListDostupTable_No>";
    // An unclosed last DT is not counted, so KilTable is 1.
    QTest::newRow("unclosed last") << "<DT>A</DT><DT>B" << "<#1>A</#1><ReadListDostupTable_Ok><KilTable>1</KilTable>";
}

void TestBrowsing::tableList()
{
    QFETCH(QString, settings);
    QFETCH(QString, reply);
    QCOMPARE(Browsing::tableList(settings), reply);
}

void TestBrowsing::tableListOverTheWire()
{
    // Bob has the settings of the first tableList row and Eve none, so the wire answers must equal
    // the pure function's answers.
    f_->addClient("Bob", "bob", "pw", "<DT>A</DT>\r\n<DT></DT>\r\n<DT>B</DT>\r\n");
    f_->addClient("Eve", "eve", "pw");
    auto bob = f_->clientPhone("127.0.0.2", "bob", "pw");
    auto eve = f_->clientPhone("127.0.0.3", "eve", "pw");
    QVERIFY(bob && eve);
    QCOMPARE(test::ServerFixture::ask(*bob, "<ReadListDostupTable>"),
             QStringLiteral("<#1>A</#1><#3>B</#3><ReadListDostupTable_Ok><KilTable>3</KilTable>"));
    QCOMPARE(test::ServerFixture::ask(*eve, "<ReadListDostupTable>"), QStringLiteral("<ReadListDostupTable_No>"));
    QVERIFY(f_->reported("] 127.0.0.2 clients request to list available tables"));
}

void TestBrowsing::openEmptyTableThenReadMenuCloses()
{
    auto client = f_->clientPhone(kIp, "anna", "pw");
    QVERIFY(client);
    // TABLEMAIN is granted but the open is refused, as the reply shows.
    QCOMPARE(test::ServerFixture::ask(*client, "<OpenTableClient>TABLEMAIN</OpenTableClient>"),
             QStringLiteral("<OpenTableClient_No>"));
    QVERIFY(f_->reported("] 127.0.0.1 clients request to inspect the existence of the selected table [TABLEMAIN]"));
    // ReadMenu with no table open makes the server drop the connection.
    client->send("<ReadMenu>");
    QVERIFY(client->waitForDisconnected());
}

void TestBrowsing::onlyGrantedTablesOpen()
{
    // OTHER is a listed, non-empty menu table that Anna is not granted.
    for (const QStringList& statement : schema::menuTableStatements("OTHER"))
        f_->run(statement.join("\r\n"));
    f_->run("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (2, 'OTHER')");
    f_->run("INSERT INTO OTHER (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Secret')");
    // grantedTables skips empty names and an unclosed last entry.
    QCOMPARE(Browsing::grantedTables("<DT>SHOP</DT>\r\n<DT></DT>\r\n<DT>TABLEMAIN</DT>\r\n<DT>X"),
             QStringList({"SHOP", "TABLEMAIN"}));

    auto client = browsingPhone();
    QVERIFY(client);
    QCOMPARE(test::ServerFixture::ask(*client, "<OpenTableClient>OTHER</OpenTableClient>"),
             QStringLiteral("<OpenTableClient_No>"));
    client->send("<ReadMenu>");
    QVERIFY(client->waitForDisconnected());

    // The administrator's phone may open a listed table that Anna's grants do not include.
    auto admin = f_->adminPhone("127.0.0.4");
    QVERIFY(admin);
    QCOMPARE(test::ServerFixture::ask(*admin, "<OpenTableClient>OTHER</OpenTableClient>"),
             QStringLiteral("<OpenTableClient_Ok>"));
}

void TestBrowsing::foreignNamesAnswerLikeAMissingTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("fixed table") << "CLIENT";
    QTest::newRow("system table") << "RDB$RELATIONS";
    QTest::newRow("statement") << "A;DROP TABLE X";
    QTest::newRow("quote") << "SHOP' --";
    QTest::newRow("lower case") << "shop";
    QTest::newRow("missing") << "NOSUCH";
    QTest::newRow("5000 characters") << QString(5000, 'A');
}

void TestBrowsing::foreignNamesAnswerLikeAMissingTable()
{
    QFETCH(QString, name);
    // X exists so the count below proves the "DROP TABLE X" name ran no statement; CLIENT still
    // holds only Anna.
    f_->run("CREATE TABLE X (A INTEGER)");
    auto client = browsingPhone();
    QVERIFY(client);
    // A refused name also takes away the table opened before.
    QCOMPARE(test::ServerFixture::ask(*client, "<OpenTableClient>" + name + "</OpenTableClient>"),
             QStringLiteral("<OpenTableClient_No>"));
    QCOMPARE(f_->count("RDB$RELATIONS WHERE RDB$RELATION_NAME = 'X'"), 1);
    QCOMPARE(f_->count("CLIENT"), 1);
    // After the refusal SHOP is no longer open, so ReadMenu disconnects.
    client->send("<ReadMenu>");
    QVERIFY(client->waitForDisconnected());
}

void TestBrowsing::menuListRawBytes()
{
    auto client = browsingPhone();
    QVERIFY(client);
    // Moving into Group (x 4) makes the next list show its items 5 and 6.
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Next>4</ReadMenu_Next>"), QStringLiteral("<ReadMenu_Next_Ok>"));
    const Reply reply = rawReply(*client, "<ReadMenu>");
    QCOMPARE(reply.kind, Reply::Kind::MenuList);
    // Each status is split into a letter and a sign: "M+" gives M and +, "R-" gives R and -.
    const QByteArray expected = "<ReadMenu_Ok><NameMainGrupa>" + enc("Group") + "</NameMainGrupa>"
        "<S1>M</S1><K1>+</K1><N1>" + enc("Sub") + "</N1><#1>5</#1>"
        "<S2>R</S2><K2>-</K2><N2>" + enc("Picture") + "</N2><#2>6</#2>"
        "<KilPozMenu>2</KilPozMenu><BigMenu>";
    QCOMPARE(reply.wire, expected);
    QVERIFY(f_->reported("] 127.0.0.1 customers request for a list of menu groups N [4] table [SHOP]"));

    // Asked again (the list kept from the first time): the same bytes, and
    // its three encoded fields counted again, each its length + 1.
    SessionServer& server = f_->phone.server;
    const qint32 totalBefore = server.totalOut();
    QCOMPARE(rawReply(*client, "<ReadMenu>").wire, expected);
    // The repeated list adds each encoded field's size plus one, i.e. +3 over the three sizes,
    // even though the reply is not rebuilt.
    QCOMPARE(server.totalOut() - totalBefore,
             qint32(enc("Group").size() + enc("Sub").size() + enc("Picture").size() + 3));
}

void TestBrowsing::rootListLettersAndFlags()
{
    auto client = browsingPhone();
    QVERIFY(client);
    const Reply reply = rawReply(*client, "<ReadMenu>");
    QCOMPARE(reply.kind, Reply::Kind::MenuList);
    QCOMPARE(reply.field("NameMainGrupa"), QStringLiteral("Меню"));
    // As asserted, item 3 (status KCV-) is listed with the letter C, and item 7 (status W, no
    // sign) with the sign "-".
    const QStringList expected = {"T", "+", "Текст", "2", "C", "-", "Price tag", "3",
                                  "M", "+", "Group", "4", "W", "-", "Link",      "7"};
    QStringList got;
    for (int n = 1; n <= 4; ++n) {
        for (const char* tag : {"S", "K", "N", "#"})
            got << valueOf(reply, tag + QString::number(n));
    }
    QCOMPARE(got, expected);
    QCOMPARE(reply.field("KilPozMenu"), QStringLiteral("4"));
}

void TestBrowsing::backAtPositionOneAndFromAGroup()
{
    auto client = browsingPhone();
    QVERIFY(client);
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Back>"), QStringLiteral("<ReadMenu_Back_No>"));
    // Item 5 lies under Group, not under the root, so moving to it from the root is refused.
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Next>5</ReadMenu_Next>"), QStringLiteral("<ReadMenu_Next_No>"));
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Next>4</ReadMenu_Next>"), QStringLiteral("<ReadMenu_Next_Ok>"));
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Back>"), QStringLiteral("<ReadMenu_Back_Ok>"));
    QCOMPARE(rawReply(*client, "<ReadMenu>").field("NameMainGrupa"), QStringLiteral("Меню"));
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Back>"), QStringLiteral("<ReadMenu_Back_No>"));
    QVERIFY(f_->reported("] 127.0.0.1 An attempt to backspace menu ago"));
}

void TestBrowsing::nextIntoATextItemWritesTheJournal()
{
    auto client = browsingPhone();
    QVERIFY(client);
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Next>2</ReadMenu_Next>"), QStringLiteral("<ReadMenu_Next_No>"));
    // QTRY polls because the journal row may be written after the reply arrives.
    QTRY_COMPARE(f_->count("ZHURNAL"), 1);
    const fb::ResultTable row =
        f_->run("SELECT TZ_NUMBER, TZ_IP, TZ_NAMECLIENT, TZ_DATABASE_LINK, TZ_KOMENT, TZ_DATATIME FROM ZHURNAL");
    QCOMPARE(row.rows[0][0].toInt(), 1);
    QCOMPARE(row.rows[0][1].toString(), kIp);
    QCOMPARE(row.rows[0][2].toString(), QStringLiteral("Anna"));
    QCOMPARE(row.rows[0][3].toString(), QStringLiteral("<N>2</N><CommentTableMenu>SHOP</CommentTableMenu>"));
    QCOMPARE(row.rows[0][4].toString(), QStringLiteral("Comment creation when trying to view subgroups"));
    QVERIFY(datetime::parseDateTime(row.rows[0][5].toString()).has_value());
    QVERIFY(f_->reported("] 127.0.0.1 Attempt to open a subgroup selected record"));
    // The position is unchanged: the list is still the root's.
    QCOMPARE(rawReply(*client, "<ReadMenu>").field("KilPozMenu"), QStringLiteral("4"));
}

void TestBrowsing::detailOfALongText()
{
    auto client = browsingPhone();
    QVERIFY(client);
    const Reply reply = rawReply(*client, "<ReadMenu_Detail>2</ReadMenu_Detail>");
    QCOMPARE(reply.kind, Reply::Kind::ItemDetail);
    const QString text = longText();
    // The 250 characters go out as P1..P3 of 100, 100 and 50; Kil and C are empty and V is the
    // encoding of an empty text.
    const QByteArray expected = "<#>2</#><S>T</S><K>+</K><N>" + enc("Текст") + "</N><Kil></Kil><C></C><V>"
        + enc("") + "</V><P1>" + enc(text.mid(0, 100)) + "</P1><P2>" + enc(text.mid(100, 100)) + "</P2><P3>"
        + enc(text.mid(200)) + "</P3><KilP>3</KilP><BigDetail><ReadMenu_Detail_Ok>";
    QCOMPARE(reply.wire, expected);
    QVERIFY(f_->reported("] 127.0.0.1 Attempt to obtain detailed data lines N [2]"));
}

void TestBrowsing::detailOfAPriceTag()
{
    auto client = browsingPhone();
    QVERIFY(client);
    const Reply reply = rawReply(*client, "<ReadMenu_Detail>3</ReadMenu_Detail>");
    QCOMPARE(reply.kind, Reply::Kind::ItemDetail);
    QCOMPARE(reply.field("S"), QStringLiteral("KCV"));
    QCOMPARE(reply.field("K"), QStringLiteral("-"));
    QCOMPARE(reply.field("Kil"), QStringLiteral("3"));
    // 12.5 is sent with two decimals.
    QCOMPARE(reply.field("C"), QStringLiteral("12.50"));
    QCOMPARE(reply.field("V"), QStringLiteral("грн"));
    // With no text there are no pieces: KilP is 0 and no P1 is sent.
    QCOMPARE(reply.field("KilP"), QStringLiteral("0"));
    QVERIFY(!reply.wire.contains("<P1>"));
}

void TestBrowsing::detailOfAMissingPicture()
{
    auto client = browsingPhone();
    QVERIFY(client);
    SessionServer& server = f_->phone.server;
    // The slot of Anna's session, found by her IP; its TrafficOut is checked alongside the server
    // total.
    const TClientPelmora& slot = server.slotTable()[server.FindSlot(kIp)];
    const QString path = f_->home.file("IMG/missing.jpg") + "\r\n";
    // Encoded fields count their length + 1; the missing picture 100.
    qint32 fields = 0;
    // The name, an empty field and the path each count their encoded size + 1.
    for (const QString& field : {QStringLiteral("Picture"), QString(), path})
        fields += enc(field).size() + 1;

    // Asked twice: the second answer, kept from the first, is the same
    // bytes and counts the same traffic.
    QByteArray first;
    for (int ask = 0; ask < 2; ++ask) {
        const qint32 totalBefore = server.totalOut();
        const qint32 sessionBefore = slot.TrafficOut;
        const Reply reply = rawReply(*client, "<ReadMenu_Detail>6</ReadMenu_Detail>");
        QCOMPARE(reply.kind, Reply::Kind::ItemDetail);
        QCOMPARE(reply.field("S"), QStringLiteral("R"));
        QCOMPARE(reply.field("P1"), path);  // the whole TM_PATH goes out as pieces
        QVERIFY(reply.wire.endsWith("<KilP>1</KilP><BigDetail><IMG>null</IMG><ReadMenu_Detail_Ok>"));
        QVERIFY(reply.picture.isEmpty());
        // The missing picture adds a flat 100 on top of the fields.
        QCOMPARE(server.totalOut() - totalBefore, fields + 100);
        QCOMPARE(slot.TrafficOut - sessionBefore, fields + 100);
        if (ask == 0)
            first = reply.wire;
        else
            QCOMPARE(reply.wire, first);
    }
}

void TestBrowsing::detailOfAPicture_data()
{
    QTest::addColumn<QString>("risWidth");
    QTest::addColumn<QString>("risHeight");
    QTest::addColumn<QSize>("sent");  // invalid: no picture

    // The 40×20 source is scaled so its larger side matches the larger setting, keeping 2:1: 100
    // gives 100×50, and 120/160 gives 160×80.
    QTest::newRow("both 100") << "100" << "100" << QSize(100, 50);
    QTest::newRow("the larger setting counts") << "120" << "160" << QSize(160, 80);
    // A setting that is not a number sends no picture, only <IMG>null</IMG>.
    QTest::newRow("width no number") << "abc" << "100" << QSize();
    QTest::newRow("height no number") << "100" << "abc" << QSize();
}

void TestBrowsing::detailOfAPicture()
{
    QFETCH(QString, risWidth);
    QFETCH(QString, risHeight);
    QFETCH(QSize, sent);

    const QString path = f_->home.file("picture.bmp");
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QVERIFY(image.save(path, "BMP"));
    const QString tmPath = path + "\r\n";
    f_->run("UPDATE SHOP SET TM_PATH = ? WHERE TM_X = 6", {tmPath});
    f_->state.settings.risWidthText = risWidth;
    f_->state.settings.risHeightText = risHeight;

    auto client = browsingPhone();
    QVERIFY(client);
    SessionServer& server = f_->phone.server;
    const TClientPelmora& slot = server.slotTable()[server.FindSlot(kIp)];
    const qint32 totalBefore = server.totalOut();
    const qint32 sessionBefore = slot.TrafficOut;

    const Reply reply = rawReply(*client, "<ReadMenu_Detail>6</ReadMenu_Detail>");
    QCOMPARE(reply.kind, Reply::Kind::ItemDetail);
    if (sent.isValid()) {
        QImage received;
        QVERIFY(received.loadFromData(reply.picture, "JPEG"));
        QCOMPARE(received.size(), sent);
    } else {
        QVERIFY(reply.wire.endsWith("<IMG>null</IMG><ReadMenu_Detail_Ok>"));
        QVERIFY(reply.picture.isEmpty());
    }

    // The picture counts its JPEG bytes + 100 in both counters.
    qint32 fields = 0;
    for (const QString& field : {QStringLiteral("Picture"), QString(), tmPath})
        fields += enc(field).size() + 1;
    // With no picture the size is 0, so only the flat 100 is added.
    const qint32 picture = qint32(reply.picture.size()) + 100;
    QCOMPARE(server.totalOut() - totalBefore, fields + picture);
    QCOMPARE(slot.TrafficOut - sessionBefore, fields + picture);
}

void TestBrowsing::detailOfALink()
{
    auto client = browsingPhone();
    QVERIFY(client);
    const Reply reply = rawReply(*client, "<ReadMenu_Detail>7</ReadMenu_Detail>");
    QVERIFY(reply.wire.startsWith("<#>7</#><S>W</S><K>-</K>"));
    QCOMPARE(reply.field("P1"), QStringLiteral("wap.example.com\r\n"));
    QVERIFY(!reply.wire.contains("<IMG>"));
}

void TestBrowsing::badPositions_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<int>("journalRows");  // written by the refused next
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("fraction") << "1.5" << 0;
    QTest::newRow("huge") << "99999999999" << 0;
    QTest::newRow("zero") << "0" << 0;
    // Only -3 and 100 leave a journal row; the other positions are refused without one.
    QTest::newRow("negative") << "-3" << 1;
    QTest::newRow("past the end") << "100" << 1;
    QTest::newRow("statement") << "1) OR (1=1" << 0;
}

void TestBrowsing::badPositions()
{
    QFETCH(QString, position);
    QFETCH(int, journalRows);
    auto client = browsingPhone();
    QVERIFY(client);
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Next>" + position + "</ReadMenu_Next>"),
             QStringLiteral("<ReadMenu_Next_No>"));
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Detail>" + position + "</ReadMenu_Detail>"),
             QStringLiteral("<ReadMenu_Detail_No>"));
    QCOMPARE(f_->count("ZHURNAL"), journalRows);
    // The session goes on at the root.
    QVERIFY(client->isConnected());
    QCOMPARE(rawReply(*client, "<ReadMenu>").field("KilPozMenu"), QStringLiteral("4"));
}


QStringList TestBrowsing::listNames(phone::PhoneClient& client)
{
    const Reply reply = rawReply(client, "<ReadMenu>");
    QStringList names;
    // The count comes from KilPozMenu, and names are read as N1..Nn.
    for (int n = 1; n <= reply.field("KilPozMenu").toInt(); ++n)
        names << valueOf(reply, "N" + QString::number(n));
    return names;
}

// Browsing keeps the menu tables in memory: every change committed by any
// writer of the program shows in the next reply, a change rolled back
// never does.
void TestBrowsing::everyCommittedChangeIsBrowsedAtOnce()
{
    // Each editing call below first has a dialog answered by the queued yes.
    test::ScriptedDialogs dialogs;
    auto client = browsingPhone();
    QVERIFY(client);
    const QStringList root = {"Текст", "Price tag", "Group", "Link"};
    QCOMPARE(listNames(*client), root);

    // The console's record editor: rename, create under a row, delete.
    f_->state.activeTable = kTable;
    f_->data.setMainTableSql(kTable);
    f_->data.TABLE_MAIN.open();
    menu::RecordEditing editing(f_->state);
    // Record 4 of the opened table is Group, as the renamed third entry below shows.
    f_->data.TABLE_MAIN.moveTo(4);
    std::optional<menu::RecordFields> group = editing.currentRow();
    QVERIFY(group);
    group->name = "Группа";
    dialogs.queueAnswer(true);
    QVERIFY(editing.edit(*group));
    QCOMPARE(listNames(*client), QStringList({"Текст", "Price tag", "Группа", "Link"}));

    // Record 1 is the root, so the new text item becomes its fifth entry.
    f_->data.TABLE_MAIN.moveTo(1);
    menu::RecordFields child;
    child.status = menu::statusPosition("T+");
    child.name = "New";
    child.text = "Fresh text\r\n";
    dialogs.queueAnswer(true);
    QVERIFY(editing.create(child));
    const QStringList grown = listNames(*client);
    QCOMPARE(grown.size(), 5);
    QVERIFY(grown.contains("New"));

    f_->data.TABLE_MAIN.moveTo(f_->data.TABLE_MAIN.recordCount());  // Link, the last row
    QCOMPARE(f_->data.TABLE_MAIN.text("TM_NAME"), QStringLiteral("Link"));
    dialogs.queueAnswer(true);
    QVERIFY(editing.remove());
    QVERIFY(!listNames(*client).contains("Link"));

    // The overflow text, through a runner of its own: the detail follows.
    const int x = f_->scalar("SELECT TM_X FROM SHOP WHERE TM_NAME = 'Текст'").toInt();
    // The text is cut to "Short", and its continuation goes to TABLETEXT; the detail joins both
    // into "Short and more".
    f_->run("UPDATE SHOP SET TM_PATH = ? WHERE TM_X = ?", {QStringLiteral("Short"), x});
    // TT_NP is computed in the same statement as MAX + 1, or 1 on an empty table.
    f_->run("INSERT INTO TABLETEXT (TT_NP, TT_NMAIN, TT_NAMETABLE, TT_TEXT) "
            "SELECT COALESCE(MAX(TT_NP), 0) + 1, ?, 'SHOP', ? FROM TABLETEXT",
            {x, QStringLiteral(" and more")});
    const Reply detail = rawReply(*client, "<ReadMenu_Detail>" + QString::number(x) + "</ReadMenu_Detail>");
    QCOMPARE(detail.field("P1"), QStringLiteral("Short and more"));

    // A change that is rolled back leaves the copy as it was; the same
    // change committed later shows.
    Runner& other = f_->data.DOD_RIZNE;
    other.begin();
    other.run({"UPDATE SHOP SET TM_NAME = 'Draft' WHERE TM_X = ?"}, {x});
    // Inside the open transaction the change is not yet visible to browsing.
    QVERIFY(!listNames(*client).contains("Draft"));
    other.rollback();
    QVERIFY(!listNames(*client).contains("Draft"));
    // runOnce makes the change visible at once, as the list then shows.
    other.runOnce({"UPDATE SHOP SET TM_NAME = 'Draft' WHERE TM_X = ?"}, {x});
    QVERIFY(listNames(*client).contains("Draft"));

    // Changes of other tables keep the copy: a phone's own journal entry.
    const std::shared_ptr<const MenuTableCopy> copy = f_->phone.browsing.menuCache().table(kTable);
    QVERIFY(copy);
    const int entries = f_->count("ZHURNAL");
    QCOMPARE(test::ServerFixture::ask(*client, "<ReadMenu_Next>" + QString::number(x) + "</ReadMenu_Next>"),
             QStringLiteral("<ReadMenu_Next_No>"));
    QCOMPARE(f_->count("ZHURNAL"), entries + 1);
    QVERIFY(listNames(*client).contains("Draft"));
    // The same object means the journal insert did not replace SHOP's copy.
    QCOMPARE(f_->phone.browsing.menuCache().table(kTable).get(), copy.get());

    // The table dropped: it no longer opens.
    f_->data.TABLE_MAIN.close();
    for (const auto& statement : schema::dropMenuTableStatements(kTable))
        f_->run(statement.lines.join("\r\n"), statement.params);
    QCOMPARE(test::ServerFixture::ask(*client, "<OpenTableClient>SHOP</OpenTableClient>"),
             QStringLiteral("<OpenTableClient_No>"));
}

// A picture that is not cached is made on a worker thread: the other phones
// are served meanwhile, the phone that asked gets its replies in order, and
// a second phone asking for the same picture shares the one job.
void TestBrowsing::aPictureBeingMadeHoldsOnlyItsPhone()
{
    // The encoder blocks until release, so the picture job stays running during the checks.
    const HeldPicture held = holdPicture();
    QVERIFY(held.started);
    const auto& started = held.started;
    const auto& release = held.release;
    SessionServer& server = f_->phone.server;
    f_->addClient("Bob", "bob", "pw", "<DT>SHOP</DT>\r\n");
    auto anna = browsingPhone();
    auto bob = f_->clientPhone("127.0.0.2", "bob", "pw");
    QVERIFY(anna && bob);
    QCOMPARE(test::ServerFixture::ask(*bob, "<OpenTableClient>SHOP</OpenTableClient>"),
             QStringLiteral("<OpenTableClient_Ok>"));

    anna->send("<ReadMenu_Detail>6</ReadMenu_Detail>");
    QTRY_COMPARE(started->available(), 1);
    anna->send("<ReadListDostupTable>");
    // Confirms the server has read Anna's list request, which is now queued behind her picture.
    QTRY_VERIFY(f_->reported("] 127.0.0.1 clients request to list available tables"));

    // Bob is served while Anna's picture is being made.
    QCOMPARE(test::ServerFixture::ask(*bob, "<ReadListDostupTable>"),
             QStringLiteral("<#1>SHOP</#1><ReadListDostupTable_Ok><KilTable>1</KilTable>"));
    const Reply other = rawReply(*bob, "<ReadMenu_Detail>3</ReadMenu_Detail>");
    QCOMPARE(other.kind, Reply::Kind::ItemDetail);
    QCOMPARE(other.field("#"), QStringLiteral("3"));
    // Anna's list waits behind her picture.
    QVERIFY(!anna->waitForReply(300));

    // Bob asks for the same picture: no second job.
    bob->send("<ReadMenu_Detail>6</ReadMenu_Detail>");
    QTRY_VERIFY(f_->reported("] 127.0.0.2 Attempt to obtain detailed data lines N [6]"));
    // Bob's request joined the running job: one job, and the encoder has started only once.
    QCOMPARE(server.pictures().jobsRunning(), 1);
    QCOMPARE(started->available(), 1);

    // One permit is enough because only one encoding runs; both phones then get the JPEG.
    release->release(1);
    for (phone::PhoneClient* client : {anna.get(), bob.get()}) {
        const auto detail = client->waitForReply();
        QVERIFY(detail);
        QCOMPARE(detail->kind, Reply::Kind::ItemDetail);
        QCOMPARE(detail->field("#"), QStringLiteral("6"));
        QImage received;
        QVERIFY(received.loadFromData(detail->picture, "JPEG"));
    }
    const auto list = anna->waitForReply();
    QVERIFY(list);
    // Anna's list arrives only after her detail.
    QCOMPARE(list->text,
             QStringLiteral("<#1>SHOP</#1><#2>TABLEMAIN</#2><ReadListDostupTable_Ok><KilTable>2</KilTable>"));
    QCOMPARE(server.pictures().jobsRunning(), 0);
}

void TestBrowsing::aSessionClosedWhileItsPictureIsMade_data()
{
    QTest::addColumn<bool>("byServer");
    // The server closing a session whose picture is being made sends the
    // picture first, then closes.
    QTest::newRow("closed by the server") << true;
    // A phone that hangs up is sent nothing; the server goes on.
    QTest::newRow("the phone hangs up") << false;
}

void TestBrowsing::aSessionClosedWhileItsPictureIsMade()
{
    QFETCH(bool, byServer);
    // Any warning printed during this test fails it.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    const HeldPicture held = holdPicture();
    QVERIFY(held.started);
    const auto& started = held.started;
    const auto& release = held.release;
    SessionServer& server = f_->phone.server;
    auto anna = browsingPhone();
    QVERIFY(anna);
    anna->send("<ReadMenu_Detail>6</ReadMenu_Detail>");
    QTRY_COMPARE(started->available(), 1);
    if (byServer) {
        server.CloseSession(kIp);
    } else {
        anna->disconnectFromServer();
        QVERIFY(anna->waitForDisconnected());
    }
    // The slot is freed at once, while the picture job is still held.
    QTRY_COMPARE(server.FindSlot(kIp), int(SlotTable::kNone));

    release->release(1);
    if (byServer) {
        const auto detail = anna->waitForReply();
        QVERIFY(detail);
        QCOMPARE(detail->kind, Reply::Kind::ItemDetail);
        // Closed by the server, the session still receives its picture before the connection
        // drops.
        QVERIFY(!detail->picture.isEmpty());
        QVERIFY(anna->waitForDisconnected());
    } else {
        // After a hang-up the job ends without sending, and a new session from the same IP browses
        // normally.
        QTRY_COMPARE(server.pictures().jobsRunning(), 0);
        auto again = browsingPhone();
        QVERIFY(again);
        QCOMPARE(rawReply(*again, "<ReadMenu_Detail>3</ReadMenu_Detail>").kind, Reply::Kind::ItemDetail);
    }
}

QTEST_MAIN(TestBrowsing)
#include "test_browsing.moc"
