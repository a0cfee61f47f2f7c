#include "register/MainCanvasScript.h"

#include "platform/AppConfig.h"
#include "platform/DebugLog.h"
#include "platform/Elements.h"
#include "platform/UrlOpener.h"
#include "register/Filters.h"
#include "register/Protocol.h"

#include <QDateTime>

#include <algorithm>
#include <exception>

namespace registry {

MainCanvasScript::~MainCanvasScript()
{
    // The routines' frames refer to this object: end them while it is still whole.
    routines().endAll();
}

void MainCanvasScript::setRowTemplate(QQmlComponent *templ)
{
    if (m_rowTemplate == templ)
        return;
    m_rowTemplate = templ;
    emit rowTemplateChanged();
}

void MainCanvasScript::created()
{
    DN = platform::AppConfig::current().text(platform::Setting::ServiceBaseAddress);
    PassCode = platform::AppConfig::current().text(platform::Setting::AccessCode);

    MainCanvas = screen();
    IndexCanvas = layoutElement("IndexCanvas");
    AddTelegramCanvas = layoutElement("AddRentTyrantCanvas");
    TitleLBL = element("TitleLBL");
    SearchField = element("SearchField");
    scrollView = element("scrollView");
    scrollContent = element("scrollContent");
    scrollBar = element("scrollBar");
    NoResultLbl = element("NoResultLbl");
    LoadNextPageLbl = element("LoadNextPageLbl");
    CategoryDropdown = element("CategoryDropdown");
    GroupToggle = element("GroupToggle");
    if (!m_rowTemplate)
        PARVELLAN_WARNING(lcRegister) << "MainCanvasScript: the layout gives no row template; no row can be shown";
}

void MainCanvasScript::started() { platform::setText(TitleLBL, QStringLiteral("黑店記錄冊 \n List of Black Shop")); }

void MainCanvasScript::becameVisible()
{
    DN = platform::AppConfig::current().text(platform::Setting::ServiceBaseAddress);
    if (NeedRefresh && scrollContent) {
        // Anchored position (0, 0). The size offset is zero by construction: the content's
        // width follows the list and its height its rows, so only the position is set here.
        scrollContent->setPosition(QPointF(0, 0));
    }
}

void MainCanvasScript::Open()
{
    platform::show(MainCanvas);
    platform::hide(IndexCanvas);
    ResetCanvas();
}

void MainCanvasScript::OnRefreshBtnClicked()
{
    ResetPagingInfo();
    platform::hide(NoResultLbl);
    if (!platform::text(SearchField).trimmed().isEmpty())
        getTopicRecord();
}

void MainCanvasScript::ResetPagingInfo()
{
    NeedToLoadNextDataSet = false;
    CurrentPage = 1;
    TotalRow = 0;
    readyFlag = false;
    pagingChanged();
    setEndReached(false);
    platform::setScrollValue(scrollBar, 1.0);
}

void MainCanvasScript::ResetCanvas()
{
    platform::setText(SearchField, QString());
    platform::hide(NoResultLbl);
    routines().begin(resetCanvas());
}

platform::Routine MainCanvasScript::resetCanvas()
{
    co_await platform::waitSeconds(0);
    ResetPagingInfo();
    getTopicRecord();
}

void MainCanvasScript::OnTelegramTypeToggleValueChange(bool)
{
    ResetCanvas();
    becameVisible();
}

void MainCanvasScript::OnTelegramCategoryDropDownValueChange(int)
{
    ResetCanvas();
    becameVisible();
}

void MainCanvasScript::onSearchFieldTyping(const QString &)
{
    const FilterGuard guard(m_searchFiltering);
    if (guard.entered())
        filterField(Filter::SearchTyping, SearchField);
}

void MainCanvasScript::OnCreateBtnClicked()
{
    platform::show(AddTelegramCanvas);
    platform::hide(MainCanvas);
}

void MainCanvasScript::OnBackBtnClicked()
{
    CurrentPage = 1;
    ResetCanvas();
    platform::show(IndexCanvas);
    platform::hide(MainCanvas);
}

void MainCanvasScript::OnContactMeBtnClicked()
{
    const QString address = QStringLiteral("mailto:")
        + platform::AppConfig::current().text(platform::Setting::FeedbackMail) + QStringLiteral("?subject=Orlimbic");
    const QString unopened = platform::openAddress(address) ? QString() : platform::shownAddress(address);
    if (unopened != m_unopened) {
        m_unopened = unopened;
        emit unopenedAddressChanged();
    }
}

void MainCanvasScript::retry()
{
    if (m_failure == Failure::None)
        return;
    // A first page starts the list over, as a search does (an empty search too: the list
    // opened with one); a next page is asked for again from where the rows end.
    if (m_failedFirstPage) {
        ResetPagingInfo();
        platform::hide(NoResultLbl);
    }
    getTopicRecord();
}

void MainCanvasScript::getTopicRecord()
{
    const QString searchText = runFilter(Filter::SearchRequest, platform::text(SearchField));
    {
        // Only the request filter's result is written back and sent; the typing filter
        // must not run on it in between.
        const FilterGuard quiet(m_searchFiltering);
        platform::setText(SearchField, searchText);
    }
    try {
        auto request = std::make_unique<platform::HttpRequest>(
            listAddress(DN), listForm(platform::text(SearchField), CurrentPage, PassCode));
        request->limitAnswer(kListAnswerLimit);
        // Whatever failed before is being asked again, or no longer what the user wants.
        setFailure(Failure::None, m_failedFirstPage);
        routines().begin(GetUserData(std::move(request),
                                     Asked{platform::text(SearchField), !NeedToLoadNextDataSet, ++m_lastSerial}));
    } catch (const std::exception &e) {
        PARVELLAN_WARNING(lcRegister) << "GetUserData could not start: " << e.what();
    }
}

void MainCanvasScript::requestBegun()
{
    if (m_inFlight++ == 0)
        emit busyChanged();
}

void MainCanvasScript::requestEnded()
{
    if (--m_inFlight == 0)
        emit busyChanged();
}

void MainCanvasScript::pagingChanged()
{
    if (nextPageOnPull() == m_nextPageOnPull)
        return;
    m_nextPageOnPull = nextPageOnPull();
    emit nextPageOnPullChanged();
}

void MainCanvasScript::setFailure(Failure why, bool firstPage)
{
    if (why == m_failure && firstPage == m_failedFirstPage)
        return;
    m_failure = why;
    m_failedFirstPage = firstPage;
    emit failureChanged();
}

void MainCanvasScript::setEndReached(bool reached)
{
    if (reached == m_endReached)
        return;
    m_endReached = reached;
    emit endReachedChanged();
}

void MainCanvasScript::listFailed(const Asked &asked, Failure why)
{
    // A request sent later decides what the list shows.
    if (asked.serial != m_lastSerial)
        return;
    // Rows of an earlier search must not stand under this one's text as if they matched it.
    if (asked.firstPage && m_shownSearch != asked.searchText) {
        destroyRows();
        platform::hide(NoResultLbl);
        m_shownSearch.reset();
    }
    setFailure(why, asked.firstPage);
}

platform::Routine MainCanvasScript::GetUserData(std::unique_ptr<platform::HttpRequest> request, Asked asked)
{
    requestBegun();
    // The busy count follows the routine however it ends: answered, or its screen hidden
    // (the request, a parameter of the routine, is aborted with it).
    struct InFlight
    {
        MainCanvasScript *list;
        ~InFlight() { list->requestEnded(); }
    } inFlight{this};

    request->send();
    if (!request->isFinished())
        co_await platform::waitForSignal(request.get(), &platform::HttpRequest::finished);

    if (request->failed()) {
        PARVELLAN_WARNING(lcRegister) << request->error();
        listFailed(asked, Failure::Unreachable);
    } else if (request->text() == word(wire::kTimeout)) {
        listFailed(asked, Failure::Busy);
    } else {
        applyListBody(request->text(), asked.searchText);
    }
    emit listAnswered();
}

void MainCanvasScript::applyListBody(const QString &body, const QString &searchText)
{
    const bool noRows = body == word(wire::kNoRows);
    platform::setText(LoadNextPageLbl, noRows ? QStringLiteral("End of Records") : QStringLiteral("Next Page"));
    ParsedList parsed = splitList(body);
    platform::hide(NoResultLbl);
    fillItems(parsed);
    items = std::move(parsed.items);
    tyrantItem = std::move(parsed.tyrantItem);

    if (items.size() >= 2) {
        if (!NeedToLoadNextDataSet)
            m_shownSearch = searchText;
        InitializeTopicContent();
    } else if (CurrentPage == 1) {
        destroyRows();
        platform::show(NoResultLbl);
        m_shownSearch = searchText;
    } else if (noRows) {
        setEndReached(true);
    }
}

void MainCanvasScript::InitializeTopicContent()
{
    const bool nextPage = NeedToLoadNextDataSet;
    if (!nextPage)
        destroyRows();

    const int entries = static_cast<int>(tyrantItem.size()) - 1;
    for (int i = 0; i < entries; ++i)
        if (tyrantItem[static_cast<std::size_t>(i)])
            generateItem(*tyrantItem[static_cast<std::size_t>(i)], i + TotalRow);
    const int firstSlot = TotalRow;
    TotalRow += static_cast<int>(tyrantItem.size());
    // Lay the new rows out now rather than before the next frame: until then the list would
    // still measure its old length, and a finger still pulling past the old bottom would
    // ask for yet another page. Rows size themselves by anchors, so only the content's own
    // stacking is pending; a pass over every row's elements would cost more than the page.
    if (scrollContent)
        scrollContent->ensurePolished();

    if (nextPage)
        platform::stopMovement(scrollView);
    readyFlag = true;
    NeedToLoadNextDataSet = false;

    if (TotalRow >= RowSlots) {
        // The slot array is full: the rest of the register cannot be shown, so no further
        // page is asked for until the list starts over.
        const int dropped = std::max(0, firstSlot + entries - RowSlots);
        PARVELLAN_WARNING(lcRegister) << "the list holds " << RowSlots << " row slots and they are used up at page "
                                      << CurrentPage << ": " << dropped
                                      << " entries of this page are not shown and no further page is requested";
        platform::setText(LoadNextPageLbl, QStringLiteral("End of Records"));
        NeedToLoadNextDataSet = true;
        setEndReached(true);
    }
    pagingChanged();
}

void MainCanvasScript::generateItem(const TyrantItem &item, int slot)
{
    if (slot < 0 || slot >= RowSlots)
        return; // no room; InitializeTopicContent reports it once for the page
    // The template is a Component, never shown itself; its copies start hidden below.
    QQuickItem *row = platform::copyElement(m_rowTemplate, scrollContent);
    if (!row)
        return;
    platform::hide(row);
    QPointer<QQuickItem> &held = TyrantTempItem[static_cast<std::size_t>(slot)];
    if (held)
        platform::destroyElement(held);
    held = row;
    m_rowEntries[static_cast<std::size_t>(slot)] = item;

    platform::setText(platform::findElement(row, QStringLiteral("TyrantName")), shownName(item.TyrantName));
    platform::setText(platform::findElement(row, QStringLiteral("TyrantYear")), shownYear(item.TyrantYear));
    platform::setText(platform::findElement(row, QStringLiteral("TyrantID")), shownIdentifier(item.TyrantID));

    static const QStringList descriptionPath{QStringLiteral("TGDescriptionScrollView"), QStringLiteral("Viewport"),
                                             QStringLiteral("Content"), QStringLiteral("TyrantEvent")};
    if (QQuickItem *description = platform::findElementPath(row, descriptionPath))
        platform::setText(description, shownDescription(item.TyrantEvent));
    else
        PARVELLAN_WARNING(lcRegister) << "row " << slot << ": the row template has no description label at "
                                      << descriptionPath.join(QLatin1Char('/'));
    platform::show(row);
}

void MainCanvasScript::destroyRows()
{
    for (QPointer<QQuickItem> &row : TyrantTempItem) {
        if (row)
            platform::destroyElement(row);
        row = nullptr;
    }
    std::fill(m_rowEntries.begin(), m_rowEntries.end(), TyrantItem{});
}

QVariantMap MainCanvasScript::entryOf(QQuickItem *row) const
{
    const auto held = std::find(TyrantTempItem.begin(), TyrantTempItem.end(), row);
    if (!row || held == TyrantTempItem.end())
        return {};
    const TyrantItem &entry = m_rowEntries[static_cast<std::size_t>(held - TyrantTempItem.begin())];
    // The service writes the moment of the report in UTC; the day is the reader's own.
    const QDateTime reported = QDateTime::fromString(entry.EstablishedDate, Qt::ISODateWithMs);
    return {
        {QStringLiteral("name"), entry.TyrantName},
        {QStringLiteral("year"), entry.TyrantYear},
        {QStringLiteral("identifier"), maskedIdentifier(entry.TyrantID)},
        {QStringLiteral("event"), entry.TyrantEvent},
        {QStringLiteral("date"),
         reported.isValid() ? reported.toLocalTime().date().toString(Qt::ISODate) : entry.EstablishedDate},
    };
}

void MainCanvasScript::onScrolBarValueChange(double)
{
    if (!readyFlag)
        return;
    const double t = platform::scrollSize(scrollBar) * 0.05;
    const double v = platform::scrollValue(scrollBar);
    if (v < 0) {
        const double s = std::min(-v / t, 1.0);
        platform::setScale(LoadNextPageLbl, s);
    } else if (v > 1) {
        // dragged past the top: the notice keeps its size
    } else {
        platform::setScale(LoadNextPageLbl, 0);
    }
    if (v < -t && !NeedToLoadNextDataSet) {
        NeedToLoadNextDataSet = true;
        pagingChanged();
        CurrentPage += 1;
        getTopicRecord();
    }
}

} // namespace registry
