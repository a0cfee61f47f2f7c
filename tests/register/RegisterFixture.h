#pragma once
// The whole application pointed at a scripted register: what every register screen test
// starts from. Script the server's answers first, then start().

#include "tests/support/AppHarness.h"
#include "tests/register/ScriptedServer.h"

#include "register/MainCanvasScript.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace testkit {

inline const QString kAccessCode = QStringLiteral("k7Qm2Xv9Rb");

// A list body of `count` well-formed entries numbered from `from`.
QByteArray entries(int from, int count, const QByteArray &prefix = "Shop");

// The configuration override for a register at `base`; requests time out after
// `timeoutSeconds`.
QByteArray registerConfig(const QString &base, const QString &accessCode = kAccessCode, int timeoutSeconds = 1);

void fillReport(App &app, const QString &name, const QString &id, const QString &event);

struct RegisterFixture
{
    // The list is reset when it is next opened, as on a first start.
    RegisterFixture();
    // The configuration override goes with the test.
    ~RegisterFixture();
    RegisterFixture(const RegisterFixture &) = delete;
    RegisterFixture &operator=(const RegisterFixture &) = delete;

    ScriptedServer server;
    App app; // destroyed before the server, so no request outlives it

    // Writes `config` (by default: this server, the test access code) and starts the app.
    [[nodiscard]] bool start(const QByteArray &config = {});

    registry::MainCanvasScript *listScript();
    // Does `action`, then waits for the list's next answer; false, having said why, when the
    // action fails or no answer comes.
    [[nodiscard]] bool answered(const std::function<bool()> &action);
    // Opens the list from the home screen and waits for the answer to its reset request;
    // nullptr, having said why, when that does not happen.
    [[nodiscard]] registry::MainCanvasScript *openList();
    // Real drags up the list until it has been pulled past its bottom far enough to ask for
    // the next page (the list may need a few to get there); false when it never asks.
    [[nodiscard]] bool dragUntilRequested();
};

} // namespace testkit
