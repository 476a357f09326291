/*
 * Carries command-line verbs to the running server of a program folder over a local socket, or
 * runs them in this process when no server answers. On the server side, listen() probes for a live
 * server and checks the folder's owner and mode before claiming the path. serve() accepts peers of
 * the same user, reads one JSON line from each, writes one JSON reply line and drops the
 * connection; --backup instead streams progress lines until the Backups job calls back. On the
 * client side, runControlVerb() checks usage, reads a "-" password from stdin, makes backup and
 * restore paths absolute and asks through askRunningServer(). Only when that finds no server does
 * it load the settings and do the work itself; backUpHere() and restoreHere() write to a temporary
 * name and rename it into place.
 */
#include "server/ControlChannel.h"

#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "server/Backups.h"
#include "store/Backup.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cstdio>
#include <iostream>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

// Milliseconds to wait for a connection, both when listen() probes for an earlier server and when
// a verb asks the running one.
constexpr int kConnectMs = 3000;

// Each message is one compact JSON document ended by a newline, which the other side splits on
// with canReadLine() and readLine().
QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A folder of this user's that no other user may write to: the socket in
// it is the server's own.
bool ownFolder(const QString& folder)
{
    // lstat rather than stat, so a symbolic link in the folder's place fails S_ISDIR instead of
    // being followed; group or other write permission also fails the check.
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The peer runs as this process's user (the socket's mode already keeps
// others out; this holds where the folder's mode would not).
bool sameUser(const QLocalSocket& peer)
{
    // SO_PEERCRED reports the credentials of the process at the other end of the socket; when they
    // cannot be read, the peer is treated as another user.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(static_cast<int>(peer.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == geteuid();
}

void print(std::FILE* stream, QString text)
{
    // Empty text prints nothing, not even a newline, so a reply with no out or err leaves that
    // stream untouched.
    if (text.isEmpty())
        return;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    std::fputs(text.toLocal8Bit().constData(), stream);
    // Flushed at once so the progress lines of a backup show as they come rather than at exit.
    std::fflush(stream);
}

int printed(const ControlReply& reply)
{
    print(stdout, reply.out);
    print(stderr, reply.err);
    return reply.code;
}

// A password typed as "-" comes from the first line of stdin, where no
// other user's process list shows it.
bool readPasswordFromStdin(QString& password)
{
    // Any other value is kept as typed and counts as ready.
    if (password != QLatin1String("-"))
        return true;
    std::string typed;
    // Fails only when stdin ends before a line is read; an empty line gives an empty password.
    if (!std::getline(std::cin, typed))
        return false;
    // A carriage return left by a Windows line ending is not part of the password.
    if (!typed.empty() && typed.back() == '\r')
        typed.pop_back();
    password = QString::fromLocal8Bit(typed.c_str());
    return true;
}

// --backup without a running server: the engine of this process backs the
// database up.
ControlReply backUpHere(const Settings& settings, const QString& file)
{
    // For a local database the backup goes to FILE.part and is renamed only after the engine
    // finishes, so a failed run leaves no partial file under the requested name; for a remote one
    // the name is passed as given.
    const QString database = TDANI::databaseName(settings);
    const bool local = !fb::isRemoteDatabase(database);
    const QString written = local ? file + QStringLiteral(".part") : file;
    try {
        // A .part left by an earlier run is removed first.
        if (local)
            QFile::remove(written);
        fb::backupDatabase(database, settings.loginBase, settings.passBase, written,
                           [](const QString& text) { print(stdout, text); });
        if (local) {
            // The existing file is removed before the rename because QFile::rename does not
            // overwrite an existing file.
            QFile::remove(file);
            if (!QFile::rename(written, file))
                return ControlReply{1, QString(), QStringLiteral("Unable to write ") + file};
        }
    } catch (const std::exception& e) {
        if (local)
            QFile::remove(written);
        return ControlReply{1, QString(),
                            QStringLiteral("The backup failed: ") + QString::fromUtf8(e.what()).simplified()};
    }
    return ControlReply{0, QStringLiteral("Backup written: ") + file, QString()};
}

// --restore into a stopped program folder: the backup is restored beside
// DEMO.GDB, checked, and only then put in its place; the database it
// replaces is kept beside it.
ControlReply restoreHere(const Settings& settings, const QString& file)
{
    const auto refuse = [](const QString& why) { return ControlReply{1, QString(), why}; };
    // A configured database setting means a database other than the embedded one; only DEMO.GDB in
    // the program folder is restored here.
    if (!settings.database.isEmpty())
        return refuse(QStringLiteral("--restore puts back the embedded DEMO.GDB only; restore a Firebird server's "
                                     "database with gbak on that server"));
    if (!QFileInfo(file).isReadable())
        return refuse(QStringLiteral("Unable to read ") + file);
    const QString target = programPath(QStringLiteral("DEMO.GDB"));
    const QString restoring = programPath(QStringLiteral("DEMO.GDB.restoring"));
    try {
        // Attaching and detaching at once is a probe: when another program holds the database, the
        // attach throws and the restore is refused before any file is touched.
        if (QFileInfo::exists(target)) {
            // A program holding the database keeps others out of it.
            fb::Attachment current;
            current.attach(target, settings.loginBase, settings.passBase);
            current.detach();
        }
    } catch (const fb::Error& e) {
        return refuse(QStringLiteral("%1 cannot be opened (stop the program that uses it; a damaged one must be "
                                     "moved away by hand): %2")
                          .arg(target, e.text().simplified()));
    }
    // The restore goes into DEMO.GDB.restoring so DEMO.GDB stays as it was until the new file has
    // passed the check; a leftover from an earlier run is removed first.
    QFile::remove(restoring);
    try {
        fb::restoreDatabase(file, restoring, settings.loginBase, settings.passBase,
                            [](const QString& text) { print(stdout, text); });
        fb::Attachment restored;
        restored.attach(restoring, settings.loginBase, settings.passBase);
        {
            // Counting the rows of each listed table in a read-only transaction shows that the
            // restored file opens and holds those tables; any failure throws, and the half-made
            // file is removed below.
            fb::Transaction check(restored, fb::TransactionKind::ReadOnlyCommitted);
            for (const char* table : {"CLIENT", "LIST_MAINTABLE", "CHAT", "ZHURNAL", "ACTIVCONNECT", "TABLEMAIN"})
                check.execute(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table));
            check.commit();
        }
        restored.detach();
    } catch (const std::exception& e) {
        QFile::remove(restoring);
        return refuse(QStringLiteral("The backup was not restored: ") + QString::fromUtf8(e.what()).simplified());
    }
    QString kept;
    if (QFileInfo::exists(target)) {
        // The replaced database keeps its name with ".before-restore-" and the local year, month,
        // day, hour, minute and second appended, so repeated restores do not overwrite one
        // another's kept copies.
        kept = target + QStringLiteral(".before-restore-")
               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // When the old file cannot be moved aside, the checked copy is dropped and DEMO.GDB stays
        // in place untouched.
        if (!QFile::rename(target, kept)) {
            QFile::remove(restoring);
            return refuse(QStringLiteral("Unable to move ") + target);
        }
    }
    if (!QFile::rename(restoring, target))
        return refuse(QStringLiteral("Unable to move %1 to %2").arg(restoring, target));
    QString text = QStringLiteral("Restored %1 into %2").arg(file, target);
    if (!kept.isEmpty())
        text += QStringLiteral(" (the database it replaced is kept as %1)").arg(kept);
    return ControlReply{0, text, QString()};
}

}  // namespace

