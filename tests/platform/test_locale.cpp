// The language choice from the locale variables, and date-time texts in
// the locale's formats that read back.
#include "platform/DateTimeText.h"
#include "platform/Language.h"

#include <QTest>

using namespace pelmora;

namespace {

// The variables are listed from highest to lowest priority, as the rows below show. The destructor
// relies on the same order to pair each name with its saved value.
const char* const kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the three variables for one test and restores them afterwards; an
// empty value unsets the variable.
class LocaleEnvironment {
public:
    LocaleEnvironment(const QByteArray& all, const QByteArray& messages, const QByteArray& lang)
    {
        // The values are saved before any is changed. qgetenv gives an empty value for an unset
        // variable, so restoring unsets it again.
        for (const char* name : kLocaleVariables)
            saved_ << qgetenv(name);
        set("LC_ALL", all);
        set("LC_MESSAGES", messages);
        set("LANG", lang);
    }
    ~LocaleEnvironment()
    {
        for (int i = 0; i < 3; ++i)
            set(kLocaleVariables[i], saved_[i]);
    }

    // The method is public and static so a test can switch one variable mid-test, and the
    // destructor still restores all three.
    static void set(const char* name, const QByteArray& value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

private:
    QList<QByteArray> saved_;
};

}  // namespace

class TestLocale : public QObject {
    Q_OBJECT

private slots:
    void russian_data();
    void russian();
    void askedAtEachCall();
    void formats_data();
    void formats();
    void texts_data();
    void texts();
    void roundTrip_data();
    void roundTrip();
    void twoDigitYears_data();
    void twoDigitYears();
    void notADate_data();
    void notADate();
    void systemTextsReadBack();
};

void TestLocale::russian_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("expected");

    QTest::newRow("LC_ALL Russian") << QByteArray("ru_RU.UTF-8") << QByteArray() << QByteArray()
                                    << true;
    QTest::newRow("LC_MESSAGES Russian") << QByteArray() << QByteArray("ru_UA") << QByteArray()
                                         << true;
    QTest::newRow("LANG Russian") << QByteArray() << QByteArray() << QByteArray("ru") << true;
    // The @ modifier is ignored, and only the language part counts.
    QTest::newRow("LANG with modifier") << QByteArray() << QByteArray()
                                        << QByteArray("ru@petr1708") << true;
    // LC_ALL decides even when it names a language other than Russian.
    QTest::newRow("LC_ALL wins over LANG") << QByteArray("en_US.UTF-8") << QByteArray()
                                           << QByteArray("ru_RU.UTF-8") << false;
    QTest::newRow("LC_ALL wins over LC_MESSAGES") << QByteArray("ru_RU") << QByteArray("de_DE")
                                                  << QByteArray() << true;
    QTest::newRow("LC_MESSAGES wins over LANG") << QByteArray() << QByteArray("en_GB")
                                                << QByteArray("ru_RU") << false;
    QTest::newRow("C locale") << QByteArray("C.UTF-8") << QByteArray() << QByteArray() << false;
    // The language part must be exactly ru, so a longer code that merely starts with it does not
    // count.
    QTest::newRow("language only starts with ru") << QByteArray() << QByteArray()
                                                  << QByteArray("rus_RU") << false;
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
}

void TestLocale::russian()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(bool, expected);

    LocaleEnvironment environment(lcAll, lcMessages, lang);
    // The call is qualified because, inside this member, the slot named russian hides the free
    // function.
    QCOMPARE(pelmora::russian(), expected);
    // tr2 returns its second argument when the locale is Russian and its first otherwise.
    QCOMPARE(tr2(QStringLiteral("The table is empty"), QStringLiteral("Таблица пустая")),
             expected ? QStringLiteral("Таблица пустая") : QStringLiteral("The table is empty"));
}

// tr2 reads the environment on every call, so changing LC_ALL between calls switches the language
// with no reset.
void TestLocale::askedAtEachCall()
{
    LocaleEnvironment environment("en_US.UTF-8", {}, {});
    const QString english = QStringLiteral("Exit");
    const QString russianText = QStringLiteral("Выход");
    QCOMPARE(tr2(english, russianText), english);
    LocaleEnvironment::set("LC_ALL", "ru_RU.UTF-8");
    QCOMPARE(tr2(english, russianText), russianText);
    LocaleEnvironment::set("LC_ALL", "en_US.UTF-8");
    QCOMPARE(tr2(english, russianText), english);
}

void TestLocale::formats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");

    // The short dates of en_US, de_DE and ko_KR have two-digit years; every
    // long time here carries the time zone.
    QTest::newRow("C") << "C" << "d MMM yyyy" << "HH:mm:ss";
    QTest::newRow("en_US") << "en_US" << "M/d/yyyy" << "h:mm:ss AP";
    QTest::newRow("ru_RU") << "ru_RU" << "dd.MM.yyyy" << "HH:mm:ss";
    QTest::newRow("de_DE") << "de_DE" << "dd.MM.yyyy" << "HH:mm:ss";
    QTest::newRow("ko_KR") << "ko_KR" << "yyyy. M. d." << "AP h시 m분 s초";
}

void TestLocale::formats()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    // An explicit QLocale makes the expected patterns independent of the machine. They show a
    // short date with a four-digit year and a long time with no time zone.
    const datetime::Formats formats{QLocale(locale)};
    QCOMPARE(formats.date(), date);
    QCOMPARE(formats.time(), time);
}

