/*
 * Draws icons off screen and returns them as PNG bytes, one per requested canvas side, in the
 * order asked for. Both public methods end in drawIcons, which owns the canvas, the painter and
 * the encoding and calls back a Draw function for the content. The badged icon first has loadIcon
 * pick the largest image in the artwork, which drawIcons scales to the canvas before drawBadge
 * paints over it. The application artwork has no base image, so drawArtwork paints it all.
 */
#include "builder/qt/QtIconRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "builder/BuildError.h"

namespace tandrel {

namespace {

/// Draws on one canvas of `side` pixels; the painter's origin is the top left.
using Draw = std::function<void(QPainter&, double side)>;

QColor qColor(const ProfileIcon::RGB& rgb) {
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), 1.0f);
}

// Each byte passes through unsigned char, since a signed char of 0x80 or more would extend its
// sign into the higher bits. The bytes 00 00 01 00 give 256. There is no bounds check: the caller
// must ensure that at + 4 lies within the data.
std::uint32_t be32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

/// The largest image of an icon file. Icon files made since macOS 10.7 hold PNG images,
/// which we take from the container ourselves; anything else goes to Qt's readers.
std::optional<QImage> loadIcon(const std::string& bytes) {
    QImage best;
    auto consider = [&](const QImage& image) {
        // Areas are compared in 64 bits so large images cannot overflow the product. On a tie the
        // earlier image stays.
        if (!image.isNull() && image.width() * qint64(image.height()) > best.width() * qint64(best.height()))
            best = image;
    };
    if (bytes.size() >= 8 && bytes.compare(0, 4, "icns") == 0) {
        // The length the header declares is capped at the bytes present, so a cut-off file is
        // never read past its end.
        std::size_t total = std::min<std::size_t>(be32(bytes, 4), bytes.size());
        for (std::size_t at = 8; at + 8 <= total;) {
            std::uint32_t length = be32(bytes, at + 4);
            // An entry's length includes its own 8-byte header. A smaller value would stall the
            // loop or land inside the header, and a larger one than what remains would run past
            // the end. The subtraction cannot wrap, as the loop condition keeps at below total.
            if (length < 8 || length > total - at) break;
            static constexpr char png[] = "\x89PNG\r\n\x1a\n";
            // Sixteen bytes are the 8-byte header plus the 8-byte PNG signature. An entry of
            // length 1000 at offset 8 has its data at 16, 992 bytes long, and the next entry
            // starts at 1008.
            if (length >= 16 && bytes.compare(at + 8, 8, png, 8) == 0) {
                QImage image;
                image.loadFromData(reinterpret_cast<const uchar*>(bytes.data() + at + 8), int(length - 8),
                                   "PNG");
                consider(image);
            }
            at += length;
        }
    }
    if (best.isNull()) {
        QByteArray data(bytes.data(), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // A reader may report 0 when it cannot tell the number of images, so at least one read is
        // tried.
        int count = std::max(1, reader.imageCount());
        for (int i = 0; i < count; ++i) {
            if (i > 0 && !reader.jumpToImage(i)) break;
            consider(reader.read());
        }
    }
    if (best.isNull()) return std::nullopt;
    return best;
}

void fillDisc(QPainter& painter, const QRectF& square, const QColor& color) {
    QPainterPath disc;
    disc.addEllipse(square);
    painter.fillPath(disc, color);
}

/// White disc, a disc of `color` inset by `inset`, as the badge and the artwork's dots draw.
void drawBadgeDiscs(QPainter& painter, const QRectF& square, double inset, const QColor& color) {
    fillDisc(painter, square, Qt::white);
    fillDisc(painter, square.adjusted(inset, inset, -inset, -inset), color);
}

/// The letter as one line in the bold system font of `pointSize`, its ink centred on `centre`.
void drawLetter(QPainter& painter, const QString& text, double pointSize, QPointF centre) {
    // Outlines from a large reference size, scaled down: exact at any fractional size,
    // where a font set to the fractional size would be rounded and hinted.
    constexpr int reference = 1024;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::Bold);
    font.setPixelSize(reference);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    QPainterPath outline;
    outline.addText(0, 0, font, text);
    outline = QTransform::fromScale(pointSize / reference, pointSize / reference).map(outline);
    QRectF ink = outline.boundingRect();
    // Centring uses the bounds of the outline itself, not the font's line metrics, so ascent and
    // descent space does not push the letter off centre.
    outline.translate(centre - ink.center());
    painter.fillPath(outline, Qt::white);
}

