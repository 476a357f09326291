/*
 * Implements a command-line phone client. parseArguments turns the arguments into Options, or an
 * error message. run() connects a PhoneClient, waits for the server's login request, logs in as
 * client and/or admin, then sends commands. Commands come from the arguments, from piped stdin, or
 * from a terminal interactively. ReplyPrinter is connected to replyReceived before connecting, so
 * every reply, pushed or answered, is printed as it arrives. Waits are built on waitForReply: an
 * answer ends a wait, pushed messages restart it, and silence or a closed connection ends it.
 */
#include "PhoneCli.h"

#include "PhoneClient.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace pelmora::phone::cli {

namespace {

// Limit for both the connection and the server's login request.
constexpr int kConnectTimeoutMs = 10000;
// After the last answer, how long further replies of the same message
// (several commands in one message) are still awaited.
constexpr int kTrailingRepliesMs = 200;

QTextStream& out()
{
    // One stream per standard channel, created on first use and shared by every caller.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Prints every reply as it arrives: its text (raw replies with their fields
// decoded), and for a picture a line saying where its bytes went.
class ReplyPrinter {
public:
    // An empty directory means pictures are only reported, never saved.
    explicit ReplyPrinter(QString pictureDir) : pictureDir_(std::move(pictureDir)) {}

    void print(const Reply& reply)
    {
        // Markers go before the text on the same line. For example, "[pushed] [not valid Base64 of
        // UTF-8] text".
        if (reply.isPushed())
            out() << "[pushed] ";
        if (!reply.valid)
            out() << "[not valid Base64 of UTF-8] ";
        out() << reply.text << '\n';
        if (!reply.picture.isEmpty())
            out() << pictureLine(reply.picture) << '\n';
        // Flushed per reply so output appears at once even when stdout is a pipe.
        out().flush();
    }

private:
    QString pictureLine(const QByteArray& picture)
    {
        const QString size = QStringLiteral("[picture %1 bytes").arg(picture.size());
        if (pictureDir_.isEmpty())
            return size + QLatin1Char(']');
        // Files are numbered by a running counter, zero-padded to at least three digits:
        // picture-001.jpg, picture-002.jpg, and so on. The counter advances even if the write then
        // fails.
        const QString path = QDir(pictureDir_).filePath(QStringLiteral("picture-%1.jpg").arg(++saved_, 3, 10, QLatin1Char('0')));
        QFile file(path);
        // A short write counts as a failure, like a failed open. The file's error string is
        // reported.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(picture) != picture.size())
            return size + QStringLiteral(", not saved: ") + file.errorString() + QLatin1Char(']');
        return size + QStringLiteral(" saved to ") + path + QLatin1Char(']');
    }

    QString pictureDir_;
    // Count of pictures attempted so far, used for the next file number.
    int saved_ = 0;
};

// Waits for the answer to a message: a reply that is not a pushed message.
// Pushed messages are printed meanwhile and restart the wait; waitMs of
// silence or a closed connection end it.
bool waitForAnswer(PhoneClient& phone, int waitMs)
{
    // Each pushed reply starts a fresh waitMs wait. The loop ends on the first reply that answers,
    // or when waitForReply yields nothing.
    while (const auto reply = phone.waitForReply(waitMs)) {
        if (!reply->isPushed())
            return true;
    }
    return false;
}

void waitForTrailingReplies(PhoneClient& phone)
{
    // Keeps draining until 200 ms pass with no reply, so trailing replies are printed before exit.
    while (phone.waitForReply(kTrailingRepliesMs)) {
    }
}

// The next command line of stdin: blank lines and lines starting with "#"
// are skipped.
std::optional<QString> readCommandLine()
{
    std::string line;
    // Returns nullopt at end of input or on a stream error.
    while (std::getline(std::cin, line)) {
        const QString command = QString::fromStdString(line).trimmed();
        if (!command.isEmpty() && !command.startsWith(QLatin1Char('#')))
            return command;
    }
    return std::nullopt;
}

int sendCommands(PhoneClient& phone, const Options& options)
{
    // Index into the argument commands. Once it reaches the end, no command is produced and the
    // loop ends.
    qsizetype next = 0;
    for (;;) {
        std::optional<QString> command;
        // The two sources never mix. Argument commands exclude stdin entirely.
        if (!options.commands.isEmpty()) {
            if (next < options.commands.size())
                command = options.commands[next++];
        } else {
            command = readCommandLine();
        }
        if (!command)
            break;
        // A connection closed before a send gives exit status 1, naming the unsent command.
        if (!phone.isConnected()) {
            err() << "pelmora-phone: the server closed the connection before " << *command << " was sent\n";
            return ConnectionFailure;
        }
        phone.send(*command);
        // Whether an answer came or the wait timed out, the next command follows.
        waitForAnswer(phone, options.waitMs);
    }
    waitForTrailingReplies(phone);
    return Ok;
}

// Lines typed on the terminal are sent as they come; replies and pushed
// messages are printed whenever they arrive. Ends at end of input or when
// the server closes the connection.
int interact(PhoneClient& phone, const Options& options)
{
    err() << "Type one command per line (for example <ReadListDostupTable>); Ctrl-D ends.\n";
    err().flush();
    QEventLoop loop;
    // Fires when stdin is readable. read() then takes up to 4096 bytes of whatever the terminal
    // delivered.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // 0 means end of input (Ctrl-D), and below 0 a read error. The notifier is disabled so it
        // stops firing. The last answer is awaited, then the loop ends. Text after the final
        // newline is not sent.
        if (n <= 0) {
            input.setEnabled(false);
            waitForAnswer(phone, options.waitMs);
            loop.quit();
            return;
        }
        pending.append(chunk, n);
        qsizetype newline = -1;
        // Complete lines are sent at once, blank ones skipped. A partial line stays in pending for
        // the next read.
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.first(newline)).trimmed();
            pending.remove(0, newline + 1);
            if (!command.isEmpty())
                phone.send(command);
        }
    });
    // Ends the loop, so a closed connection stops the session even while waiting for input.
    QObject::connect(&phone, &PhoneClient::disconnected, &loop, [&] {
        err() << "pelmora-phone: the server closed the connection\n";
        loop.quit();
    });
    // A connection already closed would never emit disconnected again and could not end the loop.
    if (phone.isConnected())
        loop.exec();
    // Returns Ok also when the server closed the connection.
    return Ok;
}