ControlChannel::ControlChannel(ControlVerbs& verbs, Backups* backups, QObject* parent)
    : QObject(parent), verbs_(verbs), backups_(backups)
{
}

ControlChannel::~ControlChannel() = default;

// The path depends only on the environment, the user and the program folder, so the server and
// every command-line process of the same folder and user compute the same one. The file name
// carries the first 16 hex digits of the SHA-256 of the folder's path, so two program folders get
// two sockets.
QString ControlChannel::socketPath()
{
    // The user's runtime folder; without one, a folder of this user's in
    // the temporary folder (made by the server, mode 0700).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder =
        runtime.isEmpty() ? QDir::tempPath() + QStringLiteral("/pelmora-runtime-%1").arg(::geteuid()) : runtime;
    // canonicalFilePath() resolves links so two spellings of one folder hash alike; it is empty
    // when the folder does not exist, hence the cleanPath fallback.
    QString home = QFileInfo(programFolder()).canonicalFilePath();
    if (home.isEmpty())
        home = QDir::cleanPath(programFolder());
    const QByteArray hash = QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("pelmora-%1.control").arg(QString::fromLatin1(hash)));
}

bool ControlChannel::listen(QString* error)
{
    const QString path = socketPath();
    {
        // A probe that connects means a live server owns the path; removing the socket file then
        // would take it from that server.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kConnectMs)) {
            if (error)
                *error = QStringLiteral("another server of this program folder answers on ") + path;
            return false;
        }
    }
    // Nobody answers: a socket left there by a server that died is stale.
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo::exists(folder))
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    if (!ownFolder(folder)) {
        if (error)
            *error = folder + QStringLiteral(" is not a folder of this user's alone");
        return false;
    }
    // Removes a socket file left by a server that died, which would otherwise make listen() fail.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    // UserAccessOption restricts the socket file to this user; sameUser() checks each peer as
    // well.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        if (error)
            *error = path + QStringLiteral(": ") + server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &ControlChannel::serve);
    return true;
}

