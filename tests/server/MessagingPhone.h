#pragma once
// A phone for the messaging tests that sorts what it receives into the
// answers to its own requests and the messages the server pushed.
#include "PhoneClient.h"
#include "Reply.h"

#include <QStringList>
#include <QTest>
#include <memory>

namespace pelmora::test {

class MessagingPhone {
public:
    static constexpr int kTimeoutMs = 5000;

    explicit MessagingPhone(std::unique_ptr<phone::PhoneClient> client) : client_(std::move(client)) {}

    explicit operator bool() const { return static_cast<bool>(client_); }
    phone::PhoneClient& client() { return *client_; }
    void send(const QString& markup) { client_->send(markup); }

    // Replies that are not pushed messages, oldest first.
    QStringList& answers()
    {
        drain();
        return answers_;
    }
    // Pushed messages, oldest first.
    QList<phone::Reply>& pushed()
    {
        drain();
        return pushed_;
    }
    QStringList pushedTexts()
    {
        QStringList texts;
        for (const phone::Reply& reply : pushed())
            texts << reply.text;
        return texts;
    }

    // Sends a request and returns its answer; empty when none came.
    QString ask(const QString& markup)
    {
        send(markup);
        [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return !answers().isEmpty(); }, kTimeoutMs);
        return answers_.isEmpty() ? QString() : answers_.takeFirst();
    }

private:
    void drain()
    {
        for (phone::Reply& reply : client_->takeReplies()) {
            if (reply.isPushed())
                pushed_ << reply;
            else
                answers_ << reply.text;
        }
    }

    std::unique_ptr<phone::PhoneClient> client_;
    QStringList answers_;
    QList<phone::Reply> pushed_;
};

}  // namespace pelmora::test
