#pragma once
// The platform's side of the internet connection keeper: whether the
// computer reaches the internet, and the dial-up tool that brings a named
// connection up. One real form (NetworkManager: QNetworkInformation for the
// state, nmcli for the dialer); tests put a fake in its place.
#include <QObject>
#include <QString>
#include <memory>

class QProcess;
class QTemporaryFile;

namespace pelmora {

class InternetLink : public QObject {
    Q_OBJECT
public:
    enum class State { Online, Offline, Unknown };

    struct DialRequest {
        QString connection;      // the connection's name
        bool withSecret = false; // give the password to the dialer
        QString password;
    };

    using QObject::QObject;

    virtual State state() = 0;
    // Starts the dialer without waiting for it. False when it could not be
    // started; `error` then says why and dialerFinished() does not follow.
    virtual bool startDialer(const DialRequest& request, QString* error) = 0;
    virtual bool dialerRunning() const = 0;

signals:
    // The dialer ended: its exit status (meaningless when it crashed) and
    // the first line it printed.
    void dialerFinished(int exitStatus, bool crashed, const QString& output);
};

// NetworkManager: the reachability QNetworkInformation reports through its
// "networkmanager" backend (no backend, or no answer yet, is Unknown), and
// "nmcli connection up id NAME", run as a program with an argument list.
// A password goes through a "passwd-file" created owner-only in the user's
// runtime folder and removed when the dialer ends; it never appears on a
// command line, which every user of the computer can read.
class NetworkManagerLink : public InternetLink {
    Q_OBJECT
public:
    explicit NetworkManagerLink(QObject* parent = nullptr);
    ~NetworkManagerLink() override;

    // The dialer program; "nmcli" (found on PATH) unless set.
    void setProgram(const QString& program) { program_ = program; }

    State state() override;
    bool startDialer(const DialRequest& request, QString* error) override;
    bool dialerRunning() const override;

    // The lines of a passwd-file for `password`: one per kind of dial-up
    // connection, as "setting.password:" + password (line breaks dropped).
    static QByteArray secretLines(const QString& password);

private:
    void finished(int exitStatus, bool crashed);

    QString program_ = QStringLiteral("nmcli");
    QProcess* process_ = nullptr;
    std::unique_ptr<QTemporaryFile> secretFile_;
};

}  // namespace pelmora
