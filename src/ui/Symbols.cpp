/*
 * Turns symbol names into icons and pixmaps through one fixed table, which pairs each name with an
 * icon-theme name or an empty one. icon() and pixmap() look the name up, try the platform theme,
 * and otherwise render the SVG resource of the same name; bundledIcon() goes straight to the SVG.
 * Each gives a null result for a name outside the table. Where a colour is applied, it is filled
 * in after drawing, over the shape already painted.
 */
#include "ui/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

// Resources compiled into a static library need an explicit initialisation; it must be
// called outside any namespace.
static void initSymbolResources() {
    Q_INIT_RESOURCE(symbols);
}

namespace tandrel::Symbols {

namespace {

struct Entry {
    std::string_view name;
    // A freedesktop icon-theme name that means the same, or empty where none fits.
    const char* themeName;
};

constexpr Entry entries[] = {
    {"plus", "list-add"},
    {"arrow.clockwise", "view-refresh"},
    {"play.fill", "media-playback-start"},
    {"stop.fill", "media-playback-stop"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"person.2.crop.square.stack", ""},
    {"puzzlepiece.extension", ""},
    {"arrow.triangle.merge", ""},
    {"paintpalette", ""},
    {"arrow.triangle.2.circlepath", ""},
};

const Entry* find(std::string_view name) {
    for (const auto& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

QString resourcePath(std::string_view name) {
    // The static's initialiser runs once, before the first path is handed out; a resource in a
    // static library is not found until it is registered.
    static const bool initialised = (initSymbolResources(), true);
    (void)initialised;
    return QStringLiteral(":/symbols/") +
           QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QStringLiteral(".svg");
}

// Renders one of our SVGs, recoloured: they are drawn in black and filled with `color`.
QPixmap renderBundled(std::string_view name, int pixels, const QColor& color) {
    QSvgRenderer renderer(resourcePath(name));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    // A missing or unreadable SVG leaves the pixmap fully transparent, yet not null.
    if (!renderer.isValid()) return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // SourceIn keeps the alpha already painted and takes the colour from the fill, so antialiased
    // edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QColor buttonTextColor() {
    return qApp ? QApplication::palette().color(QPalette::ButtonText) : QColor(Qt::black);
}

QIcon bundled(std::string_view name, const QColor& color) {
    QIcon icon;
    // QIcon scales pixmaps down but not up, so 128 is the largest size it can offer.
    for (int size : {16, 20, 24, 32, 48, 64, 96, 128})
        icon.addPixmap(renderBundled(name, size, color));
    return icon;
}

} // namespace

const std::vector<std::string_view>& names() {
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> list;
        for (const auto& entry : entries)
            list.push_back(entry.name);
        return list;
    }();
    return all;
}

QIcon bundledIcon(std::string_view name) {
    if (!find(name)) return {};
    return bundled(name, buttonTextColor());
}

QIcon icon(std::string_view name) {
    const Entry* entry = find(name);
    if (!entry) return {};
    if (*entry->themeName) {
        QIcon themed = QIcon::fromTheme(QString::fromLatin1(entry->themeName));
        if (!themed.isNull()) return themed;
    }
    return bundled(name, buttonTextColor());
}

QPixmap pixmap(std::string_view name, int points, const QColor& color, qreal devicePixelRatio) {
    // 16 points at a ratio of 1.5 give 24 pixels; the floor of 1 keeps a tiny size from making a
    // null pixmap.
    const int pixels = qMax(1, qRound(points * devicePixelRatio));
    QPixmap result;
    const Entry* entry = find(name);
    if (!entry) return result;
    if (*entry->themeName) {
        QIcon themed = QIcon::fromTheme(QString::fromLatin1(entry->themeName));
        if (!themed.isNull()) {
            result = QPixmap(pixels, pixels);
            result.fill(Qt::transparent);
            QPainter painter(&result);
            themed.paint(&painter, result.rect());
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(result.rect(), color);
        }
    }
    if (result.isNull()) result = renderBundled(name, pixels, color);
    // Set last, because the drawing above works in raw pixels: 24 pixels at ratio 1.5 then lay out
    // as 16 points.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace tandrel::Symbols
