/*
 * Builds the config, entry text and form input for register tests, and drives the list through
 * real clicks and drags. The server must be scripted before start() writes the override and
 * launches the app; listScript() and the helpers built on it need the running app. Success is
 * judged from two sides: the script's listAnswered signal and the server's count of list requests.
 */
#include "tests/register/RegisterFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace testkit {

// With from 21 and count 2 this yields Shop21 with AB100021, then Shop22 with AB100022. A count of
// zero gives an empty body.
QByteArray entries(int from, int count, const QByteArray &prefix)
{
    QByteArray body;
    for (int no = from; no < from + count; ++no)
        body += "TyrantNo:" + QByteArray::number(no) + "||TyrantName:" + prefix + QByteArray::number(no)
            + "||TyrantID:AB" + QByteArray::number(100000 + no) + "||TyrantYear:2020"
            + "||TyrantEvent:Charged twice and refused a refund||EstablishedDate:2021-01-02T03:04:05.000Z"
            + "||EstablishedIP:127.0.*.*||Status:0;;;";
    return body;
}

// Both strings go into the JSON unescaped, so they must hold no quote or backslash.
QByteArray registerConfig(const QString &base, const QString &accessCode, int timeoutSeconds)
{
    return QStringLiteral(R"({"serviceBaseAddress": "%1", "accessCode": "%2", "requestTimeoutSeconds": %3})")
        .arg(base, accessCode)
        .arg(timeoutSeconds)
        .toUtf8();
}

void fillReport(App &app, const QString &name, const QString &id, const QString &event)
{
    app.item("TyrantNameInput")->setProperty("text", name);
    app.item("TyrantIDInput")->setProperty("text", id);
    app.item("TyrantEventInput")->setProperty("text", event);
}

// The flag is static and outlives a fixture, so it is set again for each test.
RegisterFixture::RegisterFixture() { registry::MainCanvasScript::NeedRefresh = true; }

RegisterFixture::~RegisterFixture() { writeConfigOverride({}); }

bool RegisterFixture::start(const QByteArray &config)
{
    writeConfigOverride(config.isEmpty() ? registerConfig(server.base()) : config);
    return app.start();
}

registry::MainCanvasScript *RegisterFixture::listScript()
{
    return app.item("MainCanvas")->findChild<registry::MainCanvasScript *>();
}

bool RegisterFixture::answered(const std::function<bool()> &action)
{
    // The spy is in place before the action runs, so an answer that arrives during the action
    // still counts.
    QSignalSpy spy(listScript(), &registry::MainCanvasScript::listAnswered);
    if (!action())
        return false;
    if (!QTest::qWaitFor([&] { return spy.count() == 1; }, 10000)) {
        qWarning("the list request got no answer");
        return false;
    }
    return true;
}

registry::MainCanvasScript *RegisterFixture::openList()
{
    // Compared as a difference, because earlier requests stay in the server's record.
    const int before = server.count(ScriptedServer::List);
    if (!answered([this] { return app.click("FindBtn"); }))
        return nullptr;
    if (server.count(ScriptedServer::List) != before + 1) {
        qWarning("opening the list sent %d requests", server.count(ScriptedServer::List) - before);
        return nullptr;
    }
    return listScript();
}

bool RegisterFixture::dragUntilRequested()
{
    const int before = server.count(ScriptedServer::List);
    for (int tries = 0; tries < 10 && server.count(ScriptedServer::List) == before; ++tries)
        if (!app.pull(app.item("scrollView"), -600))
            return false;
    // A drag returns before its request has reached the server, hence the wait. Only the request
    // is awaited here, not its answer.
    if (!QTest::qWaitFor([&] { return server.count(ScriptedServer::List) == before + 1; })) {
        qWarning("dragging sent %d requests for the next page", server.count(ScriptedServer::List) - before);
        return false;
    }
    return true;
}

} // namespace testkit
