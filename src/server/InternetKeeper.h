#pragma once
// The keeper of the dial-up internet connection, run on every supervision
// tick of the console and of the headless server: when automatic
// connection is on, a connection name is set and the computer is offline,
// it starts the dial-up tool. One dialer runs at a time; its start and its
// outcome become work report lines.
#include <QObject>
#include <QString>

namespace pelmora {

class InternetLink;
class WorkReport;
struct Settings;

class InternetKeeper : public QObject {
    Q_OBJECT
public:
    // The settings are read at every tick (the console's controls write
    // them at once, so a change counts before it is saved).
    InternetKeeper(InternetLink& link, const Settings& settings, WorkReport& report,
                   QObject* parent = nullptr);

    // Step 2 of the supervision tick.
    void tick();

    static QString dialingText(const QString& connection);
    static QString connectedText(const QString& connection);
    static QString failedText(const QString& connection, const QString& status, const QString& output);
    static QString notStartedText(const QString& connection, const QString& error);

private:
    void dialerFinished(int exitStatus, bool crashed, const QString& output);

    InternetLink& link_;
    const Settings& settings_;
    WorkReport& report_;
    QString dialing_;  // the connection the running dialer brings up
};

}  // namespace pelmora
