// The words of the register protocol, written once for the app and the service alike: the
// endpoint paths, the form fields, the bodies each side tells apart, the entry list encoding
// and the field length rules. Plain C++ without Qt, so the service can include it too.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace wire {

// Appended to the base address (app) or base path (service).
inline constexpr std::string_view kListPath = "/GetALLBlackShop_V1.php";
inline constexpr std::string_view kInsertPath = "/InsertShopDetail.php";

// Form fields, in the order the app sends them.
inline constexpr std::string_view kSearchText = "SearchText";
inline constexpr std::string_view kCurrentPage = "CurrentPage";
inline constexpr std::string_view kPassCode = "PassCode";
inline constexpr std::string_view kTyrantName = "TyrantName";
inline constexpr std::string_view kTyrantID = "TyrantID";
inline constexpr std::string_view kTyrantEvent = "TyrantEvent";
inline constexpr std::string_view kTyrantYear = "TyrantYear";

// List answers that are not an entry list.
inline constexpr std::string_view kTimeout = "TIMEOUT";
inline constexpr std::string_view kNoRows = "No rows";

// Entry list encoding: every entry ends with kEntryEnd; its fields are joined by
// kFieldSeparator, each field a key (colon included) followed by its value.
inline constexpr std::string_view kEntryEnd = ";;;";
inline constexpr std::string_view kFieldSeparator = "||";

// In the order the service writes them.
enum class Key : std::size_t {
    TyrantNo,
    TyrantName,
    TyrantID,
    TyrantYear,
    TyrantEvent,
    EstablishedDate,
    EstablishedIP,
    Status
};
// clang-format off
inline constexpr std::array<std::string_view, 8> kEntryKeys = {
    "TyrantNo:",    "TyrantName:",      "TyrantID:",      "TyrantYear:",
    "TyrantEvent:", "EstablishedDate:", "EstablishedIP:", "Status:",
};
// clang-format on
constexpr std::string_view key(Key k) { return kEntryKeys[static_cast<std::size_t>(k)]; }

// Insert answers as the service writes them. The app reads them more loosely (upper-cased,
// "DUPLICATE" anywhere), which these exact spellings all satisfy.
inline constexpr std::string_view kAnswerError = "ERROR";
inline constexpr std::string_view kAnswerDuplicate = "DUPLICATE";
inline constexpr std::string_view kAnswerFail1 = "FAIL1"; // wrong or missing access code
inline constexpr std::string_view kAnswerFail2 = "FAIL2"; // a field fails validation
inline constexpr std::string_view kAnswerTooFast = "666";
inline constexpr std::string_view kAnswerOk = "OK";
inline constexpr std::string_view kAnswerDailyLimit = "CREATED";

// Lengths after trimming, in UTF-16 code units, both ends included.
struct LengthRule
{
    std::size_t min, max;
};
inline constexpr LengthRule kNameLength{2, 20};
inline constexpr LengthRule kIdentLength{2, 70};
inline constexpr LengthRule kEventLength{20, 200};
// The year is four digits.
inline constexpr std::size_t kYearDigits = 4;

// The most entries one list page holds, whatever page size the service is set to.
inline constexpr std::size_t kMaxPageEntries = 1000;

// Characters that change the direction of the text around them (embeddings, overrides,
// isolates and marks). No stored value holds one, so none can turn a shown neighbour round.
constexpr bool isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

} // namespace wire
