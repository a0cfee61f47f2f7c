// The lunar new year of each birth year: the table against the calendar's own rule, worked
// out from the moon and the sun, and the day shown with the sign a chosen birth year opens.

#include "tests/support/AppHarness.h"

#include "almanac/LunarNewYear.h"
#include "shell/ChromeText.h"

#include <QDateTime>
#include <algorithm>
#include <QLocale>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double degrees) { return degrees * kPi / 180; }

// The moment of new moon number k after that of 6 January 2000, as a Julian day in
// terrestrial time (the mean lunation with the main periodic terms; within a minute or two).
double newMoon(double k)
{
    const double T = k / 1236.85;
    const double jde = 2451550.09766 + 29.530588861 * k + 0.00015437 * T * T - 0.000000150 * T * T * T
        + 0.00000000073 * T * T * T * T;
    const double E = 1 - 0.002516 * T - 0.0000074 * T * T;
    const double M = rad(2.5534 + 29.10535670 * k - 0.0000014 * T * T);
    const double Mp = rad(201.5643 + 385.81693528 * k + 0.0107582 * T * T + 0.00001238 * T * T * T);
    const double F = rad(160.7108 + 390.67050284 * k - 0.0016118 * T * T - 0.00000227 * T * T * T);
    const double O = rad(124.7746 - 1.56375588 * k + 0.0020672 * T * T);
    using std::sin;
    const double terms = -0.40720 * sin(Mp) + 0.17241 * E * sin(M) + 0.01608 * sin(2 * Mp) + 0.01039 * sin(2 * F)
        + 0.00739 * E * sin(Mp - M) - 0.00514 * E * sin(Mp + M) + 0.00208 * E * E * sin(2 * M)
        - 0.00111 * sin(Mp - 2 * F) - 0.00057 * sin(Mp + 2 * F) + 0.00056 * E * sin(2 * Mp + M) - 0.00042 * sin(3 * Mp)
        + 0.00042 * E * sin(M + 2 * F) + 0.00038 * E * sin(M - 2 * F) - 0.00024 * E * sin(2 * Mp - M) - 0.00017 * sin(O)
        - 0.00007 * sin(Mp + 2 * M) + 0.00004 * sin(2 * Mp - 2 * F) + 0.00004 * sin(3 * M)
        + 0.00004 * sin(Mp + M - 2 * F) + 0.00003 * sin(2 * Mp + 2 * F) - 0.00003 * sin(Mp + M + 2 * F)
        + 0.00003 * sin(Mp - M + 2 * F) - 0.00002 * sin(Mp - M - 2 * F) - 0.00002 * sin(3 * Mp + M)
        + 0.00002 * sin(4 * Mp);
    return jde + terms;
}

// The December solstice of a year, as a Julian day in terrestrial time.
double decemberSolstice(int year)
{
    const double Y = (year - 2000) / 1000.0;
    const double jde0 = 2451900.05952 + 365242.74049 * Y - 0.06223 * Y * Y - 0.00823 * Y * Y * Y;
    const double T = (jde0 - 2451545.0) / 36525;
    const double W = rad(35999.373 * T - 2.47);
    const double dl = 1 + 0.0334 * std::cos(W) + 0.0007 * std::cos(2 * W);
    static const double kTerms[][3]
        = {{485, 324.96, 1934.136}, {203, 337.23, 32964.467}, {199, 342.08, 20.186},   {182, 27.85, 445267.112},
           {156, 73.14, 45036.886}, {136, 171.52, 22518.443}, {77, 222.54, 65928.934}, {74, 296.72, 3034.906},
           {70, 243.58, 9037.513},  {58, 119.81, 33718.147},  {52, 297.17, 150.678},   {50, 21.02, 2281.226},
           {45, 247.54, 29929.562}, {44, 325.15, 31555.956},  {29, 60.93, 4443.417},   {18, 155.12, 67555.328},
           {17, 288.79, 4562.452},  {16, 198.04, 62894.029},  {14, 199.76, 31436.921}, {12, 95.39, 14577.848},
           {12, 287.11, 31931.756}, {12, 320.81, 34777.259},  {9, 227.73, 1222.114},   {8, 15.45, 16859.074}};
    double S = 0;
    for (const auto &t : kTerms)
        S += t[0] * std::cos(rad(t[1] + t[2] * T));
    return jde0 + 0.00001 * S / dl;
}

