#include "support/qr_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace dovrane::test {
namespace {

// The glyphs and the modules they show: (top dark, bottom dark).
struct Glyph {
    std::string_view text;
    bool top;
    bool bottom;
};
constexpr std::array<Glyph, 4> glyphs{{{" ", false, false}, {"\xE2\x96\x80", true, false},
                                       {"\xE2\x96\x84", false, true}, {"\xE2\x96\x88", true, true}}};

std::string withoutColours(const std::string& line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            i = line.find('m', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        out += line[i];
    }
    return out;
}

// The (top, bottom) pairs of a line of half blocks, or nothing for any other line.
std::optional<std::vector<std::pair<bool, bool>>> halfBlockLine(const std::string& line)
{
    std::vector<std::pair<bool, bool>> cells;
    std::string_view rest = line;
    while (!rest.empty()) {
        bool matched = false;
        for (const Glyph& glyph : glyphs) {
            if (rest.starts_with(glyph.text)) {
                cells.emplace_back(glyph.top, glyph.bottom);
                rest.remove_prefix(glyph.text.size());
                matched = true;
                break;
            }
        }
        if (!matched)
            return std::nullopt;
    }
    if (cells.empty())
        return std::nullopt;
    return cells;
}

} // namespace

std::optional<QrModules> modulesFromHalfBlocks(const std::string& text)
{
    std::vector<std::vector<std::pair<bool, bool>>> lines;
    std::istringstream in(text);
    std::string line;
    bool inCode = false;
    while (std::getline(in, line)) {
        const auto cells = halfBlockLine(withoutColours(line));
        if (!cells) {
            if (inCode)
                break; // the code's lines come together
            continue;
        }
        inCode = true;
        lines.push_back(*cells);
    }
    if (lines.empty())
        return std::nullopt;
    QrModules modules;
    modules.width = static_cast<int>(lines.front().size());
    modules.height = static_cast<int>(lines.size()) * 2;
    for (int half = 0; half < modules.height; ++half) {
        const auto& cells = lines[static_cast<std::size_t>(half / 2)];
        for (int x = 0; x < modules.width; ++x) {
            const bool dark = x < static_cast<int>(cells.size())
                && (half % 2 == 0 ? cells[static_cast<std::size_t>(x)].first : cells[static_cast<std::size_t>(x)].second);
            modules.dark.push_back(dark);
        }
    }
    int left = modules.width, right = modules.width, top = modules.height, bottom = modules.height;
    bool any = false;
    for (int y = 0; y < modules.height; ++y)
        for (int x = 0; x < modules.width; ++x)
            if (modules.dark[static_cast<std::size_t>(y * modules.width + x)]) {
                any = true;
                left = std::min(left, x);
                right = std::min(right, modules.width - 1 - x);
                top = std::min(top, y);
                bottom = std::min(bottom, modules.height - 1 - y);
            }
    if (!any)
        return std::nullopt;
    modules.quietZone = std::min(std::min(left, right), std::min(top, bottom));
    return modules;
}

std::string zbarDecode(const std::filesystem::path& picture)
{
    const std::string command = "zbarimg --raw -q '" + picture.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string decodeWithZbar(const QrModules& modules, const std::filesystem::path& picture)
{
    constexpr int scale = 8;
    std::ofstream file(picture, std::ios::binary);
    file << "P5\n" << modules.width * scale << ' ' << modules.height * scale << "\n255\n";
    for (int y = 0; y < modules.height * scale; ++y)
        for (int x = 0; x < modules.width * scale; ++x)
            file.put(modules.dark[static_cast<std::size_t>((y / scale) * modules.width + x / scale)] ? '\0'
                                                                                                   : '\xff');
    file.close();
    return zbarDecode(picture);
}

} // namespace dovrane::test
