/*
 * Holds the twelve sign readings in one constant table and hands out read-only access to its rows.
 * A row can be found by its stored key, by the name of its button handler or by its place in the
 * cycle. The first two compare text and may find nothing; the third indexes directly, which works
 * because the rows stand in cycle order, rat at 0 to pig at 11. Results point into the table
 * itself, which lasts as long as the program, so callers neither copy nor free them. A row's
 * enCount has to match its filled English paragraphs, since the renderer shows that many and
 * blanks the other labels.
 */
#include "almanac/ZodiacTable.h"

// The readings are fixed content for 2021 (the year of the Ox); the table is plain data,
// so lookups are simple scans over twelve rows.
namespace almanac {
namespace {

// clang-format off
constexpr std::array<SignRow, 12> kSigns{{
    {0, u"RAT", "onRatBtnClicked", u"鼠", u"Rat",
     u"「陌越」、「歲合」、「玉堂」  ",
     u"「病符」",
     {
         u"屬鼠的朋友今年與太歲相合，「歲合」與「玉堂」同臨，整體運勢順遂，做事多得助力。「陌越」主新機會，宜把握年初的好勢頭，穩步向前。",
         u"工作上容易得到主管賞識，「玉堂」有利文書、考試與升遷。團隊合作順利，新的計畫可在上半年提出，成功機會較高。",
         u"財運穩定並略有成長，正財收入穩定，也有機會得到額外獎金。投資宜量力而為，切忌因一時順利就過度冒進。",
         u"「歲合」帶來和諧的人緣，單身者有機會經朋友介紹認識投緣的對象；有伴侶者感情融洽，適合商討長遠計畫。",
         u"「病符」當頭，小病小痛較多，尤其換季時要注意呼吸道及腸胃。作息規律、多運動，便可減少不適。",
         u"/",
     },
     {
         u"The Year of the Ox is a friendly one for the Rat, as the two signs are natural partners. Expect a smooth start and plenty of help from the people around you.",
         u"At work, your efforts are likely to be noticed. It is a good year for exams, promotions and putting forward new ideas, especially in the first half.",
         u"Money matters look steady, with a chance of a small bonus. Enjoy it, but resist the urge to take bigger risks just because things are going well.",
         u"Minor ailments may come more often than usual. Keep regular hours, stay active and take extra care when the seasons change.",
     },
     4},
    {1, u"COW", "onCowBtnClicked", u"牛", u"OX",
     u"「華蓋」",
     u"「的煞」、「劍鋒」、「伏屍」",
     {
         u"今年為屬牛朋友的本命年，值太歲，運勢起伏較大。「華蓋」主聰明與藝術天分，但亦帶孤高之氣；「劍鋒」、「伏屍」同臨，凡事宜謹慎，以守為攻。",
         u"工作壓力較大，容易遇上變動或額外責任。「華蓋」有利從事創作、研究及學術的人士，專注本業、少作冒進，可漸見成果。",
         u"財運平穩偏弱，開支較多，宜做好預算，避免借錢給他人或作高風險投資。",
         u"感情方面容易因自我要求高而顯得冷淡，與伴侶多溝通，少爭執。單身者緣分較淡，不妨多參加團體活動。",
         u"「劍鋒」主血光，使用刀具、駕駛及運動時要格外小心；「伏屍」與「的煞」提醒宜少探病、少參加喪事，並早點休息。",
         u"本命年宜低調行事，重大決定三思而後行，可多陪伴家人，保持平常心。",
     },
     {
         u"This is your own zodiac year, which traditionally brings ups and downs. Take things one step at a time, keep a low profile and think twice before any big decision.",
         u"Your creativity and thoughtfulness shine this year, making it a good time for study, research or artistic work. Avoid lending money or rushing into investments.",
         u"Take care when driving, cooking or playing sports, as small accidents are more likely. Spending time with family will help keep you grounded.",
         u"",
     },
     3},
    {2, u"TIGER", "onTigerBtnClicked", u"虎", u"Tiger",
     u"「紅鸞」、「太陽」",
     u"「劫煞」、「天空」、「晦氣」、「孤辰」 ",
     {
         u"屬虎朋友今年吉凶參半。「紅鸞」、「太陽」高照，人緣及桃花運旺盛，得男性貴人相助；但「劫煞」、「晦氣」同時入宮，須提防破財及是非。",
         u"「太陽」帶來貴人，工作上容易得到前輩提攜，適合主動爭取表現機會。然而「天空」主計畫落空，簽約及合作前宜詳細了解條款。",
         u"財運波動，「劫煞」主意外破財，慎防被騙或遺失財物。收入雖有增長，但宜儲蓄為先，不宜投機。",
         u"「紅鸞」星動，單身者桃花旺盛，有機會遇上心儀對象；已有伴侶者可考慮更進一步。唯「孤辰」暗藏，忙碌時勿冷落另一半。",
         u"整體健康尚可，但「晦氣」令情緒容易低落，宜保持規律作息，多到戶外走走，舒展身心。",
         u"外出時保管好個人財物，遇到看似輕鬆的賺錢機會要多加查證。",
     },
     {
         u"Romance is in the air for the Tiger. Singles may meet someone special, and couples might think about taking the next step together.",
         u"Helpful mentors appear at work, so speak up and seize chances to show what you can do. Read contracts carefully before signing.",
         u"Guard your wallet: unexpected losses and too-good-to-be-true offers are both possible. Saving first and spending later is the wiser path this year.",
         u"Busy days may leave you feeling low or lonely at times. Get outdoors, keep in touch with loved ones and give yourself room to rest.",
     },
     4},
    {3, u"RABBIT", "onRabbitBtnClicked", u"兔", u"Rabbit",
     u"/",
     u"「囚獄」、「喪門」、「災煞」、「披頭」",
     {
         u"屬兔朋友今年沒有吉星扶助，「囚獄」、「喪門」、「災煞」、「披頭」同臨，運勢較為反覆。凡事宜穩守，靠自身努力與耐心度過難關。",
         u"工作上缺乏貴人，付出未必能馬上得到回報。「囚獄」提醒謹守規則，處理文件、合約要細心，避免惹上官司。",
         u"財運平淡，宜開源節流。不宜作保或借錢給別人，大額消費前多作比較。",
         u"感情容易因小事起爭執，「披頭」主煩惱多，宜多聆聽對方想法，互相體諒。單身者不妨順其自然。",
         u"「喪門」、「災煞」提醒注意家中長輩健康，自己則要小心摔傷及意外，外出遵守交通規則。",
         u"今年沒有吉星相助，宜多行善事、結交良朋，以平和心態面對起落，穩中求進。",
     },
     {
         u"With no lucky stars on your side this year, progress comes from your own patience and hard work. Stay steady, follow the rules and double-check any paperwork.",
         u"Look after elderly relatives and watch your step when out and about. Kindness and good friends will help you through the ups and downs of the year.",
         u"",
         u"",
     },
     2},
    {4, u"DRAGON", "onDragonBtnClicked", u"龍", u"Dragon",
     u"「太陰」",
     u"「貫索」、「卒暴」、「天煞」、「勾神」",
     {
         u"屬龍朋友今年與太歲相破，運勢有起伏。幸得「太陰」星照，女性貴人助力較多，但「貫索」、「勾神」主糾纏與是非，行事宜低調。",
         u"工作上容易遇到人事變動或突如其來的任務，「卒暴」主事出突然，遇事冷靜應對。可多向女性主管或同事請教，有助化解難題。",
         u"財運中規中矩，「太陰」有利正財及儲蓄。避免衝動消費及高風險投資，以免因「天煞」而蒙受損失。",
         u"「太陰」令感情細膩溫柔，有伴侶者關係和順；單身者桃花不多，宜多參與社交活動，拓展交友圈。",
         u"「卒暴」提醒注意突發不適，駕駛及運動時要專心；平日多留意睡眠品質，勿過度勞累。",
         u"處理法律文件及合約要格外謹慎，避免捲入他人糾紛。",
     },
     {
         u"A year of twists and turns, softened by gentle support, often from the women around you. Keep calm when surprises come up at work.",
         u"Savings grow best with a careful hand. Skip impulse buys and risky schemes, and be wary of getting drawn into other people's disputes.",
         u"Couples enjoy a tender, harmonious year; singles may need to widen their circle. Get enough sleep, avoid overworking and stay focused behind the wheel.",
         u"",
     },
     3},
    {5, u"SNAKE", "onSnakeBtnClicked", u"蛇", u"Snake",
     u"「三台」、「天解」、「金輿」",
     u"「官符」、「五鬼」、「天哭」、「地煞」、「年符」 、「指背」",
     {
         u"屬蛇朋友今年與太歲三合，整體運勢不錯。「三台」、「金輿」帶來地位與財富，「天解」可化解部分凶險；惟煞星較多，「官符」、「五鬼」主口舌是非，宜謹言慎行。",
         u"工作上有晉升機會，「三台」有利地位提升。但「指背」主背後被人議論，處事要光明磊落，避免與同事爭功。",
         u"「金輿」主財運亨通，收入有望增加。然而「官符」提醒注意稅務及合約細節，切勿貪圖小利。",
         u"感情運一般，容易因工作忙碌而忽略伴侶。多花時間陪伴對方，化解誤會；單身者可透過工作圈子認識新朋友。",
         u"「天哭」、「地煞」提醒留意情緒，壓力大時找朋友傾訴，外出注意安全。",
         u"凡事依法行事、遵守規定，少評論他人是非，可減少「官符」與「年符」帶來的困擾。",
     },
     {
         u"The Snake and the Ox get along well, so this can be a rewarding year with chances of promotion and rising income.",
         u"Gossip and misunderstandings may follow your success. Act openly, share credit with colleagues and pay close attention to taxes and contracts.",
         u"Make time for your partner even when work is busy. When stress builds up, talk it through with friends and take care when travelling.",
         u"",
     },
     3},
    {6, u"HORSE", "onHorseBtnClicked", u"馬", u"Horse",
     u"「咸池」、「月德」",
     u"「小耗」、「死符」",
     {
         u"屬馬朋友今年與太歲相害，運勢平中帶滯。「月德」為吉星，可逢凶化吉；「咸池」主桃花，人緣不錯。「小耗」、「死符」提醒留意小破財及身心狀態。",
         u"工作上平穩為主，人際關係是成敗關鍵。與同事相處宜以和為貴，避免因小事結怨。",
         u"「小耗」主小額破財，娛樂及社交開銷容易增加。宜記帳理財，控制開支。",
         u"「咸池」桃花旺盛，單身者異性緣佳，但要分清真心與一時迷戀；有伴侶者應避免曖昧，以免引起誤會。",
         u"「死符」提醒注意舊疾，定期檢查身體，保持適量運動和充足睡眠。",
         u"/",
     },
     {
         u"A steady but slightly sluggish year. Good relationships at work are the key to progress, so be patient and avoid petty quarrels.",
         u"You are popular with others this year, but be sure to tell true feelings from passing infatuation. Keep track of small expenses and keep an eye on existing health conditions.",
         u"",
         u"",
     },
     2},
    {7, u"SHEEP", "onSheepBtnClicked", u"羊", u"Sheep",
     u"「地解」",
     u"「大耗」、「月煞」、「豹尾」、「闌干」",
     {
         u"屬羊朋友今年與太歲相沖，變動較多，如搬遷、轉職等。「地解」可化解部分阻滯，但「大耗」、「月煞」等煞星同臨，宜穩中求變。",
         u"工作上變化較大，可能面臨調職或換環境。「闌干」主阻滯，計畫推行未必順利，需要多一點耐心。",
         u"「大耗」主破大財，投資、借貸要非常謹慎，宜保守理財，預留緊急預備金。",
         u"感情易受變動影響，與伴侶聚少離多時要多溝通。單身者緣分較淺，不宜急進。",
         u"「豹尾」、「月煞」提醒注意意外受傷，外出及運動時多加小心，並留意家中長輩健康。",
         u"沖太歲之年宜以動制動，可藉搬遷、旅遊或進修順應變化。",
     },
     {
         u"The Sheep clashes with the Ox this year, so expect changes such as moving home or switching jobs. Go with the change rather than fight it.",
         u"Be very cautious with investments and loans, and keep some savings for a rainy day. Take care to avoid injuries when out and about.",
         u"",
         u"",
     },
     2},
    {8, u"MONKEY", "onMonkeyBtnClicked", u"猴", u"Monkey",
     u"「天喜」、「龍德」 、「紫微」、「貴人」",
     u"「亡神」、「天官符」 、「紅艷」、「天厄」、「暴敗」",
     {
         u"屬猴朋友今年吉星高照，「紫微」、「龍德」為大吉星，遇事多得貴人扶持；但「亡神」、「暴敗」同臨，切忌得意忘形。",
         u"「貴人」相助，工作上有升遷或被重用的機會，適合推動新計畫。「天官符」提醒處理文件及公務要仔細，避免違規。",
         u"財運看好，正偏財皆有收穫；但「暴敗」主大起大落，見好就收，勿過分投機。",
         u"「天喜」、「紅艷」帶來喜事與桃花，單身者有機會遇到好對象，有伴侶者或有喜訊。唯需留意桃花過盛引起的煩惱。",
         u"「天厄」提醒留意身體小毛病，不要因工作忙碌而忽略休息。",
         u"運勢雖佳，仍宜謙虛待人、遵守法規，方可長保順境。",
     },
     {
         u"Lucky stars shine brightly for the Monkey, and helpful people will appear when you need them most. A great year to launch new projects.",
         u"Finances look promising, but fortunes can swing quickly. Take profits when you can and don't gamble away your gains.",
         u"Happy news may arrive in love or family life. Stay humble, follow the rules at work and don't let a busy schedule eat into your rest.",
         u"",
     },
     3},
    {9, u"HEN", "onHenBtnClicked", u"雞", u"ROOSTER",
     u"「八座」、「將星」、「天解」、「解神」、「金匱」",
     u"「血刃」、「浮沉」、「大煞」 ",
     {
         u"屬雞朋友今年與太歲三合，吉星眾多，「將星」、「八座」主權力與地位，「金匱」主財，「天解」、「解神」可化解困難，是順利的一年。",
         u"「將星」當頭，有發揮領導才能的機會，適合爭取升職或開創新事業。團隊合作順暢，主管信任度高。",
         u"「金匱」帶來穩定財源，正財偏財俱佳，可考慮穩健的長遠理財計畫。",
         u"感情穩定，有伴侶者關係更加親密；單身者人緣好，但因工作繁忙，需要主動抽空經營感情。",
         u"「血刃」主血光，使用利器或駕駛時要加倍小心；「浮沉」提醒游泳及水上活動注意安全。",
         u"「大煞」當頭，得意時勿忘低調，避免與人爭執。",
     },
     {
         u"The Rooster enjoys one of the best years of the cycle, with many lucky stars supporting leadership, status and steady income. Go for that promotion or new venture.",
         u"Be extra careful with sharp tools, driving and water sports. Stay modest when things go well and make time for the people you love.",
         u"",
         u"",
     },
     2},
    {10, u"DOG", "onDogBtnClicked", u"狗", u"Dog",
     u"「天德」、「福星」、「扳鞍」",
     u"「寡宿」、「卷舌」、「紋煞」、「三刑」",
     {
         u"屬狗朋友今年與太歲相刑，人際關係較為複雜。幸有「天德」、「福星」庇佑，可逢凶化吉；「扳鞍」利於出門遠行及升遷。",
         u"工作上有晉升機會，「扳鞍」有利外勤及出差。但「卷舌」主口舌是非，言辭要謹慎，少在背後議論他人。",
         u"「福星」帶來福氣，財運尚可，收入穩定。避免與朋友合夥投資，以免因金錢引起爭執。",
         u"「寡宿」令感情較為冷淡，單身者緣分不多；有伴侶者宜多關心對方，避免因工作忙碌而疏遠。",
         u"「紋煞」、「三刑」提醒注意意外及小傷，家中長輩健康也需多加關心。",
         u"說話前多想一想，以和為貴，可減少今年的是非與衝突。",
     },
     {
         u"Relationships can feel complicated this year, but blessings from lucky stars help turn trouble into good fortune. Business trips and work away from the office are favoured.",
         u"Think before you speak, as gossip may cause trouble. Avoid going into business with friends, and give more attention to your partner and to the health of elderly relatives.",
         u"",
         u"",
     },
     2},
    {11, u"PIG", "onPigBtnClicked", u"豬", u"Pig",
     u"「驛馬」",
     u"「吊客」、「天狗」",
     {
         u"整體運勢平平, 對於屬豬的朋友來說是比較平靜的一年。而「驛馬」星, 關係, 在外工作者會較為有利。",
         u"工作運勢平平, 如於外地工作者運勢較好, 亦有利不停外出工作者。",
         u"財富運勢平平。",
         u"感情運勢平平, 關係保持穩定而平淡。",
         u"健康情況良好, 「天狗」影響兒童較多, 注意利器",
         u"今年為穩定平淡的一年, 以不變應萬變吧",
     },
     {
         u"Might meet good people durings travels",
         u"Changing jobs or work environment might be good for you.",
         u"Might be in emotionally unstable this year. Stay confident. Share with friends and family might help.",
         u"Might spend quite a lot of savings like in moving houses. Yet, it does not mean bad in making wealth. For males, please be aware of having accidents.",
     },
     4},
}};
// clang-format on

} // namespace

// The table is local to this source file, so other code walks the rows through this view. Nothing
// is copied: the span refers to the table's own elements, and their order is the cycle order. The
// length is part of the span's type, so an array of any other size would not convert to it and the
// mismatch would stop the build instead of showing up at run time.
std::span<const SignRow, 12> signs() { return kSigns; }

// Finds a row by an exact, case-sensitive comparison with its key. The keys differ in places from
// the English titles: "COW" finds the row titled "OX" and "HEN" the one titled "ROOSTER", while
// "OX", "ROOSTER" or "rat" find nothing. As the keys are what gets stored in the settings,
// changing one here would leave values saved earlier without a match. The view needs to stay valid
// for the length of the call and no longer, because nothing of it is kept.
const SignRow *signByKey(std::u16string_view key)
{
    // The loop variable has to be a reference. With a copy, &row would be the address of a local
    // that ends with the iteration, and the caller would get a dangling pointer. For "TIGER" the
    // loop passes RAT and COW and returns the address of the third row, index 2. No two rows share
    // a key, so the first match is also the sole one.
    for (const auto &row : kSigns)
        if (row.key == key)
            return &row;
    // Reached after all twelve keys have failed to match. The null result lets a caller tell an
    // unknown key from a real sign, which falling back to the first row would hide by looking like
    // the rat; test the pointer before using it.
    return nullptr;
}

// Finds the row whose sign a button handler shows, so one lookup can serve all twelve buttons. The
// text must equal the whole handler name: "onHenBtnClicked" gives the row at index 9, while
// "onHen" gives nothing. The compiler does not tie these strings to the methods they name, so
// renaming a handler means changing its string in the table as well, or the lookup returns null
// for it.
const SignRow *signByHandler(std::string_view handler)
{
    // The view on the left makes this a comparison of characters, not of addresses, so a name
    // built at run time matches the literal in the table. It reads the row's handler up to its
    // terminating zero, which means a row added to the table must have a handler string and not a
    // null pointer.
    for (const auto &row : kSigns)
        if (handler == row.handler)
            return &row;
    // No row names this handler. As with the key lookup, the caller decides what an unknown name
    // means.
    return nullptr;
}

// Goes by the row's place in the array and does not read its cyclePosition field, so the two have
// to agree and reordering the rows would change which sign is returned. The index is not checked:
// a negative number would turn into a huge one in the cast, so callers must pass 0 to 11. The
// birth-year lookup does this by refusing years before 1936 and taking the remainder by 12; 2022
// gives 86 % 12 = 2, the tiger. A row exists for each valid position, hence a reference and not a
// pointer that might be null.
const SignRow &signAt(int cyclePosition) { return kSigns[static_cast<std::size_t>(cyclePosition)]; }

} // namespace almanac
