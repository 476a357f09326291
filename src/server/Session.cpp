#include "server/Session.h"

namespace pelmora {

void TClientPelmora::take(const QString& ip, const QDateTime& now)
{
    IP = ip;
    NameClient.clear();
    EkranW = 0;
    EkranH = 0;
    DataStart = now;
    DataClose = now.addSecs(SlotTable::kLoginPermitSeconds);
    TrafficOut = 0;
    SetDodatk.clear();
    Buffer.clear();
}

void TClientPelmora::release(const QDateTime& now)
{
    IP.clear();
    NameClient.clear();
    Buffer.clear();
    NameTable.clear();
    EkranW = 0;
    EkranH = 0;
    TrafficOut = 0;
    PozMenu = 0;
    DataStart = now;
    DataClose = now;
    SetDodatk.clear();
}

void SlotTable::rebuild(int count, const QDateTime& start)
{
    slots_.clear();
    seen_.clear();
    slots_.resize(count);
    for (TClientPelmora& slot : slots_) {
        slot.DataStart = start;
        slot.DataClose = start;
    }
}

int SlotTable::find(const QString& ip) const
{
    // A slot gets an address only after firstFree(), which forgets every
    // hint: the slot where an address was found stays its first match for
    // as long as it holds it.
    if (!ip.isEmpty()) {
        const auto hint = seen_.constFind(ip);
        if (hint != seen_.constEnd() && *hint < slots_.size() && slots_[*hint].IP == ip)
            return *hint;
    }
    for (int i = 0; i < slots_.size(); ++i) {
        if (slots_[i].IP == ip) {
            if (!ip.isEmpty())
                seen_.insert(ip, i);
            return i;
        }
    }
    return kNone;
}

int SlotTable::firstFree() const
{
    seen_.clear();
    return find(QString());
}

int SlotTable::countSessions() const
{
    int n = 0;
    for (const TClientPelmora& slot : slots_)
        n += slot.isFree() ? 0 : 1;
    return n;
}

}  // namespace pelmora
