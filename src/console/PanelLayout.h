#pragma once
// The arithmetic of the main window's folding panels, kept free of widgets.
//
// The column holds two upper panels ("About", "Preferences") and the active
// table area below them, which holds three lower panels (clients, data,
// active connections). A folded panel shows only its 23-pixel title.
#include <array>

namespace pelmora::panels {

constexpr int kFolded = 23;
constexpr int kAboutHeight = 200;
constexpr int kPreferencesHeight = 610;
// An unfolded lower panel leaves this much of the area to the other two titles.
constexpr int kLowerSpare = 50;
// The about panel: a 132-pixel picture column and a 610-pixel text block.
constexpr int kAboutColumns = 742;
constexpr int kAboutBlockBase = 130;

enum class Upper { About, Preferences };

struct UpperHeights {
    int about = kFolded;
    int preferences = kFolded;
    bool operator==(const UpperHeights&) const = default;
};

// A double-click on an upper panel's title: a folded panel unfolds and
// folds the other one; an unfolded panel folds.
UpperHeights toggleUpper(UpperHeights heights, Upper which);

enum class Lower { Clients = 0, Data = 1, Connections = 2 };
using LowerHeights = std::array<int, 3>;  // clients, data, connections

// The height an unfolded lower panel gets in an area of this height.
int unfoldedLowerHeight(int areaHeight);

// A double-click on a lower panel's title: it gets the unfolded height, the
// other two fold. A double-click never folds the clicked panel.
LowerHeights selectLower(LowerHeights heights, Lower which, int areaHeight);

// After a resize: the first lower panel (clients, data, connections) that
// is not folded gets the unfolded height; when all three are folded nothing
// changes.
LowerHeights fitLower(LowerHeights heights, int areaHeight);

// The active table area fills the scrolling column below its own top.
int activeAreaHeight(int viewportHeight, int areaTop);

// Left edge of the about text block, centring it beside the picture in a
// client area of this width.
int aboutBlockLeft(int aboutClientWidth);

}  // namespace pelmora::panels