void drawBadge(QPainter& painter, double s, const QString& letter, const QColor& color) {
    // The badge sits in the lower right: centre (0.69 s, 0.31 s) measured from the bottom.
    const double d = 0.38 * s;
    // Qt measures y downwards, hence the subtraction. For s = 1024, d is 389.12 and the centre
    // (706.56, 706.56), so the square runs from 512 to 901.12 on both axes.
    const QPointF centre(0.69 * s, s - 0.31 * s);
    const QRectF square(centre.x() - d / 2, centre.y() - d / 2, d, d);
    // The white ring is at least one pixel wide: on a 16-pixel canvas d is 6.08 and 0.066 d only
    // 0.40, which would all but vanish.
    drawBadgeDiscs(painter, square, std::max(1.0, 0.066 * d), color);
    drawLetter(painter, letter, 0.58 * d, square.center());
}

/// A soft black shadow of `shape` (in the painter's current coordinates), blurred by
/// `blur` pixels and moved down by `drop` pixels.
void drawShadow(QPainter& painter, const QPainterPath& shape, double side, double blur, double drop,
                double alpha) {
    const int n = int(side);
    QImage mask(n, n, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        // The mask takes over the painter's transform so that the shape falls on the same pixels
        // as the later fill; blur and drop, in contrast, are already in canvas pixels.
        maskPainter.setTransform(painter.transform());
        maskPainter.fillPath(shape, QColor(0, 0, 0, 255));
    }
    // Three box blurs approximate a Gaussian whose sigma is half the blur.
    const double sigma = blur / 2;
    // A box of width w has variance (w² - 1) / 12, so three of them reach sigma² when w = sqrt(4
    // sigma² + 1), and the radius is (w - 1) / 2. A blur of 28 gives sigma 14, w about 28.02 and
    // radius 14. On a 16-pixel artwork the radius rounds to 0 and the blur is skipped.
    const int radius = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    if (radius > 0) {
        std::vector<float> values(std::size_t(n) * n), scratch(values.size());
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                values[std::size_t(y) * n + x] = mask.constScanLine(y)[x];
        // Blurs every row or every column with a running sum, so the cost does not grow with the
        // radius. Pixels outside the canvas count as 0.
        auto pass = [&](bool horizontal) {
            for (int line = 0; line < n; ++line) {
                auto at = [&](int i) -> float& {
                    return horizontal ? values[std::size_t(line) * n + i] : values[std::size_t(i) * n + line];
                };
                auto out = [&](int i) -> float& {
                    return horizontal ? scratch[std::size_t(line) * n + i]
                                      : scratch[std::size_t(i) * n + line];
                };
                float sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += (i >= 0 && i < n) ? at(i) : 0;
                for (int i = 0; i < n; ++i) {
                    out(i) = sum / float(2 * radius + 1);
                    int leaving = i - radius, entering = i + radius + 1;
                    if (leaving >= 0) sum -= at(leaving);
                    if (entering < n) sum += at(entering);
                }
            }
            // Results go to scratch and are swapped in only after the whole pass, because the
            // running sum still needs the unblurred values behind it.
            values.swap(scratch);
        };
        for (int i = 0; i < 3; ++i) {
            pass(true);
            pass(false);
        }
        // Repeated adding and subtracting leaves small float errors, so values are clamped before
        // they are narrowed to a byte.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                mask.scanLine(y)[x] =
                    uchar(std::clamp(std::lround(values[std::size_t(y) * n + x]), 0L, 255L));
    }
    QImage shadow(n, n, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < n; ++y) {
        // Black keeps its colour channels at 0 whatever the alpha, so these pixels are valid
        // premultiplied values. A full mask value of 255 with alpha 0.28 gives 71.
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < n; ++x)
            row[x] = qRgba(0, 0, 0, int(std::lround(mask.constScanLine(y)[x] * alpha)));
    }
    painter.save();
    // The mask already contains the transform; drawing it under the same transform would scale it
    // twice.
    painter.resetTransform();
    painter.drawImage(QPointF(0, drop), shadow);
    painter.restore();
}

