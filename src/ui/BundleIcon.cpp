/*
 * Finds an application bundle's icon and returns it as a square image. load() takes the file from
 * iconFile(), the biggest picture in it from largestImage(), and fits that with square(). When
 * either step yields nothing, a generic icon from Qt goes through square() instead.
 */
#include "ui/BundleIcon.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include "platform/InfoPlist.h"
#include "platform/Text.h"

namespace tandrel::BundleIcon {

namespace {

std::filesystem::path iconFile(const std::filesystem::path& bundle) {
    std::string name = InfoPlist::read(bundle).iconFile.value_or("");
    // The file name alone names a resource; anything that climbs out of Resources does not.
    if (!Text::isSingleComponent(name)) return {};
    // The extension may be left out of the plist: "App" becomes "App.icns", and "App.v2" becomes
    // "App.v2.icns".
    if (std::filesystem::path(name).extension() != ".icns") name += ".icns";
    return bundle / "Contents" / "Resources" / name;
}

// An ICNS file holds one image per size; take the largest.
QImage largestImage(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    QImage best;
    // imageCount() can be 0 when the count is unknown, so at least one read is tried, without a
    // jump.
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QImage image = reader.read();
        // A null image has zero area, so the first readable one replaces the empty start value.
        if (!image.isNull() && image.width() * image.height() > best.width() * best.height()) best = image;
    }
    return best;
}

QImage square(const QImage& image, int pixels) {
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The aspect ratio is kept and the rest stays transparent: 100 x 50 fitted to 64 becomes 64 x
    // 32, drawn 16 pixels down.
    QSize size = image.size().scaled(pixels, pixels, Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((pixels - size.width()) / 2, (pixels - size.height()) / 2), size), image);
    return result;
}

} // namespace

QImage load(const std::filesystem::path& bundle, int pixels) {
    auto file = iconFile(bundle);
    if (!file.empty()) {
        QImage image = largestImage(file);
        if (!image.isNull()) return square(image, pixels);
    }
    QIcon generic = QFileIconProvider().icon(QFileInfo(QString::fromStdString(bundle.string())));
    if (generic.isNull()) generic = QFileIconProvider().icon(QFileIconProvider::File);
    // QIcon may return a pixmap smaller than asked for, so this one is scaled and centred too.
    return square(generic.pixmap(pixels, pixels).toImage(), pixels);
}

} // namespace tandrel::BundleIcon
