import QtQuick
import QtQuick.Layouts
import Parvellan
import "scroll.js" as Scroll

// The whole application: the background object, the home screen and its text panels.
Window {
    id: root
    width: 390
    height: 844
    minimumWidth: 320
    minimumHeight: 320
    visible: true
    title: "Parvellan"
    color: Theme.paper
    // The Basic style's controls (combo boxes, the switch, fields, scroll bars) take their
    // colours from here, so they wear the theme on every platform.
    palette {
        window: Theme.paper
        windowText: Theme.ink
        base: Theme.card
        alternateBase: Theme.paper
        text: Theme.ink
        placeholderText: Theme.inkSoft
        button: Theme.card
        buttonText: Theme.ink
        brightText: Theme.accentInk
        highlight: Theme.accent
        highlightedText: Theme.accentInk
        light: Theme.card
        midlight: Theme.edge    // the switch's track while off
        mid: Theme.edge
        dark: Theme.accent
        shadow: Theme.ink
        toolTipBase: Theme.ink
        toolTipText: Theme.accentInk
    }

    // The back key and Escape close whatever is on top.
    BackKey {}
    // Whatever takes the keyboard's focus is scrolled into sight.
    onActiveFocusItemChanged: Scroll.reveal(activeFocusItem)

    // What each layer leaves reachable: a full-screen ad covers everything, a text panel
    // the home screen beneath it.
    readonly property bool textPanelOpen: privacyPanel.visible || termsPanel.visible

    Background {
        id: background
        anchors.fill: parent
        overlay: adLayer
    }

    IndexCanvas {
        id: indexCanvas
        anchors.fill: parent
        bannerReserve: adLayer.bannerReserve
        covered: adLayer.covered || root.textPanelOpen
        HomeRegisterButtons { Layout.fillWidth: true }
    }

    // Parts hidden at launch (the register's screens, the twelve signs) are made just after
    // the first frame is shown (Later), so that the home screen comes up sooner.
    // completeLayout() makes them at once, for whatever needs one before that.
    property bool layoutComplete: false
    signal completing()
    function completeLayout() {
        if (layoutComplete)
            return
        completing()
        layoutComplete = true
    }
    onFrameSwapped: if (!layoutComplete) Qt.callLater(root.completeLayout) // qmllint disable type

    Later {
        id: registerScreens
        anchors.fill: parent
        z: 3
        properties: ({ covered: Qt.binding(() => adLayer.covered), width: Qt.binding(() => registerScreens.width),
                       height: Qt.binding(() => registerScreens.height) })
        source: "RegisterScreens.qml"
    }

    TextPanel {
        id: privacyPanel
        objectName: "PrivacyPanel"
        covered: adLayer.covered
        anchors.fill: parent
        z: 5
        text: Chrome.texts.privacyText
        onBack: privacyScript.OnBackBtnClicked()
        PrivacyScript { id: privacyScript }
    }

    TextPanel {
        id: termsPanel
        objectName: "TermsPanel"
        covered: adLayer.covered
        anchors.fill: parent
        z: 5
        text: Chrome.texts.termsText
        onBack: termsScript.OnBackBtnClicked()
        TermsScript { id: termsScript }
    }

    // Ads appear above every screen; the banner's strip is kept free by the reading.
    AdLayer {
        id: adLayer
        anchors.fill: parent
        z: 10
    }
}
