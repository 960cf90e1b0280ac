/*
 * Keeps an RGB picture in memory, draws points, lines and rectangles into it and writes it as a
 * PNG file. Drawing goes through set(), which clips at the edges. encode() puts a filter byte
 * before each row, wraps the rows in an uncompressed zlib stream and frames that in chunks, so no
 * compression library is needed; save() writes the result to disk.
 */
#include "eval/png_image.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "eval/link_frame.h"

namespace eval {
namespace {

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: length, type, data, and the CRC-32 over type and data (the CRC of zlib and PNG).
void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
              const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, while the CRC also covers the type, hence the joined
    // buffer. type + 4 leaves out the literal's terminator.
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBigEndian(out, crc32(typed));
}

// A zlib stream of stored deflate blocks (at most 65535 bytes each) with its Adler-32.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t offset = 0;
    // Runs once even for empty input, as the stream needs a final block. 70000 bytes make blocks
    // of 65535 and 4465; the second starts with 1, then the length 4465 as hex 71 11 and its
    // complement 8E EE.
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
        const bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, (b << 16) | a);
    return out;
}

}  // namespace

// Sizes below 1 become 1, so there is at least one pixel. pixels_ reads width_ and height_, which
// therefore have to be declared before it.
PngImage::PngImage(int width, int height, Rgb background)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), background) {}

void PngImage::set(int x, int y, Rgb colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)] = colour;
}

Rgb PngImage::at(int x, int y) const {
    // No range check here, unlike set(): x and y must lie inside the picture.
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

// Bresenham's line.
void PngImage::line(int x0, int y0, int x1, int y1, Rgb colour) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1) error
    // starts at 2 and the pixels are (0,0), (1,0), (2,1) and (3,1).
    int error = dx + dy;
    for (;;) {
        set(x0, y0, colour);
        if (x0 == x1 && y0 == y1)
            return;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void PngImage::fill(int x0, int y0, int x1, int y1, Rgb colour) {
    // Corners may come in either order and both belong to the area: (2,2) to (4,3) is 3 * 2 = 6
    // pixels.
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            set(x, y, colour);
    }
}

std::vector<std::uint8_t> PngImage::encode() const {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width_));
    putBigEndian(header, static_cast<std::uint32_t>(height_));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    putChunk(out, "IHDR", header);
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height_) * (1 + 3 * static_cast<std::size_t>(width_)));
    for (int y = 0; y < height_; ++y) {
        raw.push_back(0);  // filter type None
        for (int x = 0; x < width_; ++x) {
            const Rgb pixel = at(x, y);
            raw.insert(raw.end(), {pixel.r, pixel.g, pixel.b});
        }
    }
    putChunk(out, "IDAT", zlibStored(raw));
    putChunk(out, "IEND", {});
    return out;
}

void PngImage::save(const std::filesystem::path& path) const {
    const auto bytes = encode();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them and
    // the flush.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace eval
