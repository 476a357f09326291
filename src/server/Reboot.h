#pragma once
// Restarting the computer for the mobile administrator.
#include <QString>

namespace pelmora {

class Reboot {
public:
    virtual ~Reboot() = default;
    // Asks the system to restart the computer (a reboot, not a power-off);
    // false when it refused or could not be asked.
    virtual bool restartComputer() = 0;
    // Why the last request failed, as the system said it; empty when unknown.
    virtual QString failure() const { return {}; }
};

// Asks systemd-logind over the system D-Bus; polkit decides whether this
// process may. The request is not interactive (no password prompt), so the
// answer comes at once; a bus that does not answer within kTimeoutMs counts
// as a refusal.
class LogindReboot : public Reboot {
public:
    static constexpr int kTimeoutMs = 5000;

    bool restartComputer() override;
    QString failure() const override { return failure_; }

private:
    QString failure_;
};

}  // namespace pelmora
