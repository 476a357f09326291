/*
 * Turns SIGINT and SIGTERM into a Qt signal. The constructor blocks them and opens a signalfd,
 * watch() hooks a notifier to it, and readAll() empties it before each report.
 */
#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace pelmora {

StopSignals::StopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t previous;
    if (::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous) != 0)
        return;
    fd_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without a descriptor the previous mask is restored, so the signals are not left blocked with
    // nothing to read them.
    if (fd_ < 0)
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

StopSignals::~StopSignals()
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void StopSignals::watch()
{
    if (fd_ < 0 || notifier_)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        readAll();
        emit received();
    });
}

void StopSignals::readAll()
{
    signalfd_siginfo info;
    // The descriptor is non-blocking, so the loop ends once nothing is pending. Draining every
    // record folds several signals into one report and keeps the notifier from firing again at
    // once.
    while (::read(fd_, &info, sizeof info) == sizeof info) {
    }
}

}  // namespace pelmora
