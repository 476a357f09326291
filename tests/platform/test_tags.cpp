// Reading a value between two tags: the rule every reader of tagged text
// in the system shares.
#include "platform/Tags.h"

#include <QTest>

using namespace pelmora;

// Data-driven check of ExtractTag: each row of extractTag_data becomes one run of extractTag, and
// the row name is the one QTest prints when that run fails.
class TestTags : public QObject {
    Q_OBJECT

private slots:
    void extractTag_data();
    void extractTag();
};

// Each row gives the whole text, the opening and closing tag, and the value ExtractTag must
// return; an empty expected value is also what every failed search must give.
void TestTags::extractTag_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("expected");

    QTest::newRow("enclosed") << "<x>abc</x>" << "<x>" << "</x>" << "abc";
    QTest::newRow("first occurrences count") << "<x>a</x><x>b</x>" << "<x>" << "</x>" << "a";
    QTest::newRow("empty value") << "<x></x>" << "<x>" << "</x>" << "";
    // Without the opening tag the count starts from position 0.
    QTest::newRow("opening tag absent") << "abcd</x>" << "<x>" << "</x>" << "cd";
    // Same rule as the row above, but the closing tag sits at the very place the count would
    // start, so nothing lies between them.
    QTest::newRow("count of zero") << "ab</x>" << "<x>" << "</x>" << "";
    QTest::newRow("closing tag absent") << "<x>abc" << "<x>" << "</x>" << "";
    QTest::newRow("closing tag first") << "</x>abc<x>" << "<x>" << "</x>" << "";
    QTest::newRow("neither tag") << "abc" << "<x>" << "</x>" << "";
    // The search is for the asked pair only: the earlier </a> closes another value and must not
    // end the <b> value early.
    QTest::newRow("closing tag inside value of other") << "<a>1</a><b>2</b>" << "<b>" << "</b>" << "2";
    // Values beyond Latin-1 come back whole, as the QString rows carry them.
    QTest::newRow("Cyrillic value") << "<T>Привет</T>" << "<T>" << "</T>" << "Привет";
}

void TestTags::extractTag()
{
    QFETCH(QString, text);
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QString, expected);
    // QCOMPARE on QString prints both values on a mismatch, so a failing row shows what was
    // extracted.
    QCOMPARE(ExtractTag(text, open, close), expected);
}

QTEST_GUILESS_MAIN(TestTags)
#include "test_tags.moc"
