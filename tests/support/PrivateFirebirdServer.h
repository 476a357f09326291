#pragma once
// A Firebird server process of the test's own: a private `firebird` on the
// loopback address only, with its own ports, IPC name, lock folder and copy
// of the package's security database. Tests of the server mode share it.
#include "FreePort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

namespace pelmora::test {

inline constexpr int kServerStartMs = 30000;

inline QString serverBinary()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("firebird"),
                                                         {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return found;
}

inline QString packageSecurityDatabase()
{
    for (const QString& path : {QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb"),
                                QStringLiteral("/var/lib/firebird/3.0/security3.fdb")}) {
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

// Why a private server cannot run on this machine; empty when it can.
inline QString privateServerUnavailable()
{
    if (serverBinary().isEmpty())
        return QStringLiteral("no Firebird server program (package firebird3.0-server)");
    if (packageSecurityDatabase().isEmpty())
        return QStringLiteral("no security3.fdb of the package firebird3.0-server");
    return QString();
}

// True in continuous integration (CI set, and not to "false" or "0").
inline bool runningInCi()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

// A Firebird server process of this test: listens on 127.0.0.1 only, on a
// free port and a free auxiliary (events) port, with its own IPC name,
// lock folder and security database whose SYSDBA password the test sets.
// Stopped by stop() and at the latest by the destructor; a test process
// that dies takes it along (parent-death signal).
class PrivateFirebirdServer {
public:
    PrivateFirebirdServer() : password_(QUuid::createUuid().toString(QUuid::Id128).left(16)) {}
    ~PrivateFirebirdServer() { stop(); }

    // Prepares the folder on the first call; empty on success, else why not.
    QString start()
    {
        if (!prepared_) {
            if (const QString why = prepare(); !why.isEmpty())
                return why;
            prepared_ = true;
        }
        process_.setProgram(serverBinary());
        process_.setProcessEnvironment(environment());
        process_.setWorkingDirectory(dir_.path());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start();
        if (!process_.waitForStarted())
            return QStringLiteral("the server did not start: ") + process_.errorString();
        // Up once its port answers.
        const bool listening = QTest::qWaitFor(
            [&] {
                if (process_.state() != QProcess::Running)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
                return probe.waitForConnected(200);
            },
            kServerStartMs);
        if (process_.state() != QProcess::Running)
            return QStringLiteral("the server ended at once: ") + QString::fromLocal8Bit(process_.readAll());
        if (!listening)
            return QStringLiteral("the server does not listen on port %1").arg(port_);
        return QString();
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }

    // The database file the server keeps, and connection strings to it.
    QString file(const QString& name = QStringLiteral("DEMO.GDB")) const { return dir_.filePath(name); }
    QString hostPortPath(const QString& name, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("%1/%2:%3").arg(host).arg(port_).arg(file(name));
    }
    QString url(const QString& protocol, const QString& name) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/%3").arg(protocol).arg(port_).arg(file(name));
    }
    const QString& password() const { return password_; }

    // Runs SQL with isql-fb through the server as SYSDBA on the database
    // `name`; its output, or nothing when isql-fb failed (the failure goes
    // to `error`).
    std::optional<QString> isql(const QString& name, const QString& sql, QString* error = nullptr) const
    {
        QProcess isql;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), password_);
        isql.setProcessEnvironment(env);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail"), hostPortPath(name)});
        isql.write(sql.toUtf8() + "\n");
        isql.closeWriteChannel();
        if (!isql.waitForFinished(30000)) {
            isql.kill();
            isql.waitForFinished();
        }
        const QString out = QString::fromLocal8Bit(isql.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(isql.readAllStandardError());
        if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0 || !err.trimmed().isEmpty()) {
            if (error)
                *error = err + out;
            return std::nullopt;
        }
        return out;
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD"), dir_.path());
        env.insert(QStringLiteral("FIREBIRD_LOCK"), dir_.filePath(QStringLiteral("lock")));
        // Messages stay where the package keeps them.
        const QString messages = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
        if (QFileInfo::exists(messages + QStringLiteral("/firebird.msg")))
            env.insert(QStringLiteral("FIREBIRD_MSG"), messages);
        env.remove(QStringLiteral("ISC_USER"));
        env.remove(QStringLiteral("ISC_PASSWORD"));
        return env;
    }

    QString prepare()
    {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        const QString security = packageSecurityDatabase();
        if (security.isEmpty())
            return QStringLiteral("the package's security3.fdb was not found");
        const QString copy = dir_.filePath(QStringLiteral("security3.fdb"));
        if (!QFile::copy(security, copy))
            return QStringLiteral("cannot copy ") + security;
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        QDir(dir_.path()).mkdir(QStringLiteral("lock"));
        port_ = freePort();
        do {
            auxPort_ = freePort();
        } while (auxPort_ == port_);
        QFile conf(dir_.filePath(QStringLiteral("firebird.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write firebird.conf");
        conf.write(QStringLiteral("RemoteBindAddress = 127.0.0.1\n"
                                  "RemoteServicePort = %1\n"
                                  "RemoteAuxPort = %2\n"
                                  "IpcName = pelmora_test_%3_%4\n"
                                  "SecurityDatabase = %5\n"
                                  "ServerMode = Super\n")
                       .arg(port_)
                       .arg(auxPort_)
                       .arg(::getpid())
                       .arg(port_)
                       .arg(copy)
                       .toUtf8());
        conf.close();
        QFile aliases(dir_.filePath(QStringLiteral("databases.conf")));
        if (!aliases.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write databases.conf");
        aliases.write(("security.db = " + copy + "\n").toUtf8());
        aliases.close();

        // SYSDBA's password in the copy, set through the embedded engine
        // before the server holds the file.
        QProcess isql;
        isql.setProcessEnvironment(environment());
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail"),
                                               QStringLiteral("-user"), QStringLiteral("SYSDBA"), copy});
        isql.write(QStringLiteral("CREATE OR ALTER USER SYSDBA PASSWORD '%1' USING PLUGIN Srp;\nCOMMIT;\n")
                       .arg(password_)
                       .toUtf8());
        isql.closeWriteChannel();
        if (!isql.waitForFinished(30000) || isql.exitCode() != 0)
            return QStringLiteral("setting SYSDBA's password failed: ") +
                QString::fromLocal8Bit(isql.readAllStandardError());
        return QString();
    }

    QTemporaryDir dir_;
    QString password_;
    QProcess process_;
    quint16 port_ = 0;
    quint16 auxPort_ = 0;
    bool prepared_ = false;
};

}  // namespace pelmora::test

// Ends the current test function when no private server can run here: in
// CI a failure (the server mode must be tried there), elsewhere a skip
// that says why.
#define PELMORA_REQUIRE_PRIVATE_SERVER()                                                   \
    do {                                                                                 \
        const QString pelmoraWhy = pelmora::test::privateServerUnavailable();            \
        if (!pelmoraWhy.isEmpty()) {                                                     \
            if (pelmora::test::runningInCi())                                            \
                QFAIL(qPrintable(QStringLiteral("CI needs the server mode: ") + pelmoraWhy)); \
            QSKIP(qPrintable(QStringLiteral("The server mode cannot be tried here: ") + pelmoraWhy)); \
        }                                                                                \
    } while (false)
