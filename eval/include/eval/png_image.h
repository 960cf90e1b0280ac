// A small RGB canvas with lines and rectangles, written as PNG without any library: the
// sweep's plot needs nothing more, and eval/ stays free of Qt and image libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace eval {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

class PngImage {
  public:
    PngImage(int width, int height, Rgb background = {255, 255, 255});

    int width() const { return width_; }
    int height() const { return height_; }
    /// Points outside the canvas are left out.
    void set(int x, int y, Rgb colour);
    Rgb at(int x, int y) const;
    void line(int x0, int y0, int x1, int y1, Rgb colour);
    void fill(int x0, int y0, int x1, int y1, Rgb colour);

    /// The PNG file's bytes: 8-bit RGB, deflate in stored blocks (no compression).
    std::vector<std::uint8_t> encode() const;
    /// Writes encode() to `path`; throws std::runtime_error when it cannot.
    void save(const std::filesystem::path& path) const;

  private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

}  // namespace eval
