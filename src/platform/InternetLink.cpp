/*
 * Implements NetworkManagerLink. state() turns the reachability from QNetworkInformation's
 * networkmanager backend into Online, Offline or Unknown. startDialer() runs the dialer program as
 * a QProcess with a "connection up id" argument list, optionally passing an owner-only temporary
 * password file that secretFile_ keeps alive. finished() runs when the process ends: it reads the
 * output, clears process_ and the file, then emits dialerFinished(). A non-null process_ marks a
 * running dialer, so a second start is refused until the first one ends.
 */
#include "platform/InternetLink.h"

#include <QNetworkInformation>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace pelmora {

namespace {

// The kinds of connection a dial-up tool brings up, by the name of the
// NetworkManager setting that holds their password.
const char* const kSecretSettings[] = {"gsm", "cdma", "pppoe"};

QNetworkInformation* networkInformation()
{
    // Loading is tried once per process. When it fails, instance() stays null and state() answers
    // Unknown.
    static bool tried = false;
    if (!tried) {
        tried = true;
        QNetworkInformation::loadBackendByName(u"networkmanager");
    }
    return QNetworkInformation::instance();
}

}  // namespace

NetworkManagerLink::NetworkManagerLink(QObject* parent) : InternetLink(parent) {}

NetworkManagerLink::~NetworkManagerLink()
{
    if (process_) {
        // The dialer is left to finish on its own; only its secret goes.
        process_->disconnect(this);
        process_->setParent(nullptr);
        process_->deleteLater();
    }
}

InternetLink::State NetworkManagerLink::state()
{
    const QNetworkInformation* info = networkInformation();
    if (!info)
        return State::Unknown;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Online:
        return State::Online;
    case QNetworkInformation::Reachability::Unknown:
        return State::Unknown;
    case QNetworkInformation::Reachability::Disconnected:
    // Local and Site mean a network without the internet, so both count as Offline.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return State::Offline;
    }
    return State::Unknown;
}

QByteArray NetworkManagerLink::secretLines(const QString& password)
{
    // Line breaks are dropped so the password cannot end its line and add a setting of its own.
    // For example, "ab" gives gsm.password:ab, cdma.password:ab and pppoe.password:ab, one per
    // line.
    QString clean = password;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    QByteArray lines;
    for (const char* setting : kSecretSettings)
        lines += QByteArray(setting) + ".password:" + clean.toUtf8() + '\n';
    return lines;
}

bool NetworkManagerLink::dialerRunning() const { return process_ != nullptr; }

bool NetworkManagerLink::startDialer(const DialRequest& request, QString* error)
{
    if (process_) {
        if (error)
            *error = QStringLiteral("the dialer is already running");
        return false;
    }
    QStringList arguments{QStringLiteral("connection"), QStringLiteral("up"), QStringLiteral("id"),
                          request.connection};
    if (request.withSecret) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        // QTemporaryFile creates the file readable and writable by its owner only.
        auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/pelmora-dial-XXXXXX"));
        const QByteArray lines = secretLines(request.password);
        // An empty runtime location, a short write or a failed flush all refuse here, before any
        // process is made.
        if (folder.isEmpty() || !file->open() || file->write(lines) != lines.size() || !file->flush()) {
            if (error)
                *error = QStringLiteral("cannot write the password file in the runtime folder ") + folder;
            return false;
        }
        file->close();
        arguments << QStringLiteral("passwd-file") << file->fileName();
        // Held until finished() because the dialer reads the file after starting, and destroying
        // the QTemporaryFile removes it.
        secretFile_ = std::move(file);
    }

    process_ = new QProcess(this);
    // Merged so finished() reads errors and normal output as one stream.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // An empty standard input means a question the dialer asks there meets end of file instead of
    // waiting.
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { finished(exitCode, status == QProcess::CrashExit); });
    process_->start(program_, arguments);
    if (!process_->waitForStarted()) {
        if (error)
            *error = program_ + QStringLiteral(": ") + process_->errorString();
        // Cut off so a start that failed is never followed by dialerFinished().
        process_->disconnect(this);
        process_->deleteLater();
        process_ = nullptr;
        secretFile_.reset();
        return false;
    }
    return true;
}

void NetworkManagerLink::finished(int exitStatus, bool crashed)
{
    const QString output = QString::fromLocal8Bit(process_->readAll()).trimmed();
    process_->deleteLater();
    process_ = nullptr;
    secretFile_.reset();  // removes the password file
    // Only the first line is passed on: "Error: x\nhint" gives "Error: x".
    emit dialerFinished(exitStatus, crashed, output.section(QLatin1Char('\n'), 0, 0).trimmed());
}

}  // namespace pelmora
