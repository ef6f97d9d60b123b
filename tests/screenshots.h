#pragma once

// Screenshots of the test X server: a window's area grabbed to PNG, and the
// check that a grab shows more than a blank or a few flat colours.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace orvane::testing {

// Distinct colours of a binary PPM (P6, maxval 255), or -1 when unreadable.
inline int distinct_colours(std::filesystem::path const& ppm)
{
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (magic != "P6" || width <= 0 || height <= 0 || maxval != 255)
        return -1;
    in.get();
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size())))
        return -1;
    std::set<unsigned> colours;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        colours.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
    return static_cast<int>(colours.size());
}

// Grabs the screen area `crop` ("WxH+X+Y") into `png`; answers the number of
// distinct colours it holds, or -1 when the grab failed. Needs ImageMagick's
// `import`.
inline int grab_screen_area(std::string const& crop, std::filesystem::path const& png)
{
    auto const ppm = std::filesystem::path(png).replace_extension(".ppm");
    auto const grab = "import -window root -depth 8 -crop " + crop + " ";
    if (std::system((grab + "'ppm:" + ppm.string() + "'").c_str()) != 0
        || std::system((grab + "'png:" + png.string() + "'").c_str()) != 0)
        return -1;
    int const colours = distinct_colours(ppm);
    std::filesystem::remove(ppm);
    return colours;
}

}
