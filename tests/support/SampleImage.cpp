/*
 * Fills a 16x8 image so red grows 16 per column and green 32 per row over constant blue, then
 * encodes it as PNG in memory.
 */
#include "SampleImage.h"

#include <QBuffer>
#include <QImage>

namespace SampleImage {

QByteArray png()
{
    QImage image(16, 8, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 16, y * 32, 128, 255));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace SampleImage
