#pragma once
// Controller of the record list screen: searching the register, one row per entry, and
// further pages when the list is dragged past its bottom end.

#include "platform/Controller.h"
#include "platform/HttpClient.h"
#include "register/TyrantItem.h"

#include <QPointer>
#include <QQmlComponent>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace testkit {
class MainCanvasProbe;
}

namespace registry {

class MainCanvasScript : public platform::Controller
{
    Q_OBJECT
    QML_ELEMENT
    // The element that rows are copied from; the layout hands it over as a Component.
    Q_PROPERTY(QQmlComponent *rowTemplate READ rowTemplate WRITE setRowTemplate NOTIFY rowTemplateChanged)
    // True while at least one list request is on its way.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // True while pulling the list past its bottom would ask for the next page: a page has
    // been shown since the last reset and no next page is awaited or known to be missing.
    Q_PROPERTY(bool nextPageOnPull READ nextPageOnPull NOTIFY nextPageOnPullChanged)
    // Why the last list request brought nothing, while the screen should say so.
    Q_PROPERTY(Failure failure READ failure NOTIFY failureChanged)
    // Whether the failed request was for a first page (its notice stands above the list)
    // or for the next page (beneath the rows it would have followed).
    Q_PROPERTY(bool failedFirstPage READ failedFirstPage NOTIFY failureChanged)
    // The register has no further entries for this search: the last page has been shown.
    Q_PROPERTY(bool endReached READ endReached NOTIFY endReachedChanged)
    // The contact address when nothing on the device opened it, for the layout to show.
    Q_PROPERTY(QString unopenedAddress READ unopenedAddress NOTIFY unopenedAddressChanged)

public:
    enum class Failure {
        None,
        Unreachable, // no answer, a broken one, or none in time
        Busy,        // the service answered that it ran out of time
    };
    Q_ENUM(Failure)

    static constexpr int RowSlots = 1000;

    // Shared by every instance: the list restores its position when shown unless the report
    // form's back button said otherwise.
    static inline bool NeedRefresh = true;

    using platform::Controller::Controller;
    ~MainCanvasScript() override;

    // Opens the list from the home screen with the newest entries.
    Q_INVOKABLE void Open();

    Q_INVOKABLE void OnRefreshBtnClicked();
    Q_INVOKABLE void ResetPagingInfo();
    Q_INVOKABLE void ResetCanvas();
    Q_INVOKABLE void onScrolBarValueChange(double value = 0);
    Q_INVOKABLE void OnTelegramTypeToggleValueChange(bool value = false);
    Q_INVOKABLE void OnTelegramCategoryDropDownValueChange(int value = 0);
    Q_INVOKABLE void onSearchFieldTyping(const QString &text = {});
    Q_INVOKABLE void OnCreateBtnClicked();
    Q_INVOKABLE void OnBackBtnClicked();
    Q_INVOKABLE void OnContactMeBtnClicked();
    // Sends the request that failed once more: the same page of the search shown.
    Q_INVOKABLE void retry();
    // The whole entry behind a row, as it is read on its own: name, year, identifier masked
    // as in the row, the whole description and the date it was reported; empty for an item
    // that is no row of the list.
    Q_INVOKABLE QVariantMap entryOf(QQuickItem *row) const;

    QQmlComponent *rowTemplate() const { return m_rowTemplate; }
    void setRowTemplate(QQmlComponent *templ);
    bool busy() const { return m_inFlight > 0; }
    bool nextPageOnPull() const { return readyFlag && !NeedToLoadNextDataSet; }
    Failure failure() const { return m_failure; }
    bool failedFirstPage() const { return m_failedFirstPage; }
    bool endReached() const { return m_endReached; }
    QString unopenedAddress() const { return m_unopened; }

signals:
    void rowTemplateChanged();
    void busyChanged();
    void nextPageOnPullChanged();
    void failureChanged();
    void endReachedChanged();
    void unopenedAddressChanged();
    // A list response has been applied (or dropped); for whoever waits on the screen.
    void listAnswered();

protected:
    void created() override;
    void started() override;
    void becameVisible() override;

private:
    // Tests and benchmarks read the paging state and apply pages without a server.
    friend class testkit::MainCanvasProbe;

    void getTopicRecord();
    // What a list request asked for, to judge its answer by.
    struct Asked
    {
        QString searchText;
        bool firstPage = true;
        quint64 serial = 0;
    };
    platform::Routine GetUserData(std::unique_ptr<platform::HttpRequest> request, Asked asked);
    // A request brought no list: say so if it is the latest, and take away rows that
    // belong to another search than the one it was sent for.
    void listFailed(const Asked &asked, Failure why);
    void setFailure(Failure why, bool firstPage);
    void setEndReached(bool reached);
    platform::Routine resetCanvas();
    // Builds rows from a list body (parse and InitializeTopicContent).
    void applyListBody(const QString &body, const QString &searchText = {});
    void InitializeTopicContent();
    void generateItem(const TyrantItem &item, int slot);
    void destroyRows();
    void requestBegun();
    void requestEnded();
    // Tells the layout when the paging flags have changed what a pull would do.
    void pagingChanged();

    QString DN;
    QString PassCode;

    QQuickItem *MainCanvas = nullptr;
    QQuickItem *IndexCanvas = nullptr;
    QQuickItem *AddTelegramCanvas = nullptr;
    QQuickItem *TitleLBL = nullptr;
    QQuickItem *SearchField = nullptr;
    QQuickItem *scrollView = nullptr;
    QQuickItem *scrollContent = nullptr;
    QQuickItem *scrollBar = nullptr;
    QQuickItem *NoResultLbl = nullptr;
    QQuickItem *LoadNextPageLbl = nullptr;
    QQuickItem *CategoryDropdown = nullptr;
    QQuickItem *GroupToggle = nullptr;
    QPointer<QQmlComponent> m_rowTemplate;

    int CurrentPage = 1;
    int TotalRow = 0;
    bool NeedToLoadNextDataSet = false;
    bool readyFlag = false;
    std::array<QPointer<QQuickItem>, RowSlots> TyrantTempItem{};
    // The entry each row was made from, by row slot, for reading it whole.
    std::vector<TyrantItem> m_rowEntries = std::vector<TyrantItem>(RowSlots);
    QStringList items;
    std::vector<std::optional<TyrantItem>> tyrantItem;

    bool m_searchFiltering = false;
    int m_inFlight = 0;
    bool m_nextPageOnPull = false;
    // The search the rows (or the no-result notice) on screen answer; none while empty.
    std::optional<QString> m_shownSearch;
    quint64 m_lastSerial = 0;
    Failure m_failure = Failure::None;
    bool m_failedFirstPage = true;
    bool m_endReached = false;
    QString m_unopened;
};

} // namespace registry
