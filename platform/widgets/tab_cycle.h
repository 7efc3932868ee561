// Ctrl+Tab and Ctrl+Shift+Tab on a tab widget whose pages can be hidden: the keys move to
// the next (previous) page the user can see and use, never onto a hidden or disabled one,
// and wrap around at the ends. Without such a page the current one stays.
//
// Main thread only; the watcher is the tab widget's child.
#pragma once

class QTabWidget;

namespace platform {

// Lets the tab widget's Ctrl+Tab cycle over its visible, enabled pages only.
void CycleVisibleTabsOnly(QTabWidget& tabs);

// The page Ctrl+Tab (step 1) or Ctrl+Shift+Tab (step -1) moves to from the current one;
// the current one when no other page can be shown.
int NextVisibleTab(const QTabWidget& tabs, int step);

}  // namespace platform
