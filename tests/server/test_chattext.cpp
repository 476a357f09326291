// How a CHAT text is cut to the stored length.
#include "server/ChatWriter.h"

#include <QtTest>

using namespace pelmora;

class TestChatText : public QObject {
    Q_OBJECT

private slots:
    void cut_data();
    void cut();
};

void TestChatText::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    // Twelve characters, so a limit of 12 fits this text exactly and a limit of 5 must cut it.
    const QString a = QString(12, QLatin1Char('a'));
    // The 12 a's inside Text meet the limit of 12, so nothing is cut, though the whole string is
    // 36 characters.
    QTest::newRow("short element stays whole, even past the limit")
        << QStringLiteral("<Msg><Text>") + a + QStringLiteral("</Text></Msg>") << 12
        << QStringLiteral("<Msg><Text>") + a + QStringLiteral("</Text></Msg>");
    // Only the 12 a's count against the limit of 5; the [1] prefix and the closing tags stay as
    // they are.
    QTest::newRow("long element keeps its closing tags")
        << QStringLiteral("<Msg>[1]<Text>") + a + QStringLiteral("</Text></Msg>") << 5
        << QStringLiteral("<Msg>[1]<Text>aaaaa</Text></Msg>");
    // The content runs up to the last </Text></Msg>, so x</Text></Msg>yz is cut to its first three
    // characters, x</.
    QTest::newRow("closing tags inside the text count as text")
        << QStringLiteral("<Msg><Text>x</Text></Msg>yz</Text></Msg>") << 3
        << QStringLiteral("<Msg><Text>x</</Text></Msg>");
    QTest::newRow("free text is cut whole") << QStringLiteral("<ListMsg>") + a << 5
                                            << QStringLiteral("<List");
    QTest::newRow("element without its end is cut whole")
        << QStringLiteral("<Msg><Text>") + a << 5 << QStringLiteral("<Msg>");
    // 5 plus 2990 characters come before <Text>; the whole string is expected cut to its first 10.
    const QString prefix = QStringLiteral("<Msg>") + QString(2990, QLatin1Char('p'));
    QTest::newRow("element that would not fit the column is cut whole")
        << prefix + QStringLiteral("<Text>") + a + QStringLiteral("</Text></Msg>") << 10 << prefix.left(10);
}

void TestChatText::cut()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QCOMPARE(cutChatText(text, limit), expected);
}

// No application object is created, as cutChatText works on strings alone.
QTEST_APPLESS_MAIN(TestChatText)
#include "test_chattext.moc"
