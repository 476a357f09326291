#pragma once
// A real HAProxy running the configuration the package ships
// (packaging/haproxy-pelmora.cfg), moved onto a test's ports: the phones'
// front end on `phones`, the app's TLS front end on a free port with a
// certificate of the test's, the two instances' phone ports and web ports
// where the test has them, and checks every 300 ms. The process ends with
// the object, and with the test process (parent-death signal).
#include "FreePort.h"
#include "PrivateFirebirdServer.h"
#include "TestCertificate.h"
#include "TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace pelmora::test {

// Skips the test without HAProxy, and fails it in continuous integration.
#define PELMORA_REQUIRE_HAPROXY()                                                     \
    do {                                                                              \
        if (::pelmora::test::ShippedHaproxy::executable().isEmpty()) {                \
            if (::pelmora::test::runningInCi())                                       \
                QFAIL("CI needs HAProxy (the package haproxy, scripts/install-deps)"); \
            QSKIP("HAProxy is not installed (scripts/install-deps installs it)");     \
        }                                                                             \
    } while (false)

class ShippedHaproxy {
public:
    // Where the configuration's addresses go; a port left 0 keeps the
    // shipped one (nothing of the test listens there).
    struct Ports {
        quint16 phones = 0;            // the phones' front end (bind *:25000)
        quint16 app = 0;               // the app's TLS front end (bind *:443); 0: a free port
        quint16 phonePorts[2] = {};    // instances a and b: their phone ports
        quint16 webPorts[2] = {};      // and their web ports (checked, and the app's back end)
    };

    ShippedHaproxy() { process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }); }
    ~ShippedHaproxy() { stop(); }
    ShippedHaproxy(const ShippedHaproxy&) = delete;
    ShippedHaproxy& operator=(const ShippedHaproxy&) = delete;

    static QString executable()
    {
        return QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    // Writes the configuration and starts HAProxy; empty once its phones'
    // front end accepts connections, else why not (a shipped line the test
    // expects missing, or HAProxy's own output).
    QString start(const Ports& ports)
    {
        QFile shipped(QStringLiteral(PELMORA_SOURCE_DIR "/packaging/haproxy-pelmora.cfg"));
        if (!shipped.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + shipped.fileName();
        QString config = QString::fromUtf8(shipped.readAll());
        TestCertificate certificate;
        if (!makeCertificate(dir_.path(), QStringLiteral("proxy"), QStringLiteral("pelmora.example"), &certificate))
            return QStringLiteral("no test certificate");
        front_ = ports.phones;
        appPort_ = ports.app ? ports.app : freePort();
        QList<QPair<QString, QString>> moves{
            {QStringLiteral("bind *:25000"), QStringLiteral("bind 127.0.0.1:%1").arg(ports.phones)},
            {QStringLiteral("bind *:443 ssl crt /etc/haproxy/pelmora.pem"),
             QStringLiteral("bind 127.0.0.1:%1 ssl crt %2").arg(appPort_).arg(certificate.combined)},
        };
        for (int i = 0; i < 2; ++i) {
            if (ports.phonePorts[i])
                moves.append({QStringLiteral("127.0.0.1:%1").arg(25001 + i),
                              QStringLiteral("127.0.0.1:%1").arg(ports.phonePorts[i])});
            if (ports.webPorts[i]) {
                moves.append({QStringLiteral("check port %1").arg(25081 + i),
                              QStringLiteral("check port %1").arg(ports.webPorts[i])});
                moves.append({QStringLiteral("127.0.0.1:%1").arg(25081 + i),
                              QStringLiteral("127.0.0.1:%1").arg(ports.webPorts[i])});
            }
        }
        moves.append({QStringLiteral("inter 2s"), QStringLiteral("inter 300ms")});
        for (const auto& [from, to] : moves) {
            if (!config.contains(from))
                return QStringLiteral("the shipped configuration has no [%1]").arg(from);
            config.replace(from, to);
        }
        text = config;
        QFile file(dir_.filePath(QStringLiteral("haproxy.cfg")));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return QStringLiteral("cannot write ") + file.fileName();
        file.close();
        path_ = file.fileName();
        return restart();
    }

    // Starts it again on the same configuration (after stop()).
    QString restart()
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(executable(), {QStringLiteral("-f"), path_, QStringLiteral("-db")});
        if (!process.waitForStarted())
            return QStringLiteral("HAProxy did not start: ") + process.errorString();
        const bool up = QTest::qWaitFor(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), front_);
                return process.state() != QProcess::Running || probe.waitForConnected(100);
            },
            20000);
        if (!up || process.state() != QProcess::Running)
            return QStringLiteral("HAProxy is not serving: ") + output();
        return QString();
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Everything HAProxy wrote so far (its log lines go to its output).
    QString output()
    {
        seen_ += QString::fromLocal8Bit(process.readAll());
        return seen_;
    }

    quint16 appPort() const { return appPort_; }

    QProcess process;
    QString text;  // the configuration as run

private:
    QTemporaryDir dir_;
    QString path_;
    QString seen_;
    quint16 front_ = 0;
    quint16 appPort_ = 0;
};

}  // namespace pelmora::test
