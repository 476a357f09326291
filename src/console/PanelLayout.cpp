/*
 * Height arithmetic for the folding panels. Each function takes the heights by value and returns a
 * changed copy, which the widgets then apply. Clicks and resizes both get lower heights from
 * unfoldedLowerHeight, so they agree.
 */
#include "console/PanelLayout.h"

#include <algorithm>

namespace pelmora::panels {

UpperHeights toggleUpper(UpperHeights heights, Upper which)
{
    int& clicked = which == Upper::About ? heights.about : heights.preferences;
    int& other = which == Upper::About ? heights.preferences : heights.about;
    if (clicked == kFolded) {
        // Unfolding one upper panel folds the other, so at most one is open. Folding leaves the
        // other as it is.
        clicked = which == Upper::About ? kAboutHeight : kPreferencesHeight;
        other = kFolded;
    } else {
        clicked = kFolded;
    }
    return heights;
}

int unfoldedLowerHeight(int areaHeight)
{
    // A height cannot go below nothing, however small the area.
    return std::max(0, areaHeight - kLowerSpare);
}

LowerHeights selectLower(LowerHeights heights, Lower which, int areaHeight)
{
    const auto selected = static_cast<std::size_t>(which);
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = i == selected ? unfoldedLowerHeight(areaHeight) : kFolded;
    return heights;
}

LowerHeights fitLower(LowerHeights heights, int areaHeight)
{
    const auto open = std::find_if(heights.begin(), heights.end(),
                                   [](int height) { return height != kFolded; });
    if (open != heights.end())
        *open = unfoldedLowerHeight(areaHeight);
    return heights;
}

int activeAreaHeight(int viewportHeight, int areaTop)
{
    return std::max(0, viewportHeight - areaTop);
}

// Example: a width of 1000 gives 130 + 258/2 = 259. A width of 700 gives 130 + (-42)/2 = 109.
int aboutBlockLeft(int aboutClientWidth)
{
    // Integer division truncates toward zero, also for narrow windows.
    return kAboutBlockBase + (aboutClientWidth - kAboutColumns) / 2;
}

}  // namespace pelmora::panels