bool parseScreen(const QString& text, int* width, int* height)
{
    // Only a lowercase x with 1 to 5 digits on each side. "240x320" gives 240 and 320. "240X320"
    // is rejected.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return false;
    *width = match.captured(1).toInt();
    *height = match.captured(2).toInt();
    return true;
}

}  // namespace

QString usage()
{
    return QStringLiteral(
        "Usage: pelmora-phone [--host H] [--port P] [--websocket] [--from ADDRESS]\n"
        "                     [--client LOGIN PASS [--screen WxH]] [--admin LOGIN PASS]\n"
        "                     [--save-pictures DIR] [--wait MS] [COMMAND ...]\n"
        "\n"
        "A phone for the Pelmora server. Connects, waits for the login request,\n"
        "logs in, sends each COMMAND (raw tag markup such as '<ReportADMIN>' or\n"
        "'<OpenTableClient>TABLEMAIN</OpenTableClient>') and prints every reply\n"
        "decoded, one reply per block. Raw replies (menu list, item detail,\n"
        "picture message) are shown with their fields decoded; a picture adds a\n"
        "line \"[picture N bytes saved to FILE]\". Messages the server pushes are\n"
        "printed as they arrive, marked \"[pushed]\".\n"
        "\n"
        "Without COMMAND the commands come from stdin, one per line: typed on a\n"
        "terminal they are sent as entered; from a pipe or file each waits for\n"
        "its answer, and blank lines and lines starting with '#' are skipped.\n"
        "After each command the phone waits for its answer, or for --wait\n"
        "milliseconds without any reply (commands that get no answer), then\n"
        "goes on; it exits after the last one.\n"
        "\n"
        "Options:\n"
        "  --host H              server address (default 127.0.0.1)\n"
        "  --port P              server port (default 25000, with --websocket 25080)\n"
        "  --websocket           speak to the browser app's port: the WebSocket at\n"
        "                        /phone, with the same frames and replies\n"
        "  --from ADDRESS        local address to connect from, e.g. 127.0.0.5;\n"
        "                        the server keeps one session per address\n"
        "  --client LOGIN PASS   log in as a client\n"
        "  --screen WxH          screen size sent at client login (default 240x320)\n"
        "  --admin LOGIN PASS    log in as the mobile administrator (after the\n"
        "                        client login when both are given)\n"
        "  --save-pictures DIR   write received pictures to DIR/picture-NNN.jpg\n"
        "  --wait MS             silence that ends a wait for an answer (default 3000)\n"
        "  --help                show this text\n"
        "\n"
        "Exit status: 0 done, 1 connection failure (no connection, no login\n"
        "request, or the server closed the connection before every command was\n"
        "sent), 2 usage error.\n");
}

