/*
 * Builds a small fixed-size badge whose rounded ends are worked out from its own font.
 */
#include "ui/DefaultTag.h"

#include "ui/Style.h"

namespace tandrel {

DefaultTag::DefaultTag(QWidget* parent) : QLabel(QStringLiteral("Default"), parent) {
    setObjectName(QStringLiteral("defaultTag"));
    QFont f = Style::font(Style::Text::caption2, this);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    // Half the badge's full height, the text plus 1px of padding above and below, makes the ends
    // round: a font 14px high gives (14 + 2) / 2 = 8.
    const int radius = (QFontMetrics(f).height() + 2) / 2;
    // #D97757 text on a capsule of the same colour at 15% opacity.
    setStyleSheet(QStringLiteral("QLabel { color: #D97757; background-color: rgba(217, 119, 87, 38);"
                                 " border-radius: %1px; padding: 1px 6px; }"
                                 "QLabel:disabled { color: rgba(217, 119, 87, 110);"
                                 " background-color: rgba(217, 119, 87, 15); }")
                      .arg(radius));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace tandrel