// The calendar day in China Standard Time (UTC+8) of a moment in terrestrial time.
QDate chinaDay(double jde)
{
    const double utc = jde - 50.0 / 86400; // terrestrial time ran 24 to 69 s ahead in these years
    const QDateTime j2000(QDate(2000, 1, 1), QTime(12, 0), Qt::UTC);
    return j2000.addMSecs(qint64(std::llround((utc - 2451545.0) * 86400000.0))).toOffsetFromUtc(8 * 3600).date();
}

// The calendar's rule: the eleventh month is the one in which the winter solstice falls, and
// the year begins two new moons after it (no leap month falls between them in these years).
QDate byTheSky(int year)
{
    const QDate solstice = chinaDay(decemberSolstice(year - 1));
    const double k0 = std::floor((year - 1 + 330 / 365.25 - 2000) * 12.3685);
    std::vector<QDate> moons;
    for (double k = k0 - 2; k < k0 + 6; ++k)
        moons.push_back(chinaDay(newMoon(k)));
    std::size_t eleventh = 0;
    for (std::size_t i = 0; i < moons.size(); ++i)
        if (moons[i] <= solstice)
            eleventh = i;
    return moons.at(eleventh + 2);
}

} // namespace

class LunarNewYearTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    void tableAgreesWithTheSky()
    {
        for (int year = almanac::kFirstLunarNewYear; year <= almanac::kLastLunarNewYear; ++year) {
            const std::optional<QDate> day = almanac::lunarNewYear(year);
            QVERIFY(day);
            QVERIFY2(*day == byTheSky(year),
                     qPrintable(QStringLiteral("%1: the table says %2, the sky %3")
                                    .arg(year)
                                    .arg(day->toString(Qt::ISODate), byTheSky(year).toString(Qt::ISODate))));
        }
        QVERIFY(!almanac::lunarNewYear(1935));
        QVERIFY(!almanac::lunarNewYear(2023));
    }

    void sentences_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("1990") << "1990"
                              << "Lunar New Year 1990: 27 January"
                              << "1990 年農曆新年：1 月 27 日";
        QTest::newRow("1985, the latest") << "1985"
                                          << "Lunar New Year 1985: 20 February"
                                          << "1985 年農曆新年：2 月 20 日";
        QTest::newRow("not a year of the table") << "1935"
                                                 << ""
                                                 << "";
        QTest::newRow("not a year") << "19a0"
                                    << ""
                                    << "";
    }
    void sentences()
    {
        QFETCH(QString, year);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        const auto entries = shell::chromeEntries();
        const auto row = std::find_if(entries.begin(), entries.end(),
                                      [](const shell::ChromeEntry &e) { return qstrcmp(e.key, "lunarNewYear") == 0; });
        QVERIFY(row != entries.end());
        QCOMPARE(almanac::LunarNewYear::sentence(year, QString::fromStdU16String(std::u16string(row->en))), english);
        QCOMPARE(almanac::LunarNewYear::sentence(year, QString::fromStdU16String(std::u16string(row->zh))), chinese);
    }

    // Chosen in the real popup by keys, a birth year opens its sign with the day its year began.
    void shownWithTheSign()
    {
        testkit::App app;
        QVERIFY(app.start());
        QQuickItem *dropdown = app.item("YearDropdown");
        QVERIFY(app.click(dropdown));
        auto popup = dropdown->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        // 2021 first: 1990 is the thirty-second.
        for (int i = 0; i < 32; ++i)
            QTest::keyClick(app.window(), Qt::Key_Down);
        QCOMPARE(dropdown->property("highlightedIndex").toInt(), 31);
        QTest::keyClick(app.window(), Qt::Key_Return);
        QTRY_VERIFY(app.shown("ContentPanel"));
        QCOMPARE(app.text("TitleLBL", app.item("ContentPanel")), QString("Horse"));
        QVERIFY(app.shown("LunarNewYearLBL"));
        QCOMPARE(app.text("LunarNewYearLBL"), QString("Lunar New Year 1990: 27 January"));
        QVERIFY(app.shown("BornBeforeLBL"));

        // A sign chosen from the twelve shows no birth year's day.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTRY_VERIFY(!app.shown("ContentPanel"));
        QVERIFY(app.click("ZodiacBtn"));
        QVERIFY(app.click("DragonBtn"));
        QTRY_VERIFY(app.shown("ContentPanel"));
        QVERIFY(!app.shown("LunarNewYearLBL"));
    }
};

PARVELLAN_UI_TEST_MAIN(LunarNewYearTest)
#include "tst_lunar_new_year.moc"
