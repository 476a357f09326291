#pragma once
// A connection of the web port while it speaks HTTP: its requests read one
// by one (a PROXY header first when a listed balancer sends one), each
// head within an absolute deadline, its answers counted against the output
// cap. Nothing is read while the output is at the cap or the connection is
// closing, and nothing read is kept once it is.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class QTcpSocket;
class QTimer;

namespace pelmora {

// A request's head as read: names of the fields in lower case.
struct HttpRequest {
    QByteArray method;
    QByteArray target;
    int version = 11;  // 10 or 11
    QList<QPair<QByteArray, QByteArray>> fields;
    bool hasBody = false;

    // The first field of that name, or all of them joined by ", ".
    QByteArray value(const QByteArray& name) const;
    int count(const QByteArray& name) const;
    // True when a comma-separated field holds the token (any case).
    bool hasToken(const QByteArray& name, const QByteArray& token) const;
};

class WebHttpConnection : public QObject {
    Q_OBJECT
public:
    using RequestHandler = std::function<void(WebHttpConnection& connection, const HttpRequest& request)>;
    using Refusal = std::function<void(const QString& text)>;

    // Takes the socket (its descriptor set, TLS started when secure).
    WebHttpConnection(QTcpSocket* socket, const QHostAddress& peer, const QString& proxied, int fullOutputMs,
                      QObject* parent = nullptr);
    ~WebHttpConnection() override;

    void setHandler(RequestHandler handler) { handler_ = std::move(handler); }
    void setRefusal(Refusal refusal) { refusal_ = std::move(refusal); }

    // The address the connection came from, and the one a listed
    // balancer's PROXY header named (empty when none did).
    const QHostAddress& peer() const { return peer_; }
    const QString& proxied() const { return proxied_; }

    // Sends bytes of an answer; counted until the client takes them.
    void send(const QByteArray& bytes);
    // Sends what is queued, then closes.
    void close();
    // The socket for a WebSocket, with the bytes read after the request;
    // the connection is gone after this.
    std::unique_ptr<QTcpSocket> takeSocket(QByteArray* early);
    qint64 unsent() const;
    // One report line about refusing this connection's request.
    void refused(const QString& text)
    {
        if (refusal_)
            refusal_(text);
    }

signals:
    void gone();

private:
    void pump();
    void onWritten();
    void refuse(int status, const QString& text);
    void finish();
    void restartDeadline();

    struct Parser;
    QTcpSocket* socket_ = nullptr;
    QHostAddress peer_;
    QString proxied_;
    std::unique_ptr<Parser> parser_;
    QByteArray in_;
    QTimer* deadline_ = nullptr;
    QTimer* full_ = nullptr;
    QTimer* grace_ = nullptr;
    int fullOutputMs_ = 0;
    bool closing_ = false;
    bool pumping_ = false;
    bool taken_ = false;
    bool partial_ = false;  // part of a request head came
    RequestHandler handler_;
    Refusal refusal_;
};

}  // namespace pelmora
