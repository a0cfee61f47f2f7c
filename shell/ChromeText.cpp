/*
 * Holds the application's own wording, Chinese and English side by side under one key, and tracks
 * which of the two is shown. The constructor turns the constant table into two maps, one per
 * language, writes the configured mail address into the texts that ask for it, and hands each map
 * to a ChromeStrings object. The language is not stored as such: it follows from the caption last
 * given to setLanguageCaption(), which signals only when the answer of chinese() flips.
 * launchCaption() derives a first caption from a locale name but does not store it; it takes
 * effect only through setLanguageCaption().
 */
#include "shell/ChromeText.h"

#include "almanac/ReadingPanel.h"
#include "platform/AppConfig.h"
#include "platform/Utf16.h"

#include <array>

namespace shell {

namespace {

// The one placeholder that is filled in here; both languages of privacyText and termsText carry
// it. The rows must spell it to the letter, since a mark written otherwise is not found and would
// reach the reader as it stands. The other placeholders, such as {year} in lunarNewYear or %1 in
// lengthProblem, pass through the constructor unchanged.
constexpr auto kFeedbackMailMark = "{feedbackMail}";

// Chinese is Taiwan usage. The register is "黑店記錄冊" everywhere, as its list's title has it.
// clang-format off
constexpr std::array kEntries = std::to_array<ChromeEntry>({
    {"appTitle", u"生肖運勢 · 黑店記錄冊", u"Zodiac 2021 · Shop Register"},
    // Spoken in the language shown, with the other language named in its own words, so that
    // a listener who reads only that one still finds the button.
    {"switchLanguage", u"切換為英文（English）", u"Switch to Chinese (中文)"},
    {"zodiacReading", u"2021 生肖運勢", u"2021 Zodiac Reading"},
    {"birthYear", u"出生年份", u"Birth year"},
    {"chooseBirthYear", u"選擇出生年份", u"Choose your birth year"},
    // {year}, {month} and {day} in figures; {monthName} the month's English name.
    {"lunarNewYear", u"{year} 年農曆新年：{month} 月 {day} 日", u"Lunar New Year {year}: {day} {monthName}"},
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
    // The list's two filter controls only start the list over: the service is asked for no
    // category and always answers newest first, so they offer nothing else.
    {"newest", u"全部重新載入", u"Reload all"},
    {"category", u"類別", u"Category"},
    {"allCategories", u"全部", u"All"},
    {"noMatches", u"找不到相關記錄", u"No matching entries"},
    {"emptyRegister", u"記錄冊裡還沒有任何記錄。遇過黑店？按下方的「報告黑店」，成為第一位報告的人。",
      u"The register has no entries yet. Met a bad shop? Press “Report a shop” below and be the first to report one."},
    {"entries", u"黑店記錄", u"Entries"},
    {"loading", u"載入中", u"Loading"},
    {"nextPage", u"載入更多記錄", u"Load more entries"},
    {"shopNameRule", u"店名（2 至 20 字）", u"Shop name (2 to 20 characters)"},
    {"shopIdRule", u"統一編號、網址或店家的營業電話（2 至 70 字，符號會自動移除）",
      u"Tax ID, web address or the shop's business phone (2 to 70 characters; symbols are removed)"},
    {"eventRule", u"發生了什麼事（20 至 200 字）", u"What happened (20 to 200 characters)"},
    {"year", u"發生年份", u"Year it happened"},
    {"notAcceptable", u"字數不在範圍內", u"Too short or too long"},
    {"confirmQuestion", u"確定把這間店加入黑店記錄冊？", u"Add this shop to the register?"},
    {"cancel", u"取消", u"Cancel"},
    {"confirm", u"確定", u"Confirm"},
    {"adBadge", u"廣告", u"Ad"},
    {"adNamePrefix", u"廣告：", u"Advertisement: "},
    {"advertisement", u"廣告", u"Advertisement"},
    {"learnMore", u"了解更多", u"Learn more"},
    {"closeAd", u"關閉廣告", u"Close advertisement"},
    {"adReminder", u"即將顯示廣告", u"An ad will appear shortly"},
    // The report form's hint beside its status: what to do next, one per outcome. The
    // service's limits are its own settings, so no figure of theirs is written here.
    {"hintUnreachable",
      u"無法連上記錄冊，或記錄冊沒有正常回應。請檢查網路連線後再試一次。逾時的報告可能已經存進記錄冊，所以重試時若顯示「Already Existed.」，就表示已經加入了。",
      u"The register could not be reached or did not answer properly. Check your connection and try again. A report that timed out may already be stored, so if a retry says “Already Existed.”, it was added."},
    {"hintStoreFailure", u"記錄冊暫時無法儲存，這筆報告沒有加入。請稍後再試一次。",
      u"The register could not store the report just now, so nothing was added. Please try again later."},
    {"hintDuplicate", u"記錄冊裡已經有店名、識別資料及描述都相同的記錄，不必再送一次。搜尋店名就能看到它。",
      u"The register already holds an entry with the same name, identifier and description, so there is no need to send it again. Search for the shop's name to see it."},
    {"hintWrongCode", u"記錄冊不接受這個版本應用程式的存取碼，報告沒有加入。請更新應用程式；如果仍然不行，請透過「意見回饋」寫信告訴我們。",
      u"The register did not accept this version's access code, so the report was not added. Update the app; if that does not help, tell us through Feedback."},
    {"hintRefusedField", u"記錄冊不接受其中一個欄位的內容，報告沒有加入。請檢查各欄的字數，刪去特殊符號後再試一次；如果仍然不行，請透過「意見回饋」告訴我們。",
      u"The register refused what one of the fields holds, so the report was not added. Check each field's length, remove unusual symbols and try again; if it is still refused, tell us through Feedback."},
    {"hintTooFast", u"距離上一筆報告的時間太近，這筆沒有加入。請稍等一會兒再送出。",
      u"Too soon after the last report, so this one was not added. Wait a while, then send it again."},
    {"hintDailyLimit", u"今天從這個網路位址送出的報告已達上限，這筆沒有加入。請明天再試。",
      u"Reports from this network address have reached today's limit, so this one was not added. Please try again tomorrow."},
    {"hintAdded", u"這筆記錄已經公開，搜尋店名就能看到。報告送出後無法撤回。",
      u"The entry is public now; search for the shop's name to see it. A report cannot be withdrawn once sent."},
    {"hintUnknown", u"無法辨識記錄冊的回覆，不確定報告是否已加入。請先搜尋這間店，再決定是否重新送出。",
      u"The register's answer was not understood, so it is not certain whether the report was added. Search for the shop before sending it again."},
    // The record list's failures and its end, the entry read whole, the report form's rules.
    {"listUnreachable", u"無法載入記錄", u"The entries could not be loaded"},
    {"listUnreachableHint", u"請檢查網路連線，然後重試。", u"Check your connection, then try again."},
    {"listBusy", u"記錄冊暫時沒有回應", u"The register did not answer in time"},
    {"listBusyHint", u"請稍候片刻，然後重試。", u"Wait a moment, then try again."},
    {"retry", u"重試", u"Try again"},
    {"endOfList", u"已是最後一筆記錄", u"That is the last entry"},
    // %1 to %2 is the rule, %3 the length now, in characters as the rule counts them.
    {"lengthProblem", u"須為 %1 至 %2 字，目前 %3 字。", u"Needs %1 to %2 characters; it has %3."},
    {"sending", u"傳送中…", u"Sending…"},
    {"entryTitle", u"黑店記錄", u"Register entry"},
    {"entryIdentifier", u"識別資料", u"Identifier"},
    {"entryReported", u"報告日期", u"Reported on"},
    {"noneCell", u"無", u"None"},
    {"nothingOpened", u"這部裝置上沒有程式能開啟這個連結。地址如下，可自行複製：", u"Nothing on this device could open the link. Here is the address to copy:"},
    {"bornBeforeNewYear", u"在這天之前出生的人，屬上一年的生肖。", u"Born before that day? Your sign is the previous year's."},
    // The panels' running text: the first line is the panel's title, paragraphs are
    // separated by a blank line; {feedbackMail} stands for the configured feedback address.
    // Each statement is one this build keeps: the remembered sign (IndexScript), what the
    // service stores, publishes and logs, and the ads of the desktop backend, which draws the
    // configured house ads and sends nothing. A build with another ad backend says here
    // what that backend does.
    {"privacyText",
      u"隱私權政策\n"
      u"生效日期：2026年12月24日\n"
      u"\n"
      u"Parvellan 不需要註冊帳號，也不會要求你提供姓名、電話或電子郵件等個人資料。應用程式本身不會追蹤你的使用行為，也不會蒐集你的位置或通訊錄；它只會連線到黑店記錄冊的服務。\n"
      u"\n"
      u"儲存在裝置上的資料：應用程式只會記下你最後查看的生肖。只有在你按下語言按鈕時才會讀取這項資料，用另一種語言再顯示一次那個生肖的運勢。這項資料不會傳送到任何地方。在手機上，移除應用程式時會一併清除；在電腦上，它存放在使用者設定資料夾裡的 Parvellan.ini 檔案（例如 Linux 的 ~/.config/Parvellan/Parvellan.ini），移除應用程式後仍會留著，你可以自行刪除。\n"
      u"\n"
      u"黑店記錄冊：你送出報告時，應用程式會把店家名稱、店家的識別資料（統一編號、網址或營業電話）、事件描述及發生年份，連同應用程式的存取碼，經 HTTPS 加密連線傳送到記錄冊服務。服務會把你完整的網路位址及送出時間跟這筆記錄一起保存，直到這筆記錄被刪除為止；營運者看得到完整的網路位址。服務也用它來自動限制每個網路位址的報告次數（見使用條款）。\n"
      u"\n"
      u"公開的內容：你送出的內容都會公開。任何人向服務查詢時，都會收到每筆記錄的編號、店家名稱、完整的識別資料、完整的事件描述、發生年份、送出的日期及時間（精確到秒，UTC）、記錄的狀態，以及送出者網路位址的前段（例如 203.0.*.*；IPv6 位址則是前三組）。查詢所需的存取碼就在應用程式裡，每個人的都一樣，所以不只應用程式的使用者，任何取得存取碼的人都能讀取這些內容；存取碼也不會識別你的身分。應用程式的清單只在識別資料長度為 8、10 或 18 個字元時遮蔽其後段，但服務傳送的一律是完整的識別資料。請勿在報告中寫入你不願公開的內容。營運者可隱藏或刪除任何記錄。\n"
      u"\n"
      u"搜尋：你搜尋記錄冊時，輸入的搜尋字詞會經同一連線傳送到服務，用來找出相符的記錄。服務的日誌每個請求只記一行：時間、路徑、結果及耗時，不記搜尋字詞，也不記網路位址；只有在同時連線過多而拒絕某個連線時，才會記下那個連線的網路位址。\n"
      u"\n"
      u"廣告：閱讀運勢時，畫面下方會顯示橫幅廣告；啟動後不久會顯示一次全螢幕廣告。這個版本的廣告都是營運者為自己的應用程式所做的宣傳，內容寫在應用程式的設定裡，由應用程式自行顯示；顯示廣告時不會連線，也不會把任何資料傳送到任何地方。點選廣告時，會用你的瀏覽器開啟它的網頁。\n"
      u"\n"
      u"聯絡我們：如果你對本政策有疑問，或希望我們處理某筆記錄，請寫信到 {feedbackMail}（應用程式的「意見回饋」及「聯絡」按鈕也會開啟寄給這個地址的信）。寫信時，我們會收到你的電子郵件地址及信件內容。如何對記錄提出異議，請見使用條款。本政策如有修改，將隨應用程式更新公布。",
      u"Privacy Policy\n"
      u"Effective date: 24 December 2026\n"
      u"\n"
      u"Parvellan has no accounts and never asks for your name, phone number or email address. The app itself does not track how you use it and does not collect your location or contacts; the only service it connects to is the shop register.\n"
      u"\n"
      u"Stored on your device: the app remembers only the last zodiac sign you viewed. It reads this value only when you press the language button, to show that sign's reading again in the other language. The value is never sent anywhere. On a phone it is removed when you uninstall the app; on a computer it is kept in the file Parvellan.ini in your user settings folder (on Linux, ~/.config/Parvellan/Parvellan.ini), which stays there after the app is removed and which you may delete yourself.\n"
      u"\n"
      u"Shop register: when you submit a report, the app sends the shop's name, the shop's identifier (its tax ID, web address or business phone), your description and the year it happened to the register service over an encrypted HTTPS connection, together with the app's access code. The service stores your full network address and the time of the report with the entry until the entry is deleted; the operator can see the full address. The service also uses it for the automatic per-address limits on reports (see the Terms of Use).\n"
      u"\n"
      u"What is published: everything you submit is public. Anyone who asks the service receives, for each entry, its number, the shop's name, the full identifier, the whole description, the year, the date and time of the report to the second (UTC), the entry's status and the first part of the network address it came from (for example 203.0.*.*, or the first three groups of an IPv6 address). The access code needed to ask is built into the app and is the same for everyone, so not only app users but anyone who has the code can read all of this; the code does not identify you. The list in the app hides the end of an identifier only when it is 8, 10 or 18 characters long, but the service always sends the full identifier. Do not put anything in a report that you would not want published. The operator may hide or delete any entry.\n"
      u"\n"
      u"Searching: when you search the register, your search words are sent to the service over the same connection, to find the matching entries. The service's log has one line per request, with its time, path, result and duration, and holds no search words and no network addresses; only when the service turns a connection away because too many are open at once does it log that connection's address.\n"
      u"\n"
      u"Advertising: a banner ad is shown at the bottom while a reading is open, and one full-screen ad shortly after launch. In this version every ad is the operator's own promotion of this app, written in the app's configuration and shown by the app itself; showing them connects to nothing and sends nothing anywhere. Tapping an ad opens its web page in your browser.\n"
      u"\n"
      u"Contact: if you have questions about this policy or want an entry looked at, write to {feedbackMail} (the app's Feedback and Contact buttons open a mail to this address). When you write, we receive your email address and your message. How to dispute an entry is described in the Terms of Use. Changes to this policy will be published with app updates."},
    {"termsText",
      u"使用條款\n"
      u"生效日期：2026年12月24日\n"
      u"\n"
      u"歡迎使用 Parvellan。下載或使用本應用程式，即表示你同意以下條款；如不同意，請停止使用。\n"
      u"\n"
      u"生肖運勢：2021年（辛丑牛年）的運勢內容僅供娛樂參考，並非醫療、財務、法律或任何專業意見。任何重要決定，請自行判斷或諮詢合適的專業人士。\n"
      u"\n"
      u"黑店記錄冊：記錄內容由使用者提交，不代表營運者的立場，營運者也不保證其正確或完整。報告黑店時，你必須據實陳述親身經歷的事實；不得寫入私人的個人資料，不得提出誹謗、不實或惡意的指控，也不得提交任何違法、辱罵或侵害他人權利的內容。你須為自己提交的內容負責。\n"
      u"\n"
      u"識別資料：請填店家的統一編號、網址，或店家對外公布、用來做生意的電話（例如招牌、名片或網頁上的號碼）；不得填寫私人的電話號碼。符號會自動移除，英文字母會轉成大寫。\n"
      u"\n"
      u"報告的限制：為了防止洗版，服務會自動限制每個網路位址的報告，對每個人都一樣：同一個網路位址送出的兩筆報告之間必須相隔一段時間，任何 24 小時內能送出的報告數也有上限。間隔與數量都是服務的設定，可能調整。共用同一個網路位址的人（例如同一間公司或某些行動網路的使用者）也共用這些限制。\n"
      u"\n"
      u"管理：營運者得不經事先通知隱藏或刪除任何記錄。報告一經送出，報告者就無法撤回或修改。\n"
      u"\n"
      u"異議：如果你認為某筆記錄不實或侵害你的權利，例如記錄寫的是你的店，請寫信到 {feedbackMail}，寫明記錄上的店家名稱及識別資料，並說明哪裡不實及理由。營運者會查看那筆記錄，查證期間可以先將它隱藏，查證後再恢復或刪除。\n"
      u"\n"
      u"廣告及服務：這個版本的廣告是營運者為自己的應用程式所做的宣傳。服務依現狀提供，可能因維護或其他原因暫停或變更。在法律允許的範圍內，營運者不對因使用本應用程式而產生的任何損失負責。\n"
      u"\n"
      u"條款如有修改，將隨應用程式更新公布；更新後繼續使用，即表示你接受修改後的條款。",
      u"Terms of Use\n"
      u"Effective date: 24 December 2026\n"
      u"\n"
      u"Welcome to Parvellan. By downloading or using the app you agree to these terms. If you do not agree, please stop using it.\n"
      u"\n"
      u"Almanac: the 2021 (Year of the Ox) readings are for entertainment only. They are not medical, financial, legal or any other professional advice. Please rely on your own judgement, or on a qualified professional, for important decisions.\n"
      u"\n"
      u"Shop register: entries are submitted by users. They do not represent the views of the operator, who does not guarantee that they are accurate or complete. When you report a shop, you must state truthfully what you experienced. Do not include personal data of private persons, do not make defamatory, false or malicious claims, and do not submit anything unlawful, abusive or infringing on the rights of others. You are responsible for what you submit.\n"
      u"\n"
      u"Shop identifier: give the shop's tax ID, its web address, or the phone number the shop publishes for its business (on its sign, cards or web page, for example); never a private person's phone number. Symbols are removed and letters are turned into capitals.\n"
      u"\n"
      u"Limits on reports: to prevent flooding, the service limits reports from each network address automatically, in the same way for everyone: two reports from one address must be some time apart, and the number of reports from one address in any 24 hours is capped. The interval and the number are settings of the service and may change. People who share a network address (in one office, or on some mobile networks) share these limits.\n"
      u"\n"
      u"Moderation: the operator may hide or delete any entry without prior notice. Once a report is submitted, its reporter cannot withdraw or change it.\n"
      u"\n"
      u"Disputes: if you believe an entry is untrue or infringes your rights, for example because it is about your shop, write to {feedbackMail}. Give the shop's name and identifier as the entry shows them, and say what is untrue and why. The operator looks at the entry, may hide it while checking, and then restores or deletes it.\n"
      u"\n"
      u"Ads and availability: in this version the ads are the operator's own promotion of this app. The service is provided as is and may be paused or changed for maintenance or other reasons. To the extent permitted by law, the operator is not liable for any loss arising from the use of the app.\n"
      u"\n"
      u"These terms may be updated with new versions of the app. Continuing to use the app after an update means you accept the revised terms."},
});
// clang-format on

static_assert(
    kEntries.size() == kChromeStringCount,
    "a row of the chrome table was not seen by ChromeStrings.cmake: open it with {\"key\", on a line of its own");

} // namespace

// Gives the rows in table order and as they are written, so {feedbackMail} still stands in them;
// the filled texts exist only in the maps the constructor builds. The span points at a constant
// with static storage, so nothing is copied and it stays valid for the whole run. Its size is
// kChromeStringCount, which the assertion above enforces at compile time.
std::span<const ChromeEntry> chromeEntries() { return kEntries; }

// All filling happens once, here. The address is read when the object is made, so a configuration
// that changes later does not reach texts already filled. Application::setIdentity() has to run
// first, because the configuration is kept under the names it sets. Both languages are prepared
// whichever is shown first, so switching later has no text left to build.
ChromeText::ChromeText(QObject *parent) : QObject(parent)
{
    // The feedback address is the configuration's: the panels print whatever it is.
    const QString mail = platform::AppConfig::current().text(platform::Setting::FeedbackMail);
    // Returns a new string, so the row in the table keeps its mark. A row without the mark comes
    // back with its wording unchanged, which is why every row can pass through here with no list
    // of those that need it. In "write to {feedbackMail}. Give the shop's name", the fourteen
    // characters of the mark give way to the address and the full stop stays behind it. The
    // address is held by reference, so this lambda must not outlive the constructor.
    const auto filled = [&mail](std::u16string_view text) {
        // Every occurrence is replaced, not just the first, so a text may name the address more
        // than once. What was inserted is not searched again, so the address appears exactly as
        // configured.
        return platform::toQString(text).replace(QLatin1String(kFeedbackMailMark), mail);
    };
    // Two maps with the same keys rather than one map of pairs, since each goes to a ChromeStrings
    // object of its own. One pass over the table fills both, so a key present in one language is
    // present in the other.
    QHash<QString, QString> zh;
    QHash<QString, QString> en;
    // Row order matters only for a key written twice: insert() overwrites, so the later row would
    // win in both maps. The compile-time check counts rows, not distinct keys, and would not
    // notice, so give a new row a key that no other row has.
    for (const ChromeEntry &entry : kEntries) {
        // Keys are read as Latin-1 and should stay plain ASCII, while the wording is UTF-16 and
        // may hold any character. The row "back", for example, puts "‹ 返回" under that key here and
        // "‹ Back" under the same key in the English map.
        zh.insert(QLatin1String(entry.key), filled(entry.zh));
        en.insert(QLatin1String(entry.key), filled(entry.en));
    }
    // The maps are moved, not copied, so they have to be complete by now: an entry inserted into
    // zh or en after these two lines would not reach the objects made from them.
    m_zh = new ChromeStrings(std::move(zh), this);
    m_en = new ChromeStrings(std::move(en), this);
}

// Stores the caption, then finds out whether the language changed with it. Different captions can
// stand for the same language; in that case m_caption changes but no signal is sent.
// languageChanged therefore speaks of the language alone, and code that needs the exact caption
// cannot rely on it.
void ChromeText::setLanguageCaption(const QString &caption)
{
    // Besides saving work, this ends a circle: a handler of languageChanged that sets the same
    // caption again returns here at once.
    if (caption == m_caption)
        return;
    // Has to be read before m_caption is overwritten, because chinese() is worked out from that
    // field. Taken one line later, it would compare the new answer with itself and the signal
    // would never be sent.
    const bool wasChinese = chinese();
    m_caption = caption;
    // The caption is already stored when the signal goes out, so a directly connected handler that
    // calls chinese() gets the new language, not the one being left.
    if (chinese() != wasChinese)
        emit languageChanged();
}

// Worked out afresh on each call by the almanac's rule, so there is no second flag to keep in step
// with m_caption. A change to that rule changes the language of the chrome too, and with it the
// moments at which setLanguageCaption() signals.
bool ChromeText::chinese() const { return almanac::showsChinese(m_caption); }

// Decides by the first two letters alone: "zh_TW", "zh_CN" and a bare "zh" give the Chinese
// caption, while "en_US", "ja_JP" and an empty name give the English one. Region and script are
// ignored, since the table has a single Chinese wording. The comparison is case-sensitive and
// expects the lower-case language code that QLocale::name() gives; "ZH_TW" would come out as
// English. It changes nothing in the object.
QString ChromeText::launchCaption(const QString &localeName) const
{
    // The captions come from the almanac instead of being written out here, because chinese()
    // later judges the caption by the almanac's rule, and separate wording could be judged
    // differently.
    return platform::toQString(localeName.startsWith(QLatin1String("zh")) ? almanac::kCaptionWhileChinese
                                                                          : almanac::kCaptionWhileEnglish);
}

} // namespace shell
