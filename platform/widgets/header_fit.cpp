/*
 * Widens header sections to the width their titles need: SectionWidthForText takes the header's
 * size hint for a titled section, WidenSectionsToTexts grows only the narrower interactive or
 * fixed sections to it, and KeepSectionTextsWhole does that once and then again on each change of
 * section count, header data or model reset. Sections are never shrunk.
 */
#include "platform/widgets/header_fit.h"

#include <QAbstractItemModel>
#include <QHeaderView>

namespace platform {

int SectionWidthForText(const QHeaderView& header, int section) {
    const QAbstractItemModel* model = header.model();
    // Hidden sections, vertical headers and headers without a model need no width, so 0 leaves
    // them as they are.
    if (!model || header.orientation() != Qt::Horizontal || header.isSectionHidden(section)) return 0;
    if (model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty()) return 0;
    return header.sectionSizeHint(section);
}

void WidenSectionsToTexts(QHeaderView& header) {
    const int count = header.count();
    for (int section = 0; section < count; ++section) {
        // The stretched last section, found by visual position, takes the leftover room, so
        // widening it would work against the stretch.
        if (header.stretchLastSection() && header.visualIndex(section) == count - 1) continue;
        const QHeaderView::ResizeMode mode = header.sectionResizeMode(section);
        if (mode != QHeaderView::Interactive && mode != QHeaderView::Fixed) continue;
        const int needed = SectionWidthForText(header, section);
        if (header.sectionSize(section) < needed) header.resizeSection(section, needed);
    }
}

void KeepSectionTextsWhole(QHeaderView& header) {
    WidenSectionsToTexts(header);
    QHeaderView* watched = &header;
    auto widen = [watched] { WidenSectionsToTexts(*watched); };
    QObject::connect(watched, &QHeaderView::sectionCountChanged, watched, widen);
    if (QAbstractItemModel* model = header.model()) {
        QObject::connect(model, &QAbstractItemModel::headerDataChanged, watched, widen);
        QObject::connect(model, &QAbstractItemModel::modelReset, watched, widen);
    }
}

}  // namespace platform
