// The register's text rules: the five input filters, the list body parse, what a row shows
// of an entry, the insert answers and the form encoding.

#include "tests/support/AppHarness.h"

#include "platform/HttpClient.h"
#include "register/AddRentTyrantScript.h"
#include "register/Filters.h"
#include "register/Protocol.h"
#include "register/TyrantItem.h"

#include <QGuiApplication>
#include <QTest>

using registry::Filter;
using registry::InsertOutcome;

// Makes the enums known to Qt's meta-type system, so that addColumn, the table rows and QFETCH can
// carry them as values. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(registry::Filter)
Q_DECLARE_METATYPE(registry::InsertOutcome)

namespace {

// Builds one list entry with its eight keys but without the closing ";;;". Callers add that
// themselves, because the parse drops whatever no separator follows.
QString entry(const QString &no, const QString &name, const QString &id = QStringLiteral("ID1"))
{
    // The values go in through one arg() call, which replaces the markers in a single pass: a
    // value that itself held "%2" would stay as written.
    return QStringLiteral("TyrantNo:%1||TyrantName:%2||TyrantID:%3||TyrantYear:2020||TyrantEvent:late and rude"
                          "||EstablishedDate:2021-01-02||EstablishedIP:10.0.*.*||Status:0")
        .arg(no, name, id);
}

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills a table, and the slot
// without that ending runs once per row. A column's name and type must match the QFETCH that reads
// it. The rules are called directly as functions, so a failing row points at the rule and not at a
// screen.
class RegisterRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void filters_data()
    {
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Every token of the full list, each list keeping what it lacks.
        const QString all = QStringLiteral("a;|=,<>?*&%$@!'or^#_-+/'*()\"\\{}[]~:.b");
        // The "or" in the middle goes as a token too, which leaves just the first and last letter.
        QTest::newRow("S removes all") << Filter::SearchTyping << all << "ab";
        // The nine kept are the double quote, backslash, curly and square brackets, tilde, colon
        // and full stop.
        QTest::newRow("R keeps its last nine") << Filter::SearchRequest << all << "a\"\\{}[]~:.b";
        // Upper-cased first, "or" has become "OR" and no longer matches.
        QTest::newRow("N keeps nothing of them") << Filter::ShopNameTyping << all << "AORB";
        // The full stop before the final letter still goes; only the comma and the round brackets
        // survive, along with the upper-cased "OR".
        QTest::newRow("E keeps comma and brackets") << Filter::DescriptionTyping << all << "A,OR()B";
        QTest::newRow("ID like S") << Filter::ShopIdTyping << all << "AORB";
        QTest::newRow("N loses a star") << Filter::ShopNameTyping << "a*b"
                                        << "AB";

        // Both "or" pairs and both hyphens go: "Do", "to" and "do" are what remains.
        QTest::newRow("Door-to-door") << Filter::SearchTyping << "Door-to-door"
                                      << "Dotodo";
        QTest::newRow("identifier") << Filter::ShopIdTyping << "abc-567.89"
                                    << "ABC56789";
        QTest::newRow("description") << Filter::DescriptionTyping << "Late (again), rude."
                                     << "LATE (AGAIN), RUDE";
        // "or" is looked for while the ^ still parts the letters. Removing ^ afterwards joins
        // them, and the filter does not go back, so the order of the tokens is part of the result.
        QTest::newRow("o^r: or runs first") << Filter::SearchTyping << "o^r"
                                            << "or";
        // The opposite case: the semicolon goes first, the letters join to "or", and the later
        // "or" step removes them.
        QTest::newRow("o;r: ; runs first") << Filter::SearchTyping << "o;r"
                                           << "";
        QTest::newRow("request trims") << Filter::SearchRequest << "  a-b  "
                                       << "ab";
        QTest::newRow("typing does not trim") << Filter::SearchTyping << "  a-b  "
                                              << "  ab  ";
        // Just the last word matches; the space before it stays, since this filter does not trim.
        QTest::newRow("or is case-sensitive") << Filter::SearchTyping << "OR Or oR or"
                                              << "OR Or oR ";
        QTest::newRow("upper-cased before: or stays") << Filter::ShopNameTyping << "door"
                                                      << "DOOR";
        // One pass from the left removes the pair at index 2 and leaves "oo" and "r". The "or"
        // formed by joining them is not looked for again.
        QTest::newRow("no overlap") << Filter::SearchTyping << "ooorr"
                                    << "oor";
        // The full-width comma is a different character from the ASCII one in the token list, so
        // it stays.
        QTest::newRow("Chinese untouched") << Filter::ShopNameTyping << "黑店，a"
                                           << "黑店，A";
        QTest::newRow("empty") << Filter::SearchRequest << ""
                               << "";
    }
    void filters()
    {
        QFETCH(Filter, filter);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(registry::runFilter(filter, in), out);
    }

