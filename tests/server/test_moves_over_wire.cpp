// A phone browsing a table over a real socket while the operator moves a
// line: the next menu list shows the new order and positions, and the moved
// row's detail still carries its whole text, overflow chunks included.
#include "ServerFixture.h"

#include "menu/LineMoves.h"
#include "menu/MenuModel.h"
#include "store/Schema.h"

#include <QTest>

using namespace pelmora;
using phone::Reply;

namespace {

const QString kIp = QStringLiteral("127.0.0.1");
const QString kTable = QStringLiteral("SHOP");

QString longText()
{
    static const QString alphabet = QStringLiteral("абвгдежзий0123456789 ");
    QString text;
    for (int i = 0; i < 2500; ++i)
        text += alphabet[(i * 7 + i / 13) % alphabet.size()];
    return text;
}

// "name #position" of every entry of a menu list.
QStringList entries(const Reply& reply)
{
    QStringList list;
    const int count = reply.field("KilPozMenu").toInt();
    for (int n = 1; n <= count; ++n)
        list << reply.field("N" + QString::number(n)) + " #" + reply.field("#" + QString::number(n));
    return list;
}

// The detail's text pieces joined.
QString detailText(const Reply& reply)
{
    QString text;
    const int count = reply.field("KilP").toInt();
    for (int n = 1; n <= count; ++n)
        text += reply.field("P" + QString::number(n));
    return text;
}

}  // namespace

class TestMovesOverWire : public QObject {
    Q_OBJECT

private slots:
    void phoneSeesTheNewOrder();
};

void TestMovesOverWire::phoneSeesTheNewOrder()
{
    test::ServerFixture f;
    QVERIFY(f.start());
    // 1 M+ Меню
    //   2 M+ Group
    //     3 T+ Inside
    //   4 T+ Long (2500 characters: two overflow chunks)
    for (const QStringList& statement : schema::menuTableStatements(kTable))
        f.run(statement.join("\r\n"));
    f.run("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (1, 'SHOP')");
    f.run("INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) VALUES (1, 1, 0, 'M+', 'Меню', NULL)");
    f.run("INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) VALUES (2, 2, 1, 'M+', 'Group', NULL)");
    f.run("INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) VALUES (3, 3, 2, 'T+', 'Inside', 'in')");
    const menu::StoredText stored = menu::splitFullText(longText());
    f.run("INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) VALUES (4, 2, 1, 'T+', 'Long', ?)",
          {stored.path});
    menu::insertOverflowChunks(*f.sql, kTable, 4, stored.chunks);
    f.addClient("Anna", "anna", "pw", "<DT>SHOP</DT>\r\n");

    auto phone = f.clientPhone(kIp, "anna", "pw");
    QVERIFY(phone);
    QCOMPARE(test::ServerFixture::ask(*phone, "<OpenTableClient>SHOP</OpenTableClient>"),
             QStringLiteral("<OpenTableClient_Ok>"));
    phone->send("<ReadMenu>");
    auto before = phone->waitForReply();
    QVERIFY(before);
    QCOMPARE(entries(*before), (QStringList{"Group #2", "Long #4"}));

    // The operator moves Long above Group while the phone is connected.
    f.state.activeTable = kTable;
    f.data.setMainTableSql(kTable);
    f.data.TABLE_MAIN.open();
    menu::LineMoves moves(f.state);
    const menu::MoveResult moved = moves.moveUp(4);
    QVERIFY(moved.moved());
    QCOMPARE(moved.x, 2);
    QCOMPARE(menu::checkTreeInvariants(*f.sql, kTable), QStringList());

    phone->send("<ReadMenu>");
    auto after = phone->waitForReply();
    QVERIFY(after);
    QCOMPARE(entries(*after), (QStringList{"Long #2", "Group #3"}));
    phone->send("<ReadMenu_Detail>2</ReadMenu_Detail>");
    auto detail = phone->waitForReply();
    QVERIFY(detail);
    QCOMPARE(detail->field("N"), QStringLiteral("Long"));
    QCOMPARE(detailText(*detail), longText());
    QCOMPARE(test::ServerFixture::ask(*phone, "<ReadMenu_Next>3</ReadMenu_Next>"), QStringLiteral("<ReadMenu_Next_Ok>"));
    phone->send("<ReadMenu>");
    auto inside = phone->waitForReply();
    QVERIFY(inside);
    QCOMPARE(entries(*inside), QStringList{"Inside #4"});
}

QTEST_GUILESS_MAIN(TestMovesOverWire)
#include "test_moves_over_wire.moc"
