// An office that dies never takes the program down: killed before, in the
// middle of and after an export of 10,000 journal rows, the export reports
// how far it got, the phone server in the same program goes on answering
// phones, and the next export starts a new office.
#include "ServerFixture.h"

#include "exchange/SpreadsheetExports.h"
#include "StartedOffice.h"

#include <QTest>
#include <csignal>

using namespace pelmora;
using namespace pelmora::exchange;

namespace {

constexpr int kRows = 10000;

const QString kTables = QStringLiteral("<DT>TABLEMAIN</DT>\r\n");

}  // namespace

class TestOfficeOutage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        office_ = test::startedOffice(&error);
        QVERIFY2(office_, qPrintable(error));
    }
    void cleanupTestCase()
    {
        if (office_)  // nothing to close when the office never started
            office_->close();
    }

    void init()
    {
        fx_ = std::make_unique<test::ServerFixture>();
        QVERIFY(fx_->start());
        fx_->addClient(QStringLiteral("Anna"), QStringLiteral("anna"), QStringLiteral("pw"), kTables);
        fx_->addClient(QStringLiteral("Bob"), QStringLiteral("bob"), QStringLiteral("pw"), kTables);
        fx_->run(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= %1) DO BEGIN "
                                "INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, "
                                "TZ_DATABASE_LINK, TZ_KOMENT) VALUES (:i, '13.12.2026 10:00:00', "
                                "'127.0.0.1', 'Anna', '<N>1</N>TABLEMAIN', '=comment ' || :i); "
                                "i = i + 1; END END")
                     .arg(kRows));
        QCOMPARE(fx_->count(QStringLiteral("ZHURNAL")), kRows);
    }
    void cleanup() { fx_.reset(); }

    void killedInTheMiddleOfTheRows()
    {
        auto anna = fx_->clientPhone(test::kLocal1, QStringLiteral("anna"), QStringLiteral("pw"));
        QVERIFY(anna);
        bool killed = false;
        const auto killAfterFirstBlock = [&](int done, int) {
            if (done > 0 && !killed) {
                killed = ::kill(-static_cast<pid_t>(office_->processGroup()), SIGKILL) == 0;
                QTest::qWait(200);
            }
        };
        const ExportResult result = exportJournal(*office_, fx_->data, {}, killAfterFirstBlock);
        QVERIFY(killed);
        QVERIFY(!result.ok());
        QCOMPARE(result.rowsTotal, kRows);
        QVERIFY(result.rowsWritten > 0 && result.rowsWritten < kRows);
        QVERIFY2(result.error.startsWith(QStringLiteral("Only %1 of %2 rows were exported: ")
                                             .arg(result.rowsWritten)
                                             .arg(kRows)),
                 qPrintable(result.error));
        QVERIFY(!office_->isRunning());
        qInfo("%s", qPrintable(result.error));

        phonesAreServed(*anna);

        // The next export starts a new office and writes every row.
        const int starts = office_->starts();
        const ExportResult again = exportJournal(*office_, fx_->data, {});
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(again.rowsWritten, kRows);
        QCOMPARE(office_->starts(), starts + 1);
    }

    void killedBeforeAndAfterAnExport()
    {
        auto anna = fx_->clientPhone(test::kLocal1, QStringLiteral("anna"), QStringLiteral("pw"));
        QVERIFY(anna);
        office_->start();
        QCOMPARE(::kill(-static_cast<pid_t>(office_->processGroup()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!office_->isRunning(), 10000);

        const int starts = office_->starts();
        const ExportResult result = exportClients(*office_, fx_->data);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.rowsWritten, 2);
        QCOMPARE(office_->starts(), starts + 1);

        // Killed while its workbook is open for the operator.
        QCOMPARE(::kill(-static_cast<pid_t>(office_->processGroup()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!office_->isRunning(), 10000);
        phonesAreServed(*anna);
        const ExportResult next = exportClients(*office_, fx_->data);
        QVERIFY2(next.ok(), qPrintable(next.error));
    }

private:
    // The phone logged in before still gets answers, and a new phone logs in.
    void phonesAreServed(phone::PhoneClient& anna)
    {
        QCOMPARE(test::ServerFixture::ask(anna, QStringLiteral("<ReadListDostupTable>")),
                 QStringLiteral("<#1>TABLEMAIN</#1><ReadListDostupTable_Ok><KilTable>1</KilTable>"));
        auto bob = fx_->clientPhone(test::kLocal2, QStringLiteral("bob"), QStringLiteral("pw"));
        QVERIFY(bob);
        QVERIFY(fx_->waitForSessions(2));
    }

    std::unique_ptr<LibreOffice> office_;
    std::unique_ptr<test::ServerFixture> fx_;
};

QTEST_GUILESS_MAIN(TestOfficeOutage)
#include "test_office_outage.moc"
