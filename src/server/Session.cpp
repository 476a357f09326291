/*
 * Takes, frees and searches the phone server's session slots. An accepted connection takes a slot
 * with take(), and the disconnect sequence frees it with release(). SlotTable appends slots
 * lazily, up to capacity_, and hands out the lowest free index. find() keeps a map from each
 * address to the slot where it was last found, and firstFree() clears that map before any slot is
 * handed a new address.
 */
#include "server/Session.h"

#include <algorithm>

namespace pelmora {

void TClientPelmora::take(const QString& ip, const QDateTime& now)
{
    IP = ip;
    NameClient.clear();
    EkranW = 0;
    EkranH = 0;
    DataStart = now;
    // The permit runs kLoginPermitSeconds past now: a slot taken at 12:00:00 has DataClose
    // 12:00:10.
    DataClose = now.addSecs(SlotTable::kLoginPermitSeconds);
    TrafficOut = 0;
    SetDodatk.clear();
    Buffer.clear();
    // take() gives the slot a fresh write bucket but release() leaves the old one, so a new
    // connection never inherits the previous holder's write allowance.
    Writes = WriteBucket();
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
    slots_.squeeze();
    // A negative count gives a table that can hold nothing, so every firstFree() returns kNone.
    capacity_ = std::max(count, 0);
    start_ = start;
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

int SlotTable::firstFree()
{
    seen_.clear();
    // A free slot's IP is empty, so searching for the empty string finds the lowest released slot;
    // no hint is stored for the empty address.
    const int free = find(QString());
    // A slot is appended only when every built slot is taken and fewer than capacity_ exist: with
    // capacity 3 and 3 built slots all held, the result is kNone.
    if (free != kNone || slots_.size() >= capacity_)
        return free;
    TClientPelmora slot;
    slot.DataStart = start_;
    slot.DataClose = start_;
    slots_.append(slot);
    return slots_.size() - 1;
}

int SlotTable::countSessions() const
{
    int n = 0;
    for (const TClientPelmora& slot : slots_)
        n += slot.isFree() ? 0 : 1;
    return n;
}

}  // namespace pelmora
