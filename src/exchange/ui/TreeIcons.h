#pragma once
// The five node icons of the tree window, drawn for this program at run
// time: 1 menu, 2 text, 3 picture, 4 WAP link, 5 price tag and anything
// else.
#include <QIcon>

namespace pelmora::exchange {

QIcon treeIcon(int kind);

}  // namespace pelmora::exchange