    // The callback gets the text after the upper-casing and after each token that changed
    // something. Tokens that match nothing report no step, so three texts arrive here, the last
    // being the final result.
    void filterWritesEveryStep()
    {
        QStringList steps;
        registry::runFilter(Filter::ShopIdTyping, QStringLiteral("a-b.c"), [&](const QString &t) { steps << t; });
        QCOMPARE(steps, QStringList({"A-B.C", "AB.C", "ABC"}));
    }

    void getDataValue_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // A value runs from the end of its key to the next "||".
        QTest::newRow("middle") << "A:1||B:2||C:3"
                                << "B:"
                                << "2";
        QTest::newRow("last runs to the end") << "A:1||B:2||C:3"
                                              << "C:"
                                              << "3";
        // The key is found by its first occurrence in the text, even inside another key's value:
        // "B:" is met within the value of "A:", and the real "B:2" is not reached.
        QTest::newRow("first occurrence") << "A:x B:y||B:2"
                                          << "B:"
                                          << "y";
        QTest::newRow("empty value") << "A:||B:2"
                                     << "A:"
                                     << "";
        // A missing key gives the same empty text as an empty value, so a caller cannot tell the
        // two apart.
        QTest::newRow("missing key") << "A:1||B:2"
                                     << "Z:"
                                     << "";
        QTest::newRow("empty entry") << ""
                                     << "A:"
                                     << "";
        QTest::newRow("single bar kept") << "A:x|y||B:2"
                                         << "A:"
                                         << "x|y";
    }
    void getDataValue()
    {
        QFETCH(QString, data);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(registry::GetDataValue(data, key), value);
    }

    // The piece count is the number of separators plus one. The last piece is whatever follows the
    // last separator, and it gets no item, so names has one element fewer than pieces.
    void parse_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one entry") << entry("7", "ABC") + ";;;" << 2 << QStringList{"ABC"};
        QTest::newRow("three entries") << entry("1", "A") + ";;;" + entry("2", "B") + ";;;" + entry("3", "C") + ";;;"
                                       << 4 << QStringList{"A", "B", "C"};
        QTest::newRow("No rows") << "No rows" << 1 << QStringList{};
        QTest::newRow("no separator at all") << entry("1", "A") << 1 << QStringList{};
        // The empty piece before the separator still becomes an item, one whose name is empty;
        // hence a list holding one empty string and not an empty list.
        QTest::newRow("only a separator") << ";;;" << 2 << QStringList{""};
        QTest::newRow("text after the last separator is lost")
            << entry("1", "A") + ";;;" + entry("2", "B") << 2 << QStringList{"A"};
        QTest::newRow("empty pieces kept") << ";;;;;;" << 3 << QStringList{"", ""};
        QTest::newRow("empty body") << "" << 1 << QStringList{};
    }
    // items and tyrantItem run in parallel, one slot per piece, with the last slot left without a
    // value.
    void parse()
    {
        QFETCH(QString, body);
        QFETCH(int, pieces);
        QFETCH(QStringList, names);
        const registry::ParsedList list = registry::parseList(body);
        QCOMPARE(list.items.size(), pieces);
        QCOMPARE(list.tyrantItem.size(), std::size_t(pieces));
        QVERIFY(!list.tyrantItem.back().has_value());
        QStringList got;
        // Comparing i + 1 with the size skips the last slot without subtracting from an unsigned
        // number, which would wrap around at zero.
        for (std::size_t i = 0; i + 1 < list.tyrantItem.size(); ++i) {
            QVERIFY(list.tyrantItem[i].has_value());
            got << list.tyrantItem[i]->TyrantName;
        }
        QCOMPARE(got, names);
    }

    void splitKeepsEveryPiece_data()
    {
        QTest::addColumn<QString>("body");
        // Runs whose length is no multiple of three show where a separator starts: matching from
        // the left, ";;;;" gives "" and ";", and "a;;;;b" gives "a" and ";b".
        for (const char *body :
             {"", ";", ";;", ";;;", ";;;;", ";;;;;", ";;;;;;", "a;;b;;;c", "a;;;;b", ";;;a;;;", "x;y;;z"})
            QTest::newRow(body) << QString::fromLatin1(body);
    }
    // QString::split serves as the reference: splitList must give the same pieces, empty ones
    // included.
    void splitKeepsEveryPiece()
    {
        QFETCH(QString, body);
        QCOMPARE(registry::splitList(body).items, body.split(QStringLiteral(";;;"), Qt::KeepEmptyParts));
    }

    // The eight values all differ, so two keys stored in each other's property would show up here.
    void parseFillsEveryProperty()
    {
        const registry::ParsedList list = registry::parseList(entry("7", "ABC", "12345678") + ";;;");
        const registry::TyrantItem &item = *list.tyrantItem[0];
        QCOMPARE(item.TyrantNo, QString("7"));
        QCOMPARE(item.TyrantName, QString("ABC"));
        QCOMPARE(item.TyrantID, QString("12345678"));
        QCOMPARE(item.TyrantYear, QString("2020"));
        QCOMPARE(item.TyrantEvent, QString("late and rude"));
        QCOMPARE(item.EstablishedDate, QString("2021-01-02"));
        QCOMPARE(item.EstablishedIP, QString("10.0.*.*"));
        QCOMPARE(item.Status, QString("0"));
    }

    // The parse finds each key where GetDataValue finds it, however the entry is written.
    void parseAgreesWithGetDataValue_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::newRow("in order") << entry("1", "A");
        QTest::newRow("reversed") << "Status:1||EstablishedIP:x||EstablishedDate:d||TyrantEvent:e||TyrantYear:y"
                                     "||TyrantID:i||TyrantName:n||TyrantNo:9";
        // TyrantName must come out as "TyrantNo:2", while TyrantNo stays "1" from its first
        // occurrence.
        QTest::newRow("a value holding an earlier key") << "TyrantNo:1||TyrantName:TyrantNo:2||TyrantID:S";
        // The first "TyrantID:" lies inside the name, so the identifier is "X" and not "Y". A
        // parse that went from field to field would get this wrong.
        QTest::newRow("a value holding a later key") << "TyrantNo:1||TyrantName:see TyrantID:X||TyrantID:Y";
        QTest::newRow("keys twice") << "TyrantNo:1||TyrantNo:2||Status:a||Status:b";
        // The real key starts at the second letter. A search that skips ahead after the failed
        // match at the first letter would miss it.
        QTest::newRow("overlapping starts") << "TTyrantNo:1||SStatus:2||EEstablishedIP:3";
        QTest::newRow("no keys") << "nothing here";
        QTest::newRow("key at the very end") << "TyrantName:";
        // Three bars in a row can be split in two ways; both readers must end the value at the
        // same place.
        QTest::newRow("single bars") << "TyrantNo:1|2||TyrantName:a|||TyrantID:|b|";
        QTest::newRow("a key cut short at the end") << "TyrantNo:1||TyrantNa";
    }
    void parseAgreesWithGetDataValue()
    {
        QFETCH(QString, piece);
        const registry::ParsedList list = registry::parseList(piece + ";;;");
        const registry::TyrantItem &item = *list.tyrantItem[0];
        const std::pair<const char *, QString> expected[] = {
            {"TyrantNo:", item.TyrantNo},           {"TyrantName:", item.TyrantName},
            {"TyrantID:", item.TyrantID},           {"TyrantYear:", item.TyrantYear},
            {"TyrantEvent:", item.TyrantEvent},     {"EstablishedDate:", item.EstablishedDate},
            {"EstablishedIP:", item.EstablishedIP}, {"Status:", item.Status},
        };
        // GetDataValue looks up one key at a time and is the reference for the combined parse.
        for (const auto &[key, value] : expected)
            QCOMPARE(value, registry::GetDataValue(piece, QString::fromLatin1(key)));
    }

    void masking_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shown");
        // At lengths 8 and 10 the last four characters are replaced by stars.
        QTest::newRow("8") << "ABCDEFGH"
                           << "ABCD****";
        QTest::newRow("10") << "0123456789"
                            << "012345****";
        // At length 18 the last eight are replaced, so ten stay readable.
        QTest::newRow("18") << "ABCDEFGHIJKLMNOPQR"
                            << "ABCDEFGHIJ********";
        QTest::newRow("4") << "ABCD"
                           << "ABCD****";
        // Lengths without a rule of their own keep their text and get five stars added; length 4,
        // above, gets four.
        QTest::newRow("3") << "ABC"
                           << "ABC*****";
        QTest::newRow("9") << "ABCDEFGHI"
                           << "ABCDEFGHI*****";
        QTest::newRow("0") << ""
                           << "*****";
        QTest::newRow("8 Chinese") << "黑店黑店黑店黑店"
                                   << "黑店黑店****";
        // A character beyond the basic plane counts as two units.
        QTest::newRow("4 units, 2 characters") << QString::fromUtf8("😀😀") << QString::fromUtf8("😀😀****");
    }
    void masking()
    {
        QFETCH(QString, id);
        QFETCH(QString, shown);
        QCOMPARE(registry::maskedIdentifier(id), shown);
    }

    void description_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        // The limit that triggers the cut, 150, is not the length it cuts to. 151 is the shortest
        // text that loses anything, while 91 to 150 characters are shown whole.
        QTest::newRow("151 cut to 90") << 151 << 90;
        QTest::newRow("150 whole") << 150 << 150;
        QTest::newRow("200 cut to 90") << 200 << 90;
        QTest::newRow("91 whole") << 91 << 91;
        QTest::newRow("empty") << 0 << 0;
    }
    void description()
    {
        QFETCH(int, length);
        QFETCH(int, shown);
        QString event;
        // The running alphabet makes neighbouring characters differ, so a cut that kept the wrong
        // part of the text would not compare equal.
        for (int i = 0; i < length; ++i)
            event += QChar(u'a' + i % 26);
        QCOMPARE(registry::shownDescription(event), event.left(shown));
    }

    void insertOutcome_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<InsertOutcome>("outcome");
        QTest::addColumn<QString>("status");
        QTest::newRow("ERROR") << "ERROR" << InsertOutcome::StoreFailure << "Can not add to DB.";
        // "ERROR" is matched with its case, unlike "duplicate", which is found in any case and
        // anywhere in the body.
        QTest::newRow("error is nothing") << "error" << InsertOutcome::None << "";
        QTest::newRow("Duplicate") << "Duplicate" << InsertOutcome::Duplicate << "Already Existed.";
        QTest::newRow("duplicate inside") << "entry is a dUpLiCaTe!" << InsertOutcome::Duplicate << "Already Existed.";
        QTest::newRow("ERROR duplicate") << "ERROR duplicate" << InsertOutcome::Duplicate << "Already Existed.";
        QTest::newRow("fail1") << "fail1" << InsertOutcome::Failure1 << "FAIL1";
        QTest::newRow("Fail2") << "Fail2" << InsertOutcome::Failure2 << "FAIL2";
        QTest::newRow("666") << "666" << InsertOutcome::TooFast << "不能加太快";
        QTest::newRow("ok") << "ok" << InsertOutcome::Added << "已加入 Added";
        QTest::newRow("Ok") << "Ok" << InsertOutcome::Added << "已加入 Added";
        // Despite the word, this answer stands for the daily limit and not for an added entry.
        QTest::newRow("Created") << "Created" << InsertOutcome::DailyLimit << "到達每天加入上限 \n Reached Daily Limit";
        // The body is compared whole and untrimmed: one line end is enough to turn a success into
        // None.
        QTest::newRow("OK with a line end") << "OK\n" << InsertOutcome::None << "";
        QTest::newRow("empty") << "" << InsertOutcome::None << "";
    }
    // None has an empty status text here; the form keeps its earlier status in that case, as
    // insertOutcomes in the screen tests checks.
    void insertOutcome()
    {
        QFETCH(QString, body);
        QFETCH(InsertOutcome, outcome);
        QFETCH(QString, status);
        QCOMPARE(registry::classifyInsertBody(body), outcome);
        QCOMPARE(registry::AddRentTyrantScript::statusText(outcome), status);
    }

    void formEncoding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        // A bare plus would be read as a space by a form decoder, so it has to be escaped.
        QTest::newRow("plus") << "a+b" << QByteArray("a%2Bb");
        QTest::newRow("ampersand and equals") << "a&b=c" << QByteArray("a%26b%3Dc");
        QTest::newRow("space") << "a b" << QByteArray("a%20b");
        // Characters are escaped byte by byte from UTF-8, three bytes for each of these two.
        QTest::newRow("Chinese") << "黑店" << QByteArray("%E9%BB%91%E5%BA%97");
        QTest::newRow("percent") << "100%" << QByteArray("100%25");
        QTest::newRow("unreserved") << "Az09-._~" << QByteArray("Az09-._~");
        QTest::newRow("empty") << "" << QByteArray("");
    }
    void formEncoding()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        // The space in the first name shows that names are escaped like values, and the second
        // field that the given order is kept. An empty value still leaves "k%20y=" in place.
        QCOMPARE(platform::encodeForm({{QStringLiteral("k y"), value}, {QStringLiteral("n"), QStringLiteral("1")}}),
                 "k%20y=" + encoded + "&n=1");
    }
};

// The .moc file below is included because the Q_OBJECT class is defined in this .cpp; without it
// the class's meta-object code would not be built in.
PARVELLAN_UI_TEST_MAIN(RegisterRulesTest)
#include "tst_register_rules.moc"
