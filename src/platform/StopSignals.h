#pragma once
// SIGINT and SIGTERM as events of the event loop. They are blocked, never
// delivered asynchronously, and read from a descriptor when the loop gets
// to them, so a program ends on them through its ordinary closing code.
#include <QObject>
#include <memory>

class QSocketNotifier;

namespace pelmora {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Blocks SIGINT and SIGTERM in the calling thread and opens the
    // descriptor that reads them. Threads inherit the mask of the thread
    // that starts them: create this before anything starts a thread (the
    // application object and the database engine included), so that no
    // thread is ever interrupted. The signals stay blocked when it is gone:
    // one that comes while the program is finishing does not cut it short.
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the descriptor could not be opened; the signals then keep
    // their usual effect.
    bool isOpen() const { return fd_ >= 0; }

    // From now on `received` is emitted on the event loop of the calling
    // thread; a signal that came before is reported at once.
    void watch();

signals:
    // One or more stop signals came since the last report.
    void received();

private:
    void readAll();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;  // removed before the descriptor closes
};

}  // namespace pelmora
