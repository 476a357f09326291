// The additional settings markup: the exact stored text and the reading
// rules of the settings window.
#include "accounts/SettingsMarkup.h"

#include <QTest>

using pelmora::accounts::ClientSettings;
using pelmora::accounts::grantsTable;
using pelmora::accounts::readSettings;
using pelmora::accounts::settingsMarkup;

// Registering ClientSettings as a metatype lets the QTest data columns below carry it by value
// through addColumn and QFETCH.
Q_DECLARE_METATYPE(ClientSettings)

namespace {

// This is the exact text settingsMarkup must give for a default-constructed ClientSettings. It has
// no DT line, then the nine tags in a fixed order, each ended by CR LF. The default source writes
// zag, and each flag writes 0.
const QString kDefaultLines = QStringLiteral(
    "<StatusPOVvhid>zag</StatusPOVvhid>\r\n"
    "<StatusPOVvhidDat>0</StatusPOVvhidDat>\r\n"
    "<StatusPOVvhidText></StatusPOVvhidText>\r\n"
    "<StatusPOVvihid>0</StatusPOVvihid>\r\n"
    "<StatusPOVvihidDat>0</StatusPOVvihidDat>\r\n"
    "<StatusPOVvihidText></StatusPOVvihidText>\r\n"
    "<DostChitPov>0</DostChitPov>\r\n"
    "<DostVidPov>0</DostVidPov>\r\n"
    "<DostZakrPov>0</DostZakrPov>\r\n");

// These settings fill every field with a mix of true and false, a Cyrillic entry text and an exit
// text holding quotes. That way each tag's value can be told apart in the stored text.
ClientSettings full()
{
    ClientSettings s;
    s.tables = {QStringLiteral("ALPHA"), QStringLiteral("BETA_2")};
    s.entryCommon = false;
    s.entryDate = true;
    s.entryText = QStringLiteral("Добро пожаловать");
    s.exitOn = true;
    s.exitDate = false;
    s.exitText = QStringLiteral("Bye 'now'");
    s.receive = true;
    s.post = false;
    s.close = true;
    return s;
}

}  // namespace

class TestSettingsMarkup : public QObject {
    Q_OBJECT
private slots:
    void storedText_data();
    void storedText();
    void reading_data();
    void reading();
    void roundTrip();
    void textHoldingAClosingTag();
    void grantIsWholeName();
};

void TestSettingsMarkup::storedText_data()
{
    QTest::addColumn<ClientSettings>("settings");
    QTest::addColumn<QString>("expected");

    // An empty table list writes no DT line, so the stored text is kDefaultLines exactly.
    QTest::newRow("no table, defaults: the nine lines only") << ClientSettings{} << kDefaultLines;
    // DT lines come first, in the list's order. entryCommon false writes osob, and each boolean
    // writes 1 or 0. Both texts are written as they are, with the quotes and Cyrillic letters left
    // unescaped.
    QTest::newRow("tables first, every line CR LF")
        << full()
        << QStringLiteral("<DT>ALPHA</DT>\r\n"
                          "<DT>BETA_2</DT>\r\n"
                          "<StatusPOVvhid>osob</StatusPOVvhid>\r\n"
                          "<StatusPOVvhidDat>1</StatusPOVvhidDat>\r\n"
                          "<StatusPOVvhidText>Добро пожаловать</StatusPOVvhidText>\r\n"
                          "<StatusPOVvihid>1</StatusPOVvihid>\r\n"
                          "<StatusPOVvihidDat>0</StatusPOVvihidDat>\r\n"
                          "<StatusPOVvihidText>Bye 'now'</StatusPOVvihidText>\r\n"
                          "<DostChitPov>1</DostChitPov>\r\n"
                          "<DostVidPov>0</DostVidPov>\r\n"
                          "<DostZakrPov>1</DostZakrPov>\r\n");
    // This row clears the tables, turns the source to common and turns exit off. The writer still
    // stores entryDate and the exit text, although reading_data shows that the reader drops an
    // exit text whose exit is off.
    ClientSettings common = full();
    common.tables.clear();
    common.entryCommon = true;
    common.exitOn = false;
    QTest::newRow("common source and exit off keep their date and text")
        << common
        << QStringLiteral("<StatusPOVvhid>zag</StatusPOVvhid>\r\n"
                          "<StatusPOVvhidDat>1</StatusPOVvhidDat>\r\n"
                          "<StatusPOVvhidText>Добро пожаловать</StatusPOVvhidText>\r\n"
                          "<StatusPOVvihid>0</StatusPOVvihid>\r\n"
                          "<StatusPOVvihidDat>0</StatusPOVvihidDat>\r\n"
                          "<StatusPOVvihidText>Bye 'now'</StatusPOVvihidText>\r\n"
                          "<DostChitPov>1</DostChitPov>\r\n"
                          "<DostVidPov>0</DostVidPov>\r\n"
                          "<DostZakrPov>1</DostZakrPov>\r\n");
}

