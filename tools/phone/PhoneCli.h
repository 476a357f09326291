#pragma once
// pelmora-phone: a phone on the command line.
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora::phone::cli {

enum ExitCode { Ok = 0, ConnectionFailure = 1, UsageError = 2 };

struct Credentials {
    QString login;
    QString password;
};

struct Options {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 25000;
    bool portGiven = false;
    bool webSocket = false;  // the browser app's port (WebSocket at /phone)
    QString fromAddress;  // empty = the system's choice
    std::optional<Credentials> client;
    int screenWidth = 240;
    int screenHeight = 320;
    std::optional<Credentials> admin;
    QString pictureDir;  // empty = pictures are not saved
    int waitMs = 3000;
    QStringList commands;
    bool help = false;
};

QString usage();
// The options of an argument list without the program name; an error
// message when the list is not valid.
std::optional<Options> parseArguments(const QStringList& arguments, QString* error);
// Connects, logs in, sends the commands and prints every reply to stdout.
int run(const Options& options);

}  // namespace pelmora::phone::cli
