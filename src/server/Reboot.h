#pragma once
// Restarting the computer for the mobile administrator.
namespace pelmora {

class Reboot {
public:
    virtual ~Reboot() = default;
    // Asks the system to restart the computer (a reboot, not a power-off);
    // false when it refused.
    virtual bool restartComputer() = 0;
};

// Asks systemd-logind over the system D-Bus; polkit decides whether this
// process may.
class LogindReboot : public Reboot {
public:
    bool restartComputer() override;
};

}  // namespace pelmora
