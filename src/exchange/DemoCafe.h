#pragma once
// Something to see on a first run: a small café menu in English and in
// Russian (the menu table CAFE with groups, texts, three pictures drawn
// here, prices and a WAP link) and the account "Demo" that may browse it.
// Loaded only into a database that was just created.
#include <QString>

namespace pelmora {
class TDANI;
}

namespace pelmora::exchange {

inline const QString kDemoTable = QStringLiteral("CAFE");
inline const QString kDemoLogin = QStringLiteral("demo");

// Draws the pictures into the program folder's IMG/, writes the table and
// the account (with a new random password) on `data`'s attachment. Returns
// the lines to print: the demo login and its password. Throws
// std::exception when a step fails.
QString loadDemoCafe(TDANI& data);

}  // namespace pelmora::exchange
