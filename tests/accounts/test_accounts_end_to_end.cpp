// An account made in the console, end to end: created and granted tables
// through the clients panel and TForm11, it logs in from a phone over a
// real socket, gets the greeting its settings ask for, lists exactly its
// granted tables, cannot be deleted while connected, and leaves its exit
// message in CHAT when its session ends.
#include "../server/ServerFixture.h"
#include "ScriptedDialogs.h"
#include "accounts/ui/ClientSettingsWindow.h"
#include "accounts/ui/ClientsPanel.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using pelmora::test::ScriptedDialogs;
using pelmora::test::ServerFixture;

namespace {

const QString kPhoneIp = QStringLiteral("127.0.0.5");

template <typename T>
T* child(QWidget& parent, const char* name)
{
    return parent.findChild<T*>(QLatin1String(name));
}

}  // namespace

class TestAccountsEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void createdAccountLogsInListsItsTablesAndLeavesItsExitMessage();
};

void TestAccountsEndToEnd::createdAccountLogsInListsItsTablesAndLeavesItsExitMessage()
{
    ServerFixture f;
    ScriptedDialogs dialogs;
    for (const QString& table : {QStringLiteral("SHOP"), QStringLiteral("STOCK")}) {
        f.run(QStringLiteral("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES "
                             "((SELECT COALESCE(MAX(LM_NUMBER), 0) + 1 FROM LIST_MAINTABLE), ?)"),
              {table});
    }
    QVERIFY(f.start());

    // The operator creates the account with a ban date a month ahead.
    ClientsPanel panel(f.data);
    panel.show();
    child<QLineEdit>(panel, "Edit6")->setText(QStringLiteral("Анна"));
    child<QLineEdit>(panel, "Edit7")->setText(QStringLiteral("anna"));
    child<QLineEdit>(panel, "Edit8")->setText(QStringLiteral("s3cret'"));
    child<QCheckBox>(panel, "CheckBox1")->setChecked(false);
    child<QDateEdit>(panel, "DateTimePicker1")->setDate(QDate::currentDate().addMonths(1));
    dialogs.queueAnswer(true);
    child<QToolButton>(panel, "SpeedButton7")->click();
    QCOMPARE(dialogs.messages, QStringList{});

    // ... and, in the settings window that opened, grants SHOP only, a
    // personal greeting and an exit message.
    TForm11& form = panel.settingsWindow();
    QVERIFY(form.isVisible());
    QCOMPARE(form.clientName(), QStringLiteral("Анна"));
    auto* tables = child<QListWidget>(form, "CheckListBox1");
    QCOMPARE(tables->count(), 2);
    QCOMPARE(tables->item(0)->text(), QStringLiteral("SHOP"));
    tables->item(0)->setCheckState(Qt::Checked);
    child<QCheckBox>(form, "CheckBox6")->setChecked(false);
    child<QLineEdit>(form, "Edit2")->setText(QStringLiteral("Привет, Анна"));
    child<QCheckBox>(form, "CheckBox3")->setChecked(true);
    child<QCheckBox>(form, "CheckBox1")->setChecked(true);
    child<QLineEdit>(form, "Edit1")->setText(QStringLiteral("До встречи"));
    dialogs.queueAnswer(true);
    child<QToolButton>(form, "SpeedButton1")->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(dialogs.messages, QStringList{});

    // The phone logs in and gets the personal greeting.
    auto phone = f.connectPhone(kPhoneIp);
    QVERIFY(phone);
    phone->loginClient(QStringLiteral("anna"), QStringLiteral("s3cret'"), 240, 320);
    QCOMPARE(ServerFixture::replyText(*phone),
             QStringLiteral("<OpenCLIENT><Msg><Text>Привет, Анна</Text></Msg><MyIP>") + kPhoneIp
                 + QStringLiteral("</MyIP>"));

    // It lists exactly the granted table.
    QCOMPARE(ServerFixture::ask(*phone, QStringLiteral("<ReadListDostupTable>")),
             QStringLiteral("<#1>SHOP</#1><ReadListDostupTable_Ok><KilTable>1</KilTable>"));

    // While it is connected the operator cannot delete the account.
    child<QToolButton>(panel, "SpeedButton6")->click();
    child<QToolButton>(panel, "SpeedButton7")->click();
    QCOMPARE(dialogs.messages,
             QStringList{QStringLiteral("Can not delete, as there are active clients")});

    // The session ends: the exit message is stored for the account.
    phone->disconnectFromServer();
    QVERIFY(f.waitForSessions(0));
    const fb::ResultTable chat = f.run(QStringLiteral(
        "SELECT CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT, CHAT_DATACLOSE FROM CHAT"));
    QCOMPARE(chat.size(), 1);
    QCOMPARE(chat.rows[0][0].toString(), QStringLiteral("ADMIN"));
    QCOMPARE(chat.rows[0][1].toString(), QStringLiteral("ALL"));
    QCOMPARE(chat.rows[0][2].toString(), QStringLiteral("Анна"));
    QCOMPARE(chat.rows[0][3].toString(), QStringLiteral("<Msg><Text>До встречи</Text></Msg>"));
    QVERIFY(chat.rows[0][4].isNull());

    // Now the delete goes through.
    dialogs.queueAnswer(true);
    child<QToolButton>(panel, "SpeedButton7")->click();
    QCOMPARE(f.count(QStringLiteral("CLIENT")), 0);
}

QTEST_MAIN(TestAccountsEndToEnd)
#include "test_accounts_end_to_end.moc"