void ControlChannel::close()
{
    if (!server_)
        return;
    server_->close();  // removes the socket's file
    delete server_;
    server_ = nullptr;
}

void ControlChannel::serve()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        // Every peer deletes itself once disconnected, whether it is refused below, answered, or
        // left by the client.
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // A peer of another user is dropped before anything is read from it.
        if (!sameUser(*peer)) {
            peer->disconnectFromServer();
            continue;
        }
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            // Data may come in pieces, so nothing is done until a whole line is there; a peer that
            // sends more than kMaxRequest bytes without a newline is cut off instead of being
            // buffered further.
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() > kMaxRequest)
                    peer->disconnectFromServer();
                return;
            }
            // readLine stops at kMaxRequest bytes. A line that is not a JSON object, or names a
            // verb outside controlVerbs(), gives no request and is answered with code 2.
            const QJsonDocument document = QJsonDocument::fromJson(peer->readLine(kMaxRequest));
            const std::optional<ControlRequest> request = ControlRequest::fromJson(document.object());
            // --backup goes to Backups only when this server has one; otherwise it reaches
            // ControlVerbs::run, which refuses it.
            if (request && request->verb == QLatin1String("--backup") && backups_) {
                backUp(peer, *request);
                return;
            }
            const ControlReply reply =
                request ? verbs_.run(*request)
                        : ControlReply{2, QString(), QStringLiteral("pelmora: the request was not understood")};
            // One reply line, then this side closes the socket; askRunningServer reads until that
            // line.
            peer->write(line(reply.toJson()));
            peer->disconnectFromServer();
        });
    }
}

void ControlChannel::backUp(QLocalSocket* peer, const ControlRequest& request)
{
    // A verb's own value is its argument, here the backup file.
    const QString file = request.argument(request.verb);
    // The backup is written by this server, whose working folder may differ from the caller's, so
    // a relative path is refused rather than resolved here.
    if (QDir::isRelativePath(file)) {
        peer->write(line(ControlReply{2, QString(), QStringLiteral("pelmora: the backup file needs its whole path")}
                             .toJson()));
        peer->disconnectFromServer();
        return;
    }
    // The backup may outlive the client. The QPointer turns null once the socket is deleted after
    // a disconnect, and progress and the final reply are then dropped instead of written to a
    // deleted socket.
    QPointer<QLocalSocket> client(peer);
    const auto progress = [client](const QString& text) {
        if (client)
            client->write(line(QJsonObject{{QStringLiteral("progress"), text}}));
    };
    const auto done = [client, file](bool ok, const QString& error) {
        if (!client)
            return;
        const ControlReply reply = ok ? ControlReply{0, QStringLiteral("Backup written: ") + file, QString()}
                                      : ControlReply{1, QString(), QStringLiteral("The backup failed: ") + error};
        client->write(line(reply.toJson()));
        client->disconnectFromServer();
    };
    // A false return is answered at once with code 1 and the socket closed; on success `done`
    // closes it when the job ends.
    if (!backups_->run(file, progress, done)) {
        peer->write(line(ControlReply{1, QString(),
                                      tr2(QStringLiteral("A backup is being made already: try again when it ends"),
                                          QStringLiteral("Резервная копия уже делается: повторите, когда она "
                                                         "закончится"))}
                             .toJson()));
        peer->disconnectFromServer();
    }
}

