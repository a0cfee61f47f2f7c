#include "shell/ChromeText.h"

#include "almanac/ReadingPanel.h"
#include "platform/Utf16.h"

#include <array>

namespace shell {

namespace {

// Chinese is Taiwan usage. The register is "黑店記錄冊" everywhere, as its list's title has it.
constexpr std::array kEntries = std::to_array<ChromeEntry>({
    {"appTitle", u"生肖運勢 · 黑店記錄冊", u"Zodiac 2021 · Shop Register"},
    {"switchLanguage", u"Switch to English", u"切換為中文"},
    {"zodiacReading", u"2021 生肖運勢", u"2021 Zodiac Reading"},
    {"birthYear", u"出生年份", u"Birth year"},
    {"chooseBirthYear", u"選擇出生年份", u"Choose your birth year"},
    {"lunarNewYearHint", u"一月或二月農曆新年前出生，屬上一年的生肖。", u"Born in January or February before the Lunar New Year? Your sign is the previous year's."},
    {"rateApp", u"為我們評分", u"Rate the app"},
    {"feedback", u"意見回饋", u"Feedback"},
    {"privacy", u"隱私權政策", u"Privacy"},
    {"terms", u"使用條款", u"Terms of use"},
    {"findShop", u"搜尋黑店", u"Find a shop"},
    {"reportShop", u"報告黑店", u"Report a shop"},
    {"back", u"‹ 返回", u"‹ Back"},
    {"backName", u"返回", u"Back"},
    {"chooseSign", u"選擇生肖", u"Choose a sign"},
    {"contact", u"聯絡", u"Contact"},
    {"contactName", u"聯絡我們", u"Contact us"},
    {"searchHint", u"店名或編號", u"Name or ID"},
    {"search", u"搜尋", u"Search"},
    {"newest", u"最新", u"Newest"},
    {"category", u"類別", u"Category"},
    {"allCategories", u"全部類別", u"All categories"},
    {"categoryFood", u"餐飲", u"Food"},
    {"categoryRetail", u"零售", u"Retail"},
    {"categoryServices", u"服務", u"Services"},
    {"categoryOnline", u"網路商店", u"Online"},
    {"categoryOther", u"其他", u"Other"},
    {"noMatches", u"找不到相關記錄", u"No matching entries"},
    {"entries", u"黑店記錄", u"Entries"},
    {"loading", u"載入中", u"Loading"},
    {"nextPage", u"載入更多記錄", u"Load more entries"},
    {"shopNameRule", u"店名（2 至 20 字）", u"Shop name (2 to 20 characters)"},
    {"shopIdRule", u"統一編號、網址或電話（2 至 70 字）", u"Tax ID, web address or phone (2 to 70 characters)"},
    {"eventRule", u"發生了什麼事（20 至 200 字）", u"What happened (20 to 200 characters)"},
    {"year", u"年份", u"Year"},
    {"notAcceptable", u"不符合要求", u"Not acceptable"},
    {"confirmQuestion", u"確定把這間店加入黑店記錄冊？", u"Add this shop to the register?"},
    {"cancel", u"取消", u"Cancel"},
    {"confirm", u"確定", u"Confirm"},
    {"adBadge", u"廣告", u"Ad"},
    {"adNamePrefix", u"廣告：", u"Advertisement: "},
    {"advertisement", u"廣告", u"Advertisement"},
    {"learnMore", u"了解更多", u"Learn more"},
    {"closeAd", u"關閉廣告", u"Close advertisement"},
    {"adReminder", u"廣告即將播放", u"An ad will play shortly"},
    // The record list's failures and its end, the entry read whole, the report form's rules.
    {"listUnreachable", u"無法載入記錄", u"The entries could not be loaded"},
    {"listUnreachableHint", u"請檢查網路連線，然後重試。", u"Check your connection, then try again."},
    {"listBusy", u"記錄冊暫時沒有回應", u"The register did not answer in time"},
    {"listBusyHint", u"請稍候片刻，然後重試。", u"Wait a moment, then try again."},
    {"retry", u"重試", u"Try again"},
    {"endOfList", u"已是最後一筆記錄", u"That is the last entry"},
    // The panels' running text: the first line is the panel's title, paragraphs are
    // separated by a blank line.
    {"privacyText",
      u"隱私權政策\n"
      u"生效日期：2021年1月1日\n"
      u"\n"
      u"Parvellan 不需要註冊帳號，也不會要求你提供姓名、電話或電子郵件等個人資料。應用程式本身不會追蹤你的使用行為，也不會蒐集你的位置或通訊錄。\n"
      u"\n"
      u"儲存在裝置上的資料：應用程式只會在你的裝置上記下你最後查看的生肖，以便下次開啟時直接顯示。這項資料不會傳送到任何地方，移除應用程式時會一併清除。\n"
      u"\n"
      u"黑店記錄冊：當你提交一筆檢舉，應用程式會經 HTTPS 加密連線，把店家名稱、店家的識別資料（例如統一編號、網址或電話號碼）、事件描述及年份，連同應用程式的存取碼，傳送到記錄冊服務。為防止濫用及限制提交次數，服務會記錄提交者的網路位址及提交時間。\n"
      u"\n"
      u"公開的內容：你提交的內容都會公開。任何人搜尋記錄冊時，服務都會把店家名稱、完整的識別資料、完整的事件描述、年份、提交日期，以及提交者網路位址的前段（例如 203.0.*.*）傳送到他的應用程式。清單只在識別資料長度為 8、10 或 18 個字元時遮蔽其後段，其他長度的識別資料會完整顯示。請勿在檢舉中寫入你不願公開的內容。營運者可隱藏或移除任何記錄。搜尋記錄冊時，你輸入的搜尋字詞也會經同一連線傳送到服務。\n"
      u"\n"
      u"廣告：應用程式會在閱讀運勢時顯示橫幅廣告，並在啟動後顯示一次全螢幕廣告。廣告由第三方廣告業者提供，該業者可能依其本身的隱私權政策處理裝置識別碼等資料，你可在裝置的設定中限制廣告追蹤。\n"
      u"\n"
      u"聯絡我們：如對本政策有任何疑問，或希望我們處理某筆記錄，請使用應用程式內的電子郵件連結與我們聯絡。本政策如有修改，將隨應用程式更新公布。",
      u"Privacy Policy\n"
      u"Effective date: 1 January 2021\n"
      u"\n"
      u"Parvellan has no accounts and never asks for your name, phone number or email address. The app itself does not track how you use it, and it does not collect your location or contacts.\n"
      u"\n"
      u"Stored on your device: the app remembers only the last zodiac sign you viewed, so that it can show it again next time. This value stays on your device and is removed when you uninstall the app.\n"
      u"\n"
      u"Shop register: when you submit a report, the app sends the shop's name, the shop's identifier (for example its tax ID number, web address or phone number), your description and the year to the register service over an encrypted HTTPS connection, together with the app's access code. To prevent abuse and to enforce submission limits, the service records the network address the report came from and the time it was made.\n"
      u"\n"
      u"What is published: everything you submit is public. Whenever anyone searches the register, the service sends their app the shop's name, the full identifier, the whole description, the year, the date of the report and the first part of the network address it came from (for example 203.0.*.*). The list hides the end of an identifier only when it is 8, 10 or 18 characters long; identifiers of any other length are shown in full. Do not put anything in a report that you would not want published. The operator may hide or remove any entry. When you search the register, your search words are sent to the service in the same way.\n"
      u"\n"
      u"Advertising: a banner ad is shown while you read a fortune, and one full-screen ad is shown shortly after launch. The ads are supplied by a third-party advertising provider, which may process device identifiers and similar data under its own privacy policy. You can limit ad tracking in your device settings.\n"
      u"\n"
      u"Contact: if you have questions about this policy or want an entry looked at, please use the feedback mail link in the app. Changes to this policy will be published with app updates."},
    {"termsText",
      u"使用條款\n"
      u"生效日期：2021年1月1日\n"
      u"\n"
      u"歡迎使用 Parvellan。下載或使用本應用程式，即表示你同意以下條款；如不同意，請停止使用。\n"
      u"\n"
      u"生肖運勢：2021年（辛丑牛年）的運勢內容僅供娛樂參考，並非醫療、財務、法律或任何專業意見。任何重要決定，請自行判斷或諮詢合適的專業人士。\n"
      u"\n"
      u"黑店記錄冊：記錄內容由使用者提交，不代表營運者的立場，營運者也不保證其正確或完整。提交檢舉時，你必須據實陳述親身經歷的事實；不得公開他人的個人資料，不得提出誹謗、不實或惡意的指控，也不得提交任何違法、辱罵或侵害他人權利的內容。你須為自己提交的內容負責。\n"
      u"\n"
      u"管理：營運者得不經事先通知隱藏或移除任何記錄，並可限制濫用服務者的提交。如你認為某筆記錄不實或侵害你的權利，請透過應用程式內的電子郵件連結通知我們。\n"
      u"\n"
      u"廣告及服務：應用程式會顯示由第三方廣告業者提供的廣告，營運者不對廣告內容負責。服務依現狀提供，可能因維護或其他原因暫停或變更。在法律允許的範圍內，營運者不對因使用本應用程式而產生的任何損失負責。\n"
      u"\n"
      u"條款如有修改，將隨應用程式更新公布；更新後繼續使用，即表示你接受修改後的條款。",
      u"Terms of Use\n"
      u"Effective date: 1 January 2021\n"
      u"\n"
      u"Welcome to Parvellan. By downloading or using the app you agree to these terms. If you do not agree, please stop using it.\n"
      u"\n"
      u"Almanac: the 2021 (Year of the Ox) readings are for entertainment only. They are not medical, financial, legal or any other professional advice. Please rely on your own judgement, or on a qualified professional, for important decisions.\n"
      u"\n"
      u"Shop register: entries are submitted by users. They do not represent the views of the operator, who does not guarantee that they are accurate or complete. When you report a shop, you must state truthfully what you experienced. Do not post personal data of private persons, do not make defamatory, false or malicious claims, and do not submit anything unlawful, abusive or infringing on the rights of others. You are responsible for what you submit.\n"
      u"\n"
      u"Moderation: the operator may hide or remove any entry without prior notice and may limit submissions from anyone who misuses the service. If you believe an entry is untrue or infringes your rights, please tell us through the feedback mail link in the app.\n"
      u"\n"
      u"Ads and availability: the app shows ads supplied by a third-party advertising provider; the operator is not responsible for their content. The service is provided as is and may be paused or changed for maintenance or other reasons. To the extent permitted by law, the operator is not liable for any loss arising from the use of the app.\n"
      u"\n"
      u"These terms may be updated with new versions of the app. Continuing to use the app after an update means you accept the revised terms."},
});

} // namespace

std::span<const ChromeEntry> chromeEntries()
{
    return kEntries;
}

ChromeText::ChromeText(QObject *parent)
    : QObject(parent)
{
    for (const ChromeEntry &entry : kEntries) {
        m_zh.insert(QLatin1String(entry.key), platform::toQString(entry.zh));
        m_en.insert(QLatin1String(entry.key), platform::toQString(entry.en));
    }
}

void ChromeText::setLanguageCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    const bool wasChinese = chinese();
    m_caption = caption;
    if (chinese() != wasChinese)
        emit languageChanged();
}

bool ChromeText::chinese() const
{
    return almanac::showsChinese(m_caption);
}

QString ChromeText::launchCaption(const QString &localeName) const
{
    return platform::toQString(localeName.startsWith(QLatin1String("zh")) ? almanac::kCaptionWhileChinese
                                                                         : almanac::kCaptionWhileEnglish);
}

} // namespace shell