void drawArtwork(QPainter& painter, double s) {
    // Design space: 1024 x 1024, origin at the top left, y down.
    painter.scale(s / 1024, s / 1024);

    QPainterPath tile;
    tile.setFillRule(Qt::WindingFill);
    tile.addRoundedRect(QRectF(100, 100, 824, 824), 185, 185);

    // The tile is in design units but the blur and drop are in pixels, so only the latter two are
    // multiplied by s / 1024 here.
    drawShadow(painter, tile, s, 28 * s / 1024, 12 * s / 1024, 0.28);
    painter.fillPath(tile, qColor(ProfileIcon::color("#CF6A4C")));

    QLinearGradient gradient(QPointF(0, 100), QPointF(0, 924));
    gradient.setColorAt(0, qColor(ProfileIcon::color("#E08766")));
    gradient.setColorAt(1, qColor(ProfileIcon::color("#CF6A4C")));
    painter.fillPath(tile, gradient);

    auto stroke = [&](const QPainterPath& path, double width) {
        QPen pen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(path, pen);
    };
    // A trunk on x = 512 with two branches that leave it at y = 640 and mirror each other, ending
    // 160 units to either side.
    QPainterPath figure;
    figure.moveTo(512, 770);
    figure.lineTo(512, 560);
    figure.moveTo(512, 640);
    figure.cubicTo(512, 540, 430, 492, 352, 420);
    figure.moveTo(512, 640);
    figure.cubicTo(512, 540, 594, 492, 672, 420);
    figure.moveTo(512, 590);
    figure.lineTo(512, 352);
    stroke(figure, 58);
    QPainterPath roots;
    roots.moveTo(512, 744);
    roots.cubicTo(512, 782, 470, 792, 432, 800);
    roots.moveTo(512, 744);
    roots.cubicTo(512, 782, 554, 792, 592, 800);
    stroke(roots, 44);

    const struct {
        QPointF centre;
        const char* color;
    } dots[] = {{{338, 398}, "#9333EA"}, {{512, 312}, "#16A34A"}, {{686, 398}, "#2563EB"}};
    // The dots come last so that they cover the ends of the trunk and branches. Their inset of
    // 12.144 is 0.066 of the diameter 184, the same proportion as the badge's ring.
    for (const auto& dot : dots)
        drawBadgeDiscs(painter, QRectF(dot.centre.x() - 92, dot.centre.y() - 92, 184, 184), 12.144,
                       qColor(ProfileIcon::color(dot.color)));
}

/// The PNG of each side in `sides`: `base` (when given) scaled to fill, then `draw` over it.
std::vector<std::string> drawIcons(const QImage* base, const Draw& draw, std::span<const int> sides) {
    if (!QGuiApplication::instance()) throw std::logic_error("QtIconRenderer needs a QGuiApplication");
    std::vector<std::string> images;
    for (const int canvas : sides) {
        QImage image(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) throw BuildError::command("icon", 1, "no bitmap");
        image.fill(Qt::transparent);
        QPainter painter;
        if (!painter.begin(&image)) throw BuildError::command("icon", 1, "no bitmap");
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                               QPainter::TextAntialiasing);
        if (base) {
            // Scaled by area averaging first: a plain smooth draw would alias at 1024 -> 16.
            QImage scaled = base->scaled(canvas, canvas, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Source mode copies the scaled image with its alpha as it is; SourceOver must be back
            // before the callback, whose shapes are meant to blend with what lies below.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPointF(0, 0), scaled);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.save();
        draw(painter, canvas);
        painter.restore();
        // Painting has to be finished before the image is encoded.
        painter.end();

        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) throw BuildError::command("icon", 1, "png encoding failed");
        images.emplace_back(png.constData(), std::size_t(png.size()));
    }
    return images;
}

} // namespace

std::vector<std::string> QtIconRenderer::badged(const Badge& badge, std::span<const int> sides) const {
    auto base = loadIcon(badge.artwork);
    if (!base) throw BuildError::command("icon", 1, "Claude's icon not found");
    const QString text = QString::fromStdString(badge.letter);
    const QColor badgeColor = qColor(badge.color);
    // The lambda captures locals by reference, which holds because drawIcons calls it only before
    // returning.
    return drawIcons(
        &*base, [&](QPainter& painter, double side) { drawBadge(painter, side, text, badgeColor); }, sides);
}

std::vector<std::string> QtIconRenderer::appArtwork(std::span<const int> sides) const {
    return drawIcons(nullptr, drawArtwork, sides);
}

} // namespace tandrel