Asked askRunningServer(const ControlRequest& request, ControlReply* reply)
{
    const QString path = ControlChannel::socketPath();
    // A server of this user's listens only in a folder of this user's; a
    // socket anywhere else is not asked (it would be told a password).
    if (QFileInfo::exists(path) && !ownFolder(QFileInfo(path).path())) {
        *reply = ControlReply{1, QString(), QStringLiteral("The control socket is not in a folder of this user's: ")
                                                + path};
        return Asked::Refused;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    // An access error is reported as a refusal; any other failure to connect, such as a missing
    // socket file or nobody listening, means no server runs, so the caller does the work itself.
    if (!socket.waitForConnected(kConnectMs)) {
        if (socket.error() == QLocalSocket::SocketAccessError) {
            *reply = ControlReply{1, QString(),
                                  tr2(QStringLiteral("The running server's control socket refused this user: "),
                                      QStringLiteral("Управляющий сокет работающего сервера отказал этому "
                                                     "пользователю: "))
                                      + path};
            return Asked::Refused;
        }
        return Asked::NoServer;
    }
    socket.write(line(request.toJson()));
    QByteArray answer;
    // Lines are read until the first one that is not a progress line; progress lines go to stdout
    // as they arrive.
    for (;;) {
        while (socket.canReadLine()) {
            const QByteArray text = socket.readLine();
            const QJsonObject object = QJsonDocument::fromJson(text).object();
            if (object.contains(QStringLiteral("progress"))) {
                print(stdout, object.value(QStringLiteral("progress")).toString());
                continue;
            }
            answer = text;
            break;
        }
        if (!answer.isEmpty())
            break;
        // Waits a second at a time for as long as the socket stays connected, so a long backup is
        // never cut off by a timeout. The loop ends only when the socket has closed and no whole
        // line is left.
        if (!socket.waitForReadyRead(1000) && socket.state() != QLocalSocket::ConnectedState && !socket.canReadLine())
            break;
    }
    if (!answer.endsWith('\n')) {
        // The server closed at once without a word: it is not this user's.
        *reply = ControlReply{1, QString(),
                              tr2(QStringLiteral("The running server's control socket refused this user: "),
                                  QStringLiteral("Управляющий сокет работающего сервера отказал этому "
                                                 "пользователю: "))
                                  + path};
        return Asked::Refused;
    }
    *reply = ControlReply::fromJson(QJsonDocument::fromJson(answer).object());
    return Asked::Answered;
}

int runControlVerb(ControlRequest request)
{
    // Usage problems end the verb with exit code 2 before a password is read or a server is asked.
    if (const auto problem = controlUsageProblem(request)) {
        print(stderr, QStringLiteral("pelmora: ") + *problem);
        return 2;
    }
    QStringList* password = nullptr;
    int index = 0;
    // --add-client carries its password as its own third value (name, login, password); other
    // verbs carry it as the first value of --password.
    if (request.verb == QLatin1String("--add-client")) {
        password = &request.given[request.verb];
        index = 2;
    } else if (request.has(QStringLiteral("--password"))) {
        password = &request.given[QStringLiteral("--password")];
    }
    // The password is read here in the command-line process, so the server only ever receives the
    // text that was typed.
    if (password && !readPasswordFromStdin((*password)[index])) {
        print(stderr, QStringLiteral("pelmora: the password '-' needs a line on stdin"));
        return 2;
    }

    const bool backup = request.verb == QLatin1String("--backup");
    const bool restore = request.verb == QLatin1String("--restore");
    // The server runs elsewhere: it needs the whole path.
    if (backup || restore) {
        QString& file = request.given[request.verb][0];
        file = QFileInfo(file).absoluteFilePath();
    }

    ControlReply reply;
    // Answered and Refused both print the reply and return its code; only NoServer falls through
    // to local work.
    const Asked asked = askRunningServer(request, &reply);
    if (asked != Asked::NoServer)
        return printed(reply);

    // No server runs for this program folder: this process does the work.
    TDANI data;
    ProgramState state(data);
    state.settings.load(Settings::iniPath());
    ControlVerbs verbs(state, nullptr);
    // --status opens no database here; with no PhoneServer it prints "Serving: no" and the
    // configured ports.
    if (request.verb == QLatin1String("--status"))
        return printed(verbs.run(request));
    // Backup and restore use the engine's services on the database file and never open it through
    // TDANI.
    if (backup)
        return printed(backUpHere(state.settings, request.argument(request.verb)));
    if (restore)
        return printed(restoreHere(state.settings, request.argument(request.verb)));
    // With no configured database and no DEMO.GDB in the program folder, there is nothing to open.
    if (state.settings.database.isEmpty() && !QFileInfo::exists(programPath(QStringLiteral("DEMO.GDB")))) {
        print(stderr, tr2(QStringLiteral("There is no database in %1 (pelmora --create makes one)"),
                          QStringLiteral("В %1 нет базы данных (pelmora --create создаст ее)"))
                          .arg(programFolder()));
        return 1;
    }
    // A set optional is the failure message; its carriage returns become spaces, and the engine's
    // detail from lastOpenError() follows in parentheses.
    if (const auto failure = data.openDatabase(state.settings, state.activeTable)) {
        QString text = *failure;
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        print(stderr, text.simplified() + QStringLiteral(" (") + data.lastOpenError().simplified() + QLatin1Char(')'));
        return 1;
    }
    state.databaseOpen = true;
    const ControlReply done = verbs.run(request);
    // The database is closed before the reply is printed, whatever the verb returned.
    data.disconnectDatabase();
    return printed(done);
}

}  // namespace pelmora
