/*
 * Turns an image into a flat block of bytes and back without compression. Encode picks one of two
 * 32-bit formats and writes a header followed by the rows; Decode checks the header and the exact
 * length before it builds an image over those bytes. Both rely on the same layout: 16 header
 * bytes, then rows of width * 4 bytes with no gaps.
 */
#include "window/PixelFile.h"

#include <cstring>

namespace PixelFile {
namespace {

constexpr char kMagic[4] = {'H', 'G', 'P', 'X'};
constexpr qsizetype kHeader = 16;
constexpr quint32 kMaxSide = 16384;

// Copied to and from the bytes as it lies in memory, so its numbers are in the machine's own byte
// order. The assertion below ensures that no padding slips in: 4 + 3 * 4 = 16.
struct Header {
    char magic[4];
    quint32 width;
    quint32 height;
    quint32 format;
};
static_assert(sizeof(Header) == kHeader);

// The cleanup function given to QImage in Decode: it drops the held byte array once the last image
// using the buffer is gone.
void Release(void* bytes) {
    delete static_cast<QByteArray*>(bytes);
}

// An image may have an alpha channel and still be opaque, so the pixels decide. The conversion to
// ARGB32 lets each one be read as a QRgb.
bool Opaque(const QImage& image) {
    if (!image.hasAlphaChannel()) {
        return true;
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

QByteArray Encode(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    const QImage::Format format =
        Opaque(image) ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    const QImage pixels = image.convertToFormat(format);
    const Header header{{kMagic[0], kMagic[1], kMagic[2], kMagic[3]},
                        static_cast<quint32>(pixels.width()),
                        static_cast<quint32>(pixels.height()),
                        static_cast<quint32>(format)};
    // A 10 x 5 image has lines of 40 bytes and takes 16 + 40 * 5 = 216 bytes in all.
    const qsizetype line = qsizetype(pixels.width()) * 4;
    QByteArray bytes(kHeader + line * pixels.height(), Qt::Uninitialized);
    std::memcpy(bytes.data(), &header, kHeader);
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(bytes.data() + kHeader + line * y, pixels.constScanLine(y), line);
    }
    return bytes;
}

QImage Decode(const QByteArray& bytes) {
    Header header{};
    if (bytes.size() < kHeader) {
        return {};
    }
    std::memcpy(&header, bytes.constData(), kHeader);
    const auto format = static_cast<QImage::Format>(header.format);
    // The side limit is checked before any size is computed: at most 16384 * 4 * 16384 bytes,
    // which is 2^30 and can't overflow. Other formats are refused because the line length assumes
    // 4 bytes a pixel.
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.width == 0 ||
        header.height == 0 || header.width > kMaxSide || header.height > kMaxSide ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)) {
        return {};
    }
    const qsizetype line = qsizetype(header.width) * 4;
    // The length must match exactly, so both cut-off data and extra bytes at the end give a null
    // image.
    if (bytes.size() != kHeader + line * header.height) {
        return {};
    }
    const char* pixels = bytes.constData() + kHeader;
    if (reinterpret_cast<quintptr>(pixels) % alignof(quint32) != 0) {
        // Pixels are read a word at a time: bytes that don't start on a word are copied.
        QImage copy(static_cast<int>(header.width), static_cast<int>(header.height), format);
        for (int y = 0; y < copy.height(); ++y) {
            std::memcpy(copy.scanLine(y), pixels + line * y, line);
        }
        return copy;
    }
    // The image keeps its own reference to the bytes for as long as it or a pixmap made from it
    // lives.
    auto* held = new QByteArray(bytes);
    // The const pointer makes the buffer read-only for QImage: changing the image later copies the
    // pixels first and leaves the shared bytes alone.
    return QImage(reinterpret_cast<const uchar*>(held->constData() + kHeader),
                  static_cast<int>(header.width), static_cast<int>(header.height), line, format,
                  Release, held);
}

} // namespace PixelFile