void TestSettingsMarkup::storedText()
{
    QFETCH(ClientSettings, settings);
    QFETCH(QString, expected);
    // The whole string is compared, so any change in order, line ending or spacing fails the row.
    QCOMPARE(settingsMarkup(settings), expected);
}

void TestSettingsMarkup::reading_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<ClientSettings>("expected");

    // The default settings are the expected result for any text that yields nothing, such as a
    // null column.
    const ClientSettings none;
    QTest::newRow("null column") << QString() << none;
    // Text without the tags, including a lone opening DT with no closing tag, grants no table and
    // sets no field.
    QTest::newRow("foreign text") << QStringLiteral("hello\r\n<DT>") << none;

    ClientSettings zag;
    zag.entryDate = true;
    zag.entryText = QStringLiteral("hi");
    // With source zag, the reader keeps the date flag and the text, and entryCommon stays true,
    // its default.
    QTest::newRow("zag keeps date and text")
        << QStringLiteral("<StatusPOVvhid>zag</StatusPOVvhid><StatusPOVvhidDat>1</StatusPOVvhidDat>"
                          "<StatusPOVvhidText>hi</StatusPOVvhidText>")
        << zag;

    ClientSettings osob = zag;
    osob.entryCommon = false;
    QTest::newRow("osob")
        << QStringLiteral("<StatusPOVvhid>osob</StatusPOVvhid><StatusPOVvhidDat>1</StatusPOVvhidDat>"
                          "<StatusPOVvhidText>hi</StatusPOVvhidText>")
        << osob;
    // The source value is matched by case, so ZAG is neither zag nor osob. An unknown source also
    // drops the date and text, so the result equals the defaults.
    QTest::newRow("other source: common, no date, no text")
        << QStringLiteral("<StatusPOVvhid>ZAG</StatusPOVvhid><StatusPOVvhidDat>1</StatusPOVvhidDat>"
                          "<StatusPOVvhidText>hi</StatusPOVvhidText>")
        << none;
    // An unclosed source tag reads as no source, so the date flag that follows is not kept either.
    QTest::newRow("source tag not closed")
        << QStringLiteral("<StatusPOVvhid>osob<StatusPOVvhidDat>1</StatusPOVvhidDat>") << none;

    ClientSettings exitOn;
    exitOn.exitOn = true;
    exitOn.exitDate = true;
    exitOn.exitText = QStringLiteral("bye");
    // An exit value of 1 turns exit on and keeps its date flag and text.
    QTest::newRow("exit 1")
        << QStringLiteral("<StatusPOVvihid>1</StatusPOVvihid><StatusPOVvihidDat>1</StatusPOVvihidDat>"
                          "<StatusPOVvihidText>bye</StatusPOVvihidText>")
        << exitOn;
    // Exit counts as on only for the value 1. Here "yes" leaves exitOn false and drops the date
    // and text as well.
    QTest::newRow("exit other than 1: off, no date, no text")
        << QStringLiteral("<StatusPOVvihid>yes</StatusPOVvihid><StatusPOVvihidDat>1</StatusPOVvihidDat>"
                          "<StatusPOVvihidText>bye</StatusPOVvihidText>")
        << none;

    ClientSettings flags;
    flags.receive = true;
    flags.close = true;
    // A flag is set only by exactly 1, so "01" in DostVidPov leaves post false while the other two
    // are set.
    QTest::newRow("flags exactly 1")
        << QStringLiteral("<DostChitPov>1</DostChitPov><DostVidPov>01</DostVidPov>"
                          "<DostZakrPov>1</DostZakrPov>")
        << flags;

    ClientSettings firstWins;
    firstWins.receive = true;
    // When a tag repeats, the first value is the one read, so the later 0 does not clear receive.
    QTest::newRow("first occurrence counts")
        << QStringLiteral("<DostChitPov>1</DostChitPov>\r\n<DostChitPov>0</DostChitPov>") << firstWins;

    ClientSettings granted;
    granted.tables = {QStringLiteral("A"), QStringLiteral("C")};
    // Names missing from the available list are dropped, as GONE is here. The rest come out in the
    // available list's order A, B, C, not in the markup's order C, A, so the result is A then C.
    QTest::newRow("only existing tables, in the list's order")
        << QStringLiteral("<DT>C</DT>\r\n<DT>GONE</DT>\r\n<DT>A</DT>\r\n") << granted;
}