std::optional<Options> parseArguments(const QStringList& arguments, QString* error)
{
    Options options;
    auto fail = [error](const QString& message) {
        *error = message;
        return std::optional<Options>();
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Checks that n more arguments follow. When they do not, the option falls to the "--"
        // branch. For example, a trailing "--port" reports "unknown option or missing value:
        // --port".
        auto value = [&](int n) { return i + n < arguments.size(); };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else if (arg == QLatin1String("--host") && value(1)) {
            options.host = arguments[++i];
        } else if (arg == QLatin1String("--port") && value(1)) {
            bool ok = false;
            const uint port = arguments[++i].toUInt(&ok);
            // toUInt rejects signs and non-digits. Port 0 and values over 65535 are rejected as
            // well.
            if (!ok || port == 0 || port > 65535)
                return fail(QStringLiteral("not a port: ") + arguments[i]);
            options.port = static_cast<quint16>(port);
            options.portGiven = true;
        } else if (arg == QLatin1String("--websocket")) {
            options.webSocket = true;
        } else if (arg == QLatin1String("--from") && value(1)) {
            options.fromAddress = arguments[++i];
            // Only numeric addresses parse. A host name such as localhost gives a null address and
            // is rejected.
            if (QHostAddress(options.fromAddress).isNull())
                return fail(QStringLiteral("not an address: ") + options.fromAddress);
        } else if (arg == QLatin1String("--client") && value(2)) {
            // Consumes two values. A later --client replaces an earlier one; --admin behaves the
            // same.
            options.client = Credentials{arguments[i + 1], arguments[i + 2]};
            i += 2;
        } else if (arg == QLatin1String("--admin") && value(2)) {
            options.admin = Credentials{arguments[i + 1], arguments[i + 2]};
            i += 2;
        } else if (arg == QLatin1String("--screen") && value(1)) {
            if (!parseScreen(arguments[++i], &options.screenWidth, &options.screenHeight))
                return fail(QStringLiteral("not a screen size WxH: ") + arguments[i]);
        } else if (arg == QLatin1String("--save-pictures") && value(1)) {
            options.pictureDir = arguments[++i];
        } else if (arg == QLatin1String("--wait") && value(1)) {
            bool ok = false;
            options.waitMs = arguments[++i].toInt(&ok);
            // The wait must be a positive number of milliseconds.
            if (!ok || options.waitMs <= 0)
                return fail(QStringLiteral("not a number of milliseconds: ") + arguments[i]);
        } else if (arg.startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("unknown option or missing value: ") + arg);
        } else {
            // Anything not starting with "--" is a command, including single-dash words other than
            // -h.
            options.commands.append(arg);
        }
    }
    return options;
}

int run(const Options& options)
{
    // The picture directory is made before connecting. A failure exits with the usage error
    // status.
    if (!options.pictureDir.isEmpty() && !QDir().mkpath(options.pictureDir)) {
        err() << "pelmora-phone: cannot create " << options.pictureDir << '\n';
        return UsageError;
    }
    PhoneClient phone;
    ReplyPrinter printer(options.pictureDir);
    QObject::connect(&phone, &PhoneClient::replyReceived, [&printer](const Reply& reply) { printer.print(reply); });
    if (!options.fromAddress.isEmpty())
        phone.setLocalAddress(QHostAddress(options.fromAddress));
    // With --websocket and no --port, the port is 25080. An explicit --port always wins.
    const quint16 port = options.webSocket && !options.portGiven ? quint16(25080) : options.port;
    if (options.webSocket)
        phone.setWebSocketPath(QStringLiteral("/phone"));

    if (!phone.connectTo(options.host, port, kConnectTimeoutMs)) {
        err() << "pelmora-phone: cannot connect to " << options.host << ':' << port
              << (options.webSocket ? " (WebSocket /phone)" : "") << ": " << phone.errorString() << '\n';
        return ConnectionFailure;
    }
    // Commands are sent only after the server has asked for a login.
    if (!phone.waitForLoginRequest(kConnectTimeoutMs)) {
        err() << "pelmora-phone: no login request from the server\n";
        return ConnectionFailure;
    }
    // The client login goes first, then the admin login. Each waits for its answer, and the run
    // goes on whatever the answers say.
    if (options.client) {
        phone.loginClient(options.client->login, options.client->password, options.screenWidth,
                          options.screenHeight);
        waitForAnswer(phone, options.waitMs);
    }
    if (options.admin) {
        phone.loginAdmin(options.admin->login, options.admin->password);
        waitForAnswer(phone, options.waitMs);
    }
    // Interactive mode only when no commands were given and stdin is a terminal. A pipe or file
    // goes through sendCommands.
    if (options.commands.isEmpty() && isatty(STDIN_FILENO))
        return interact(phone, options);
    return sendCommands(phone, options);
}

}  // namespace pelmora::phone::cli
