// Parses a liked-forum page with the three listing patterns, as the listing
// and the my-forums window do, on a page of 20 forums and on one 100 times
// larger. The cost must grow linearly: the large page may take at most 110
// times as long as the small one.
//
// Prints the time per page for both and the ratio; exits with 1 when the
// ratio is above 110.

#include "text/encoding.h"
#include "text/regex_matcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using dovrane::RegexMatcher;

const std::string namePattern = "f?kw=(.*?)\"";
const std::string levelPattern = "like_badge_lv\">(.*?)<";
const std::string experiencePattern = "lv_nav_intro\">(\\d*)</a></td><td>";

std::string percentEscape(const std::string& gbk)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : gbk) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::string forumRow(const std::string& name, int experience, int level)
{
    const std::string kw = percentEscape(name);
    const std::string levelLink = "/f/like/level?kw=" + kw + "&lv_t=lv_nav_intro";
    std::string row;
    row += "<tr><td><a href=\"/f?kw=" + kw + "\" title=\"" + name + "\">" + name + "</a></td>";
    row += "<td><a class=\"cur_exp\" target=\"_blank\" href=\"" + levelLink + "\">"
        + std::to_string(experience) + "</a></td><td>";
    row += "<a class=\"like_badge\" target=\"_blank\" href=\"" + levelLink + "\" title=\"本吧头衔"
        + std::to_string(level) + "级，经验值" + std::to_string(experience) + "\">"
        + "<div class=\"like_badge_title\">初级粉丝</div><div class=\"like_badge_lv\">"
        + std::to_string(level) + "</div></a></td>";
    row += "<td><span id=\"" + std::to_string(experience * 7)
        + "\" class=\"cancel_focus\">"
          "取消喜欢</span></td></tr>\n";
    return row;
}

std::string likedForumPage()
{
    const std::vector<std::string> names = {
        "李毅", "魔兽世界", "英雄联盟", "计算机", "显卡", "篮球", "足球", "电影", "音乐", "小说",
        "动漫", "程序员",   "手机",     "数码",   "旅游", "美食", "摄影", "历史", "天文", "linux"};
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>我喜欢的吧_百度贴吧</title>"
        "<link rel=\"stylesheet\" href=\"/tb/static-common/style/tb_common.css\"></head>\n"
        "<body><div id=\"head\"><a href=\"/\">贴吧首页</a> | <a href=\"/i\">我的i贴吧</a></div>\n"
        "<div class=\"forum_main\"><div class=\"forum_table\"><table>\n"
        "<tr><th>吧名</th><th>经验值</th><th>头衔</th><th>操作</th></tr>\n";
    for (size_t i = 0; i < names.size(); ++i)
        page += forumRow(names[i], 100 + static_cast<int>(i) * 137, 1 + static_cast<int>(i) % 12);
    page += "</table></div><div class=\"pagination\"><a href=\"/f/like/mylike?&pn=2\">下一页</a>"
            "</div></div>\n<div id=\"footer\">&copy;2013 Baidu 贴吧协议</div></body></html>\n";
    return page;
}

// One page read as the program reads it: all three patterns, every group 1
// with its position, the names unescaped and the level links dropped.
size_t parsePage(const std::string& page)
{
    size_t work = 0;
    int position = 0;
    RegexMatcher names;
    names.execute(namePattern, page);
    for (int i = 1; i <= names.matchCount(); ++i) {
        const std::string name = dovrane::urlDecodeGbk(names.subMatch(i, 1, &position, true));
        if (name.find("&lv_t=lv_nav_intro") == std::string::npos)
            work += name.size();
        work += static_cast<size_t>(position);
    }
    RegexMatcher levels;
    levels.execute(levelPattern, page);
    for (int i = 1; i <= levels.matchCount(); ++i)
        work += levels.subMatch(i, 1, &position, true).size() + static_cast<size_t>(position);
    RegexMatcher experience;
    experience.execute(experiencePattern, page);
    for (int i = 1; i <= experience.matchCount(); ++i)
        work += experience.subMatch(i, 1, &position, true).size() + static_cast<size_t>(position);
    return work;
}

struct Counts {
    int names = 0;
    int levels = 0;
    int experience = 0;
};

Counts countMatches(const std::string& page)
{
    RegexMatcher matcher;
    Counts counts;
    matcher.execute(namePattern, page);
    counts.names = matcher.matchCount();
    matcher.execute(levelPattern, page);
    counts.levels = matcher.matchCount();
    matcher.execute(experiencePattern, page);
    counts.experience = matcher.matchCount();
    return counts;
}

// Times parses in batches of about the same duration for both pages and
// keeps the best batch: the figure least disturbed by other work on the machine.
struct Timing {
    const std::string* page;
    int batch = 1;
    double best = 1e9; // seconds per parse
};

void measure(Timing& timing, double seconds, size_t& sink)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        const auto start = Clock::now();
        for (int i = 0; i < timing.batch; ++i)
            sink += parsePage(*timing.page);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        timing.best = std::min(timing.best, elapsed.count() / timing.batch);
    } while (Clock::now() < until);
}

} // namespace

int main()
{
    const std::string small = likedForumPage();
    std::string large;
    large.reserve(small.size() * 100);
    for (int i = 0; i < 100; ++i)
        large += small;

    const Counts smallCounts = countMatches(small);
    const Counts largeCounts = countMatches(large);
    std::printf("small page: %zu bytes, matches: names %d, levels %d, experience %d\n", small.size(),
                smallCounts.names, smallCounts.levels, smallCounts.experience);
    std::printf("large page: %zu bytes, matches: names %d, levels %d, experience %d\n", large.size(),
                largeCounts.names, largeCounts.levels, largeCounts.experience);
    if (smallCounts.names != 60 || smallCounts.levels != 20 || smallCounts.experience != 20
        || largeCounts.names != 6000 || largeCounts.levels != 2000 || largeCounts.experience != 2000) {
        std::printf("unexpected match counts\n");
        return 2;
    }

    // A batch is one parse of the large page, or as many parses of the small
    // one as take as long. Rounds alternate so both see the same load.
    size_t sink = 0;
    Timing smallTiming{&small};
    Timing largeTiming{&large};
    measure(smallTiming, 0.1, sink);
    measure(largeTiming, 0.1, sink);
    smallTiming.batch = std::max(1, static_cast<int>(largeTiming.best / smallTiming.best));
    for (int round = 0; round < 8; ++round) {
        measure(smallTiming, 0.25, sink);
        measure(largeTiming, 0.25, sink);
    }
    const double smallSeconds = smallTiming.best;
    const double largeSeconds = largeTiming.best;
    const double ratio = largeSeconds / smallSeconds;
    std::printf("small page: %.1f us per page\n", smallSeconds * 1e6);
    std::printf("large page: %.1f us per page\n", largeSeconds * 1e6);
    std::printf("ratio large/small: %.1f (limit 110)\n", ratio);
    volatile size_t keep = sink; // the parses must not be optimised away
    (void)keep;
    return ratio <= 110.0 ? 0 : 1;
}