void TestSettingsMarkup::reading()
{
    QFETCH(QString, markup);
    QFETCH(ClientSettings, expected);
    // The same available list serves every reading row.
    const QStringList available{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const ClientSettings read = readSettings(markup, available);
    // Each field is compared on its own, so a failing row names the field that differs.
    QCOMPARE(read.tables, expected.tables);
    QCOMPARE(read.entryCommon, expected.entryCommon);
    QCOMPARE(read.entryDate, expected.entryDate);
    QCOMPARE(read.entryText, expected.entryText);
    QCOMPARE(read.exitOn, expected.exitOn);
    QCOMPARE(read.exitDate, expected.exitDate);
    QCOMPARE(read.exitText, expected.exitText);
    QCOMPARE(read.receive, expected.receive);
    QCOMPARE(read.post, expected.post);
    QCOMPARE(read.close, expected.close);
}

void TestSettingsMarkup::roundTrip()
{
    const ClientSettings s = full();
    // The round trip holds for full() because both of its tables are available and exitOn is true,
    // which keeps the exit date and text. GAMMA shows that extra available names add no table.
    QVERIFY(readSettings(settingsMarkup(s), {QStringLiteral("ALPHA"), QStringLiteral("BETA_2"),
                                             QStringLiteral("GAMMA")})
            == s);
}

void TestSettingsMarkup::textHoldingAClosingTag()
{
    ClientSettings s;
    s.entryCommon = false;
    // This entry text contains the entry text's own closing tag.
    s.entryText = QStringLiteral("a</StatusPOVvhidText>b");
    const QString markup = settingsMarkup(s);
    // The writer does not escape the text, so the closing tag appears inside the element as it is.
    QVERIFY(markup.contains(QStringLiteral(
        "<StatusPOVvhidText>a</StatusPOVvhidText>b</StatusPOVvhidText>\r\n")));
    // The reader ends the text at the first closing tag, so only "a" comes back. The empty
    // available list has no bearing on the entry text.
    QCOMPARE(readSettings(markup, {}).entryText, QStringLiteral("a"));
}

void TestSettingsMarkup::grantIsWholeName()
{
    const QString markup = QStringLiteral("<DT>AB</DT>\r\n");
    // A grant matches the whole name in a DT element, so "AB" grants neither A nor B alone.
    QVERIFY(grantsTable(markup, QStringLiteral("AB")));
    QVERIFY(!grantsTable(markup, QStringLiteral("A")));
    QVERIFY(!grantsTable(markup, QStringLiteral("B")));
}

// QTEST_GUILESS_MAIN runs the tests without a GUI. The moc include is needed because this Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSettingsMarkup)
#include "test_settings_markup.moc"
