.pragma library

// Texts of the privacy and terms panels. Kept as plain text with blank-line paragraph
// breaks so the panels can show them in a single wrapped label in either language.

var privacyZh =
    "私隱聲明\n生效日期：2021年1月1日\n\n" +
    "Parvellan 不設帳戶，亦不會要求你提供姓名、電話或電郵等個人資料。應用程式本身不會追蹤你的使用行為，也不會收集你的位置或通訊錄。\n\n" +
    "儲存在裝置上的資料：應用程式只會在你的裝置上記下你最後查看的生肖，以便下次開啟時直接顯示。這項資料不會傳送到任何地方，刪除應用程式即會一併清除。\n\n" +
    "黑店紀錄：當你提交一份舉報，應用程式會經 HTTPS 加密連線，把店舖名稱、店舖的識別資料（例如商業登記號碼或電話號碼）、事件描述及年份，連同應用程式的存取碼，傳送到紀錄服務。為防止濫用及限制提交次數，紀錄服務會記錄提交者的網絡位址及提交時間。公開顯示時，識別資料及位址只會以遮蓋後的形式出現。營運者可隱藏或移除任何紀錄。搜尋紀錄時，你輸入的搜尋字詞亦會經同一連線傳送到紀錄服務。\n\n" +
    "廣告：應用程式會在閱讀運程時顯示橫額廣告，並在啟動後顯示一次全螢幕廣告。廣告由第三方廣告供應商提供，該供應商可能按其本身的私隱政策處理裝置識別碼等資料，你可在裝置的設定中限制廣告追蹤。\n\n" +
    "聯絡我們：如對本聲明有任何疑問，或希望要求處理某項紀錄，請使用應用程式內的電郵連結與我們聯絡。本聲明如有修改，將隨應用程式更新公布。";

var privacyEn =
    "Privacy Statement\nEffective date: 1 January 2021\n\n" +
    "Parvellan has no accounts and never asks for your name, phone number or e-mail address. The app itself does not track how you use it, and it does not collect your location or contacts.\n\n" +
    "Stored on your device: the app remembers only the last zodiac sign you viewed, so that it can show it again next time. This value stays on your device and is removed when you uninstall the app.\n\n" +
    "Shop register: when you submit a report, the app sends the shop's name, the shop's identifier (for example its business registration number or phone number), your description and the year to the register service over an encrypted HTTPS connection, together with the app's access code. To prevent abuse and to enforce submission limits, the service records the network address the report came from and the time it was made. Only a masked identifier and a masked address are ever published. The operator may hide or remove any entry. When you search the register, your search words are sent to the service in the same way.\n\n" +
    "Advertising: a banner ad is shown while you read a fortune, and one full-screen ad is shown shortly after launch. The ads are supplied by a third-party advertising provider, which may process device identifiers and similar data under its own privacy policy. You can limit ad tracking in your device settings.\n\n" +
    "Contact: if you have questions about this statement or want an entry looked at, please use the feedback mail link in the app. Changes to this statement will be published with app updates.";

var termsZh =
    "使用條款\n生效日期：2021年1月1日\n\n" +
    "歡迎使用 Parvellan。下載或使用本應用程式，即表示你同意以下條款；如不同意，請停止使用。\n\n" +
    "生肖運程：2021年（辛丑牛年）的運程內容只供娛樂參考，並非醫療、財務、法律或任何專業意見。任何重要決定，請自行判斷或諮詢合適的專業人士。\n\n" +
    "黑店紀錄：紀錄內容由用戶提交，並不代表營運者的立場，營運者亦不保證其準確或完整。提交舉報時，你必須如實陳述親身經歷的事實；不得發布私人人士的個人資料，不得作出誹謗、虛假或帶有惡意的指控，亦不得提交任何違法、侮辱或侵犯他人權利的內容。你須為自己提交的內容負責。\n\n" +
    "管理：營運者有權在不作事先通知的情況下隱藏或移除任何紀錄，並可限制濫用服務者的提交。如你認為某項紀錄失實或侵犯你的權利，請透過應用程式內的電郵連結通知我們。\n\n" +
    "廣告及服務：應用程式會顯示由第三方廣告供應商提供的廣告，營運者不對廣告內容負責。服務按現況提供，可能因維護或其他原因暫停或更改。在法律允許的範圍內，營運者不對因使用本應用程式而引致的任何損失負責。\n\n" +
    "條款如有修改，將隨應用程式更新公布；更新後繼續使用，即表示你接受修改後的條款。";

var termsEn =
    "Terms of Use\nEffective date: 1 January 2021\n\n" +
    "Welcome to Parvellan. By downloading or using the app you agree to these terms. If you do not agree, please stop using it.\n\n" +
    "Almanac: the 2021 (Year of the Ox) readings are for entertainment only. They are not medical, financial, legal or any other professional advice. Please rely on your own judgement, or on a qualified professional, for important decisions.\n\n" +
    "Shop register: entries are submitted by users. They do not represent the views of the operator, who does not guarantee that they are accurate or complete. When you report a shop, you must state truthfully what you experienced. Do not post personal data of private persons, do not make defamatory, false or malicious claims, and do not submit anything unlawful, abusive or infringing on the rights of others. You are responsible for what you submit.\n\n" +
    "Moderation: the operator may hide or remove any entry without prior notice and may limit submissions from anyone who misuses the service. If you believe an entry is untrue or infringes your rights, please tell us through the feedback mail link in the app.\n\n" +
    "Ads and availability: the app shows ads supplied by a third-party advertising provider; the operator is not responsible for their content. The service is provided as is and may be paused or changed for maintenance or other reasons. To the extent permitted by law, the operator is not liable for any loss arising from the use of the app.\n\n" +
    "These terms may be updated with new versions of the app. Continuing to use the app after an update means you accept the revised terms.";
