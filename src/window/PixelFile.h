#pragma once

#include <QByteArray>
#include <QImage>

// A picture as the build stores it for the start: a 16-byte header (magic, width, height,
// format) and the pixels as they lie in memory. Loading it is no decode: the image is laid over
// the bytes, and a pixmap of the screen's format takes them as they are (where the resource is
// stored unpacked, the pixels stay in the program's own pages; a packed one is unpacked by zstd,
// many times faster than a PNG's inflate and unfilter).
namespace PixelFile {

// Opaque pictures are kept as RGB32 (a pixmap's format on a 24-bit screen), the others as
// premultiplied ARGB32.
QByteArray Encode(const QImage& image);
// A null image if the bytes are not a whole picture of this format. The image shares the bytes.
QImage Decode(const QByteArray& bytes);

} // namespace PixelFile
