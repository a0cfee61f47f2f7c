#include "almanac/ZodiacTable.h"

// Temporary table: titles and stars only.
namespace almanac {
namespace {
constexpr std::array<SignRow, 12> kSigns{{
    {0, u"RAT", "onRatBtnClicked", u"鼠", u"Rat", u"「陌越」、「歲合」、「玉堂」  ", u"「病符」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Rat paragraph 1", u"Rat paragraph 2", u"Rat paragraph 3", u"Rat paragraph 4"}, 4},
    {1, u"COW", "onCowBtnClicked", u"牛", u"OX", u"「華蓋」", u"「的煞」、「劍鋒」、「伏屍」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"OX paragraph 1", u"OX paragraph 2", u"OX paragraph 3", u""}, 3},
    {2, u"TIGER", "onTigerBtnClicked", u"虎", u"Tiger", u"「紅鸞」、「太陽」", u"「劫煞」、「天空」、「晦氣」、「孤辰」 ", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Tiger paragraph 1", u"Tiger paragraph 2", u"Tiger paragraph 3", u"Tiger paragraph 4"}, 4},
    {3, u"RABBIT", "onRabbitBtnClicked", u"兔", u"Rabbit", u"/", u"「囚獄」、「喪門」、「災煞」、「披頭」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Rabbit paragraph 1", u"Rabbit paragraph 2", u"", u""}, 2},
    {4, u"DRAGON", "onDragonBtnClicked", u"龍", u"Dragon", u"「太陰」", u"「貫索」、「卒暴」、「天煞」、「勾神」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Dragon paragraph 1", u"Dragon paragraph 2", u"Dragon paragraph 3", u""}, 3},
    {5, u"SNAKE", "onSnakeBtnClicked", u"蛇", u"Snake", u"「三台」、「天解」、「金輿」", u"「官符」、「五鬼」、「天哭」、「地煞」、「年符」 、「指背」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Snake paragraph 1", u"Snake paragraph 2", u"Snake paragraph 3", u""}, 3},
    {6, u"HORSE", "onHorseBtnClicked", u"馬", u"Horse", u"「咸池」、「月德」", u"「小耗」、「死符」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Horse paragraph 1", u"Horse paragraph 2", u"", u""}, 2},
    {7, u"SHEEP", "onSheepBtnClicked", u"羊", u"Sheep", u"「地解」", u"「大耗」、「月煞」、「豹尾」、「闌干」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Sheep paragraph 1", u"Sheep paragraph 2", u"", u""}, 2},
    {8, u"MONKEY", "onMonkeyBtnClicked", u"猴", u"Monkey", u"「天喜」、「龍德」 、「紫微」、「貴人」", u"「亡神」、「天官符」 、「紅艷」、「天厄」、「暴敗」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Monkey paragraph 1", u"Monkey paragraph 2", u"Monkey paragraph 3", u""}, 3},
    {9, u"HEN", "onHenBtnClicked", u"雞", u"ROOSTER", u"「八座」、「將星」、「天解」、「解神」、「金匱」", u"「血刃」、「浮沉」、「大煞」 ", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"ROOSTER paragraph 1", u"ROOSTER paragraph 2", u"", u""}, 2},
    {10, u"DOG", "onDogBtnClicked", u"狗", u"Dog", u"「天德」、「福星」、「扳鞍」", u"「寡宿」、「卷舌」、「紋煞」、「三刑」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Dog paragraph 1", u"Dog paragraph 2", u"", u""}, 2},
    {11, u"PIG", "onPigBtnClicked", u"豬", u"Pig", u"「驛馬」", u"「吊客」、「天狗」", {u"g", u"w", u"m", u"l", u"h", u"s"}, {u"Pig paragraph 1", u"Pig paragraph 2", u"Pig paragraph 3", u"Pig paragraph 4"}, 4},
}};
} // namespace

std::span<const SignRow, 12> signs() { return kSigns; }
const SignRow *signByKey(std::u16string_view key) { for (const auto &r : kSigns) if (r.key == key) return &r; return nullptr; }
const SignRow *signByHandler(std::string_view handler) { for (const auto &r : kSigns) if (handler == r.handler) return &r; return nullptr; }
const SignRow &signAt(int cyclePosition) { return kSigns[std::size_t(cyclePosition)]; }
} // namespace almanac
