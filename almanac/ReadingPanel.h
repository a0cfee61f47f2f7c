#pragma once
// Renders one sign's reading into the reading panel's labels, in either language.

#include "almanac/ZodiacTable.h"

#include <QString>

#include <array>

class QQuickItem;

namespace almanac {

// The panel's sections in layout order: a heading label and a content label each.
struct Heading
{
    const char *titleLabel;
    std::u16string_view text; // shown in the Chinese reading only
    const char *contentLabel;
};

inline constexpr std::array<Heading, 8> kHeadings{{
    {"GoodStarTitleLBL", u"吉星:", "GoodStarContentLBL"},
    {"BadStarTitleLBL", u"煞星:", "BadStarContentLBL"},
    {"GeneralTitleLBL", u"整體運勢:", "GeneralContentLBL"},
    {"WorkTitleLBL", u"工作運勢:", "WorkContentLBL"},
    {"WealthTitleLBL", u"財運:", "WealthContentLBL"},
    {"LoveTitleLBL", u"愛情運勢:", "LoveContentLBL"},
    {"HealthTitleLBL", u"健康:", "HealthContentLBL"},
    {"SpecialTitleLBL", u"特別注意:", "SpecialContentLBL"},
}};

// The language button's caption names the language it switches to, and is the only record
// of the language shown: "ENG" means Chinese is on screen.
inline constexpr std::u16string_view kCaptionWhileChinese = u"ENG";
inline constexpr std::u16string_view kCaptionWhileEnglish = u"ZH";

bool showsChinese(const QString &languageCaption);

struct ReadingLabels
{
    QQuickItem *TitleLBL = nullptr;
    std::array<QQuickItem *, kHeadings.size()> titles{};
    std::array<QQuickItem *, kHeadings.size()> contents{};
};

// Writes every label, so nothing of an earlier sign or language survives.
void renderReading(const ReadingLabels &labels, const SignRow &row, bool chinese);

} // namespace almanac
