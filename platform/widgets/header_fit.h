// Header sections that show their whole text. A grid's column titles are never cut: a
// section narrower than its title (and the sort arrow, where the header shows one) is
// widened to it, whenever the titles or the number of sections change. Sections without
// a title keep the width they were given, and so does a stretched last section.
//
// Main thread only; what keeps the sections whole lives as long as the header.
#pragma once

class QHeaderView;

namespace platform {

// The width a section of a horizontal header needs to show its title whole; 0 for a
// section without a title.
int SectionWidthForText(const QHeaderView& header, int section);

// Widens every section of a horizontal header that is narrower than its title.
void WidenSectionsToTexts(QHeaderView& header);

// Widens them now and again after every change of the header's model or titles.
void KeepSectionTextsWhole(QHeaderView& header);

}  // namespace platform
