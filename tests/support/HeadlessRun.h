#pragma once
// `pelmora --headless` run as a process on a program folder, with what it
// printed; killed when it goes. A prefix runs it under another command
// (for example `prlimit --nofile=...`).
#include "TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace pelmora::test {

class HeadlessRun {
public:
    static constexpr int kStartMs = 60000;

    explicit HeadlessRun(const QString& home, const QStringList& prefix = {})
    {
        QStringList arguments = prefix;
        arguments << QStringLiteral(PELMORA_BINARY_DIR "/pelmora") << QStringLiteral("--headless")
                  << QStringLiteral("--home") << home;
        process.setProgram(arguments.takeFirst());
        process.setArguments(arguments);
#if defined(__SANITIZE_ADDRESS__)
        // Tests read the server's resident memory: AddressSanitizer's
        // quarantine would keep up to 256 MiB of freed blocks in it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=16"));
        process.setProcessEnvironment(environment);
#endif
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += QString::fromLocal8Bit(process.readAllStandardOutput()); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += QString::fromLocal8Bit(process.readAllStandardError()); });
        process.start();
    }
    ~HeadlessRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    bool waitForOutput(const QString& text, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return out.contains(text); }, timeoutMs);
    }
    bool waitForExit(int timeoutMs = kStartMs)
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // The server's resident memory in KiB (0 once it has ended).
    qint64 residentKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return 0;
    }

    QProcess process;
    QString out;
    QString err;
};

}  // namespace pelmora::test