void TestLocale::texts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    // This is the moment 2026-01-05 21:05:09 in each locale, written as the date text, one space,
    // and the time text.
    QTest::newRow("en_US") << "en_US" << "1/5/2026 9:05:09 PM";
    QTest::newRow("ru_RU") << "ru_RU" << "05.01.2026 21:05:09";
    QTest::newRow("de_DE") << "de_DE" << "05.01.2026 21:05:09";
    QTest::newRow("C") << "C" << "5 Jan 2026 21:05:09";
}

void TestLocale::texts()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    const datetime::Formats formats{QLocale(locale)};
    const QDateTime moment(QDate(2026, 1, 5), QTime(21, 5, 9));
    QCOMPARE(formats.dateTimeText(moment), text);
    // dateTimeText is exactly dateText and timeText joined by a single space.
    QCOMPARE(formats.dateTimeText(moment),
             formats.dateText(moment.date()) + QLatin1Char(' ') + formats.timeText(moment.time()));
}

void TestLocale::roundTrip_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");

    // The moments are whole seconds and include midnight, a leap day, and years on both sides of
    // 2000 up to 2049. Each is round-tripped in seven locales.
    const QList<QDateTime> moments = {
        QDateTime(QDate(2026, 12, 3), QTime(21, 5, 9)),
        QDateTime(QDate(1999, 1, 31), QTime(0, 0, 0)),
        QDateTime(QDate(2049, 7, 4), QTime(12, 30, 59)),
        QDateTime(QDate(2024, 2, 29), QTime(11, 59, 1)),
    };
    for (const char* locale : {"C", "en_US", "ru_RU", "de_DE", "uk_UA", "ja_JP", "ko_KR"}) {
        for (const QDateTime& moment : moments)
            QTest::addRow("%s %s", locale, qPrintable(moment.toString(Qt::ISODate)))
                << QString::fromLatin1(locale) << moment;
    }
}

void TestLocale::roundTrip()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, moment);
    const datetime::Formats formats{QLocale(locale)};
    QCOMPARE(formats.parseDate(formats.dateText(moment.date())), moment.date());
    // Parsing the written text must give back the same value, both for the date alone and for the
    // date with time.
    QCOMPARE(formats.parseDateTime(formats.dateTimeText(moment)), moment);
}

void TestLocale::twoDigitYears_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");

    // A two-digit year is read with 00–49 as 20xx and 50–99 as 19xx, so 49 gives 2049, 50 gives
    // 1950 and 99 gives 1999.
    QTest::newRow("en_US 26") << "en_US" << "12/3/26" << QDate(2026, 12, 3);
    QTest::newRow("en_US 49") << "en_US" << "1/2/49" << QDate(2049, 1, 2);
    QTest::newRow("en_US 50") << "en_US" << "1/2/50" << QDate(1950, 1, 2);
    QTest::newRow("de_DE 99") << "de_DE" << "31.12.99" << QDate(1999, 12, 31);
}

void TestLocale::twoDigitYears()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const datetime::Formats formats{QLocale(locale)};
    QCOMPARE(formats.parseDate(text), date);
    // A date with a two-digit year, followed by the locale's time text, must also parse as a
    // date-time.
    const QString moment = text + QLatin1Char(' ') + formats.timeText(QTime(8, 7, 6));
    QCOMPARE(formats.parseDateTime(moment), QDateTime(date, QTime(8, 7, 6)));
}

void TestLocale::notADate_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("words") << "yesterday";
    QTest::newRow("no such month") << "13.45.2026";
    // 31 February is rejected rather than rolled over into March.
    QTest::newRow("no such day") << "31.02.2026 10:00:00";
    // Trailing text fails the whole parse, and nothing is taken from the valid prefix.
    QTest::newRow("garbage after") << "05.01.2026 21:05:09 x";
    // A date followed by a space and no time fails both parsers.
    QTest::newRow("no time") << "05.01.2026 ";
}

void TestLocale::notADate()
{
    QFETCH(QString, text);
    // ru_RU reads dd.MM.yyyy with HH:mm:ss, as the formats test shows.
    const datetime::Formats formats{QLocale(QStringLiteral("ru_RU"))};
    QCOMPARE(formats.parseDateTime(text), std::nullopt);
    QCOMPARE(formats.parseDate(text), std::nullopt);
}

void TestLocale::systemTextsReadBack()
{
    // The process locale, whatever the test runs under.
    const QDateTime now = QDateTime::currentDateTime();
    // Milliseconds are dropped because the texts carry whole seconds only.
    const QDateTime seconds(now.date(), QTime(now.time().hour(), now.time().minute(),
                                              now.time().second()));
    QCOMPARE(datetime::parseDateTime(datetime::dateTimeText(now)), seconds);
    QCOMPARE(datetime::parseDate(datetime::dateText(now.date())), now.date());
    // The process-locale formats follow the same rules: a four-digit year and no time-zone field,
    // since 't' is the zone letter in Qt format strings.
    QVERIFY(datetime::shortDateFormat().contains(QStringLiteral("yyyy")));
    QVERIFY(!datetime::longTimeFormat().contains(QLatin1Char('t')));
    const auto parsed = datetime::parseDateTime(datetime::nowText());
    QVERIFY(parsed);
    // Two seconds of slack allow for the clock ticking between currentDateTime and nowText.
    QVERIFY(qAbs(parsed->secsTo(now)) <= 2);
}

QTEST_GUILESS_MAIN(TestLocale)
#include "test_locale.moc"
