#pragma once
#include <QString>

namespace pelmora {

// True when the process locale's language is Russian (LC_ALL, else
// LC_MESSAGES, else LANG). Asked afresh at every call: nothing is cached.
bool russian();

// Picks the Russian or the English form of a text by russian().
QString tr2(const QString& english, const QString& russianText);

}  // namespace pelmora
