/*
 * Fills the reading panel from one table row. The Chinese path writes headings, stars and
 * sections; the English path blanks the headings and uses the content labels for plain paragraphs.
 */
#include "almanac/ReadingPanel.h"

#include "platform/Elements.h"
#include "platform/Utf16.h"

#include <QQuickItem>

namespace almanac {

using platform::toQString;

// Any caption other than the exact text "ENG" counts as English.
bool showsChinese(const QString &languageCaption) { return languageCaption == toQString(kCaptionWhileChinese); }

void renderReading(const ReadingLabels &labels, const SignRow &row, bool chinese)
{
    if (chinese) {
        for (std::size_t i = 0; i < kHeadings.size(); ++i)
            platform::setText(labels.titles[i], toQString(kHeadings[i].text));
        platform::setText(labels.TitleLBL, toQString(row.zhTitle));
        platform::setText(labels.contents[0], toQString(row.goodStars));
        platform::setText(labels.contents[1], toQString(row.badStars));
        // The first two labels hold the stars, so zh[0] goes to contents[2] and zh[5] to
        // contents[7], the last.
        for (std::size_t i = 0; i < kChineseSections; ++i)
            platform::setText(labels.contents[2 + i], toQString(row.zh[i]));
        return;
    }
    platform::setText(labels.TitleLBL, toQString(row.enTitle));
    for (QQuickItem *title : labels.titles)
        platform::setText(title, QString());
    // English paragraphs fill the first content labels; the rest are cleared.
    for (std::size_t i = 0; i < labels.contents.size(); ++i)
        platform::setText(labels.contents[i], i < row.enCount ? toQString(row.en[i]) : QString());
}

} // namespace almanac
