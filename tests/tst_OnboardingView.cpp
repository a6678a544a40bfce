/*
 * Qt Test cases that drive an OnboardingView card through its four steps and check its layout,
 * language picker, accessibility polling, drawing and finish behaviour. Before each case, init
 * clears the user defaults, turns the accessibility bus off and builds a fresh RecordingWorkspace
 * and LanguageManager. showCard then builds a card at a chosen step, and the helpers find its
 * children by object name. Trust is simulated by switching the accessibility bus, and analytics
 * events reach m_events through the observer set in initTestCase. Several cases grab images to
 * test pixels and save screenshots as artifacts.
 */
#include "Infrastructure/StringTables.h"
#include "Infrastructure/UserDefaults.h"
#include "Platform/Compositor.h"
#include "Services/AnalyticsService.h"
#include "Services/LanguageManager.h"
#include "Views/OnboardingView.h"
#include "support/AccessibilityBus.h"
#include "support/Artifacts.h"
#include "support/RecordingWorkspace.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>
#include <QVariantAnimation>
#include <QtTest>

// A static object, so it is built before main runs and before QTEST_MAIN creates the application
// object.
static TestEnvironment env;

// The trust polls once a second; a change must show within about that.
constexpr int trustChangeTimeoutMs = 2500;

// A combo box opens its list through a window of Qt's that stands in for the list
// while it rolls or fades in.
bool openingEffectRunning()
{
    // Qt's private effect classes are matched by class name through inherits, since no public type
    // exists to cast to; any one such window still present counts as a running effect.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget *window) {
        return window->inherits("QRollEffect") || window->inherits("QAlphaWidget");
    });
}

class TestOnboardingView : public QObject
{
    Q_OBJECT

    std::unique_ptr<AccessibilityBus::Restorer> m_busRestorer;
    // The card's completion callback and the language manager both work against this workspace,
    // which counts relaunches.
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<LanguageManager> m_languageManager;
    // The card holds a reference to m_languageManager, so it must be destroyed first; cleanup
    // keeps that order.
    std::unique_ptr<OnboardingView> m_card;
    // Incremented by the completion callback of every card built in showCard; init resets it to
    // zero.
    int m_completions = 0;
    QList<AnalyticsService::Event> m_events;

    // Replacing m_card destroys any earlier card first. A failed QVERIFY returns only from this
    // helper, so the calling test carries on and its later checks report the failure.
    void showCard(int startStep)
    {
        m_card = std::make_unique<OnboardingView>(
            startStep, [this] { ++m_completions; }, *m_languageManager);
        m_card->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_card.get()));
    }

    // Returns null when the card has no button of that name; tests rely on this to see that a
    // layout has no Later button, or no primary button at all.
    QPushButton *button(const QString &name) { return m_card->findChild<QPushButton *>(name); }
    QPushButton *primaryButton() { return button(QStringLiteral("primaryButton")); }

    void clickPrimary()
    {
        // Guards against a null button, which QTest::mouseClick would otherwise be handed.
        QVERIFY(primaryButton());
        QTest::mouseClick(primaryButton(), Qt::LeftButton);
    }

    QString labelText(const QString &name)
    {
        auto *label = m_card->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }

    // Reads accessibleName instead of text, and that value is what the tests compare with the
    // plain localized body string.
    QString bodyText()
    {
        auto *label = m_card->findChild<QLabel *>(QStringLiteral("body"));
        return label ? label->accessibleName() : QString();
    }

    // Reads the dynamic "symbol" property on the icon label, not the picture it draws.
    QString iconSymbol() { return m_card->findChild<QLabel *>(QStringLiteral("icon"))->property("symbol").toString(); }

    // Returns the index of the only lit dot among stepDot0 to stepDot3, -1 when none is lit, and
    // -2 as soon as a second lit dot is found; for example, with dots 1 and 3 lit, lit is 1 when
    // index 3 is reached, so the result is -2.
    int litDot()
    {
        int lit = -1;
        for (int index = 0; index < 4; ++index) {
            if (m_card->findChild<QWidget *>(QStringLiteral("stepDot%1").arg(index))->property("lit").toBool()) {
                if (lit != -1)
                    return -2; // more than one
                lit = index;
            }
        }
        return lit;
    }

    // All three conditions must hold. The primary button text is looked up in the card's selected
    // language, so the check still works after the picker changes language.
    bool showsGrantedLayout()
    {
        return m_card->findChild<QWidget *>(QStringLiteral("grantedRow")) && !button(QStringLiteral("laterButton"))
            && primaryButton()->text() == m_card->selectedLanguage().localized("onboarding.next");
    }

    // The exact opposite of showsGrantedLayout. Both can be false at once, for example while the
    // buttons are being rebuilt.
    bool showsNotGrantedLayout()
    {
        return !m_card->findChild<QWidget *>(QStringLiteral("grantedRow")) && button(QStringLiteral("laterButton"))
            && primaryButton()->text() == m_card->selectedLanguage().localized("onboarding.openSystemSettings");
    }

    void pickLanguage(AppLanguage language)
    {
        auto *picker = m_card->findChild<QComboBox *>(QStringLiteral("languagePicker"));
        // The picker items carry the language's raw value as item data. A language missing from
        // the list gives index -1, which clears the selection.
        picker->setCurrentIndex(picker->findData(language.rawValue()));
    }

private slots:
    void initTestCase()
    {
        // The restorer is kept until cleanupTestCase, so the bus state changed by the tests can be
        // put back at the end.
        m_busRestorer = std::make_unique<AccessibilityBus::Restorer>();
        REQUIRE_ACCESSIBILITY_BUS(m_busRestorer->busAvailable());
        // Each event is recorded in order and its properties are dropped, so a test can compare
        // the exact sequence.
        AnalyticsService::shared().setObserverForTesting(
            [this](AnalyticsService::Event event, const AnalyticsService::Properties &) { m_events.append(event); });
    }

    void cleanupTestCase()
    {
        // The observer is removed before the bus is restored, because it captures this test
        // object.
        AnalyticsService::shared().setObserverForTesting(nullptr);
        m_busRestorer.reset();
    }

    void init()
    {
        // A fresh defaults store means hasCompletedOnboarding and ui_language start out absent,
        // which finishing and pickerSwitchesTheCardsTextsOnly check.
        UserDefaults::open()->clear();
        // With the bus off, step 1 starts in the not-granted layout unless a test turns it on
        // first.
        AccessibilityBus::setEnabled(false);
        m_workspace = std::make_unique<RecordingWorkspace>();
        // The process shows English texts; the system locale decides the card's picker.
        UserDefaults::open()->setValue("AppleLanguages", QStringList{QStringLiteral("en")});
        m_languageManager = std::make_unique<LanguageManager>(QLocale(QLocale::English), *m_workspace);
        m_completions = 0;
        m_events.clear();
    }

    void cleanup()
    {
        // The card goes first because it refers to the language manager.
        m_card.reset();
        m_languageManager.reset();
    }

    void walksForwardThroughTheSteps()
    {
        showCard(0);
        QCOMPARE(m_card->size(), OnboardingView::cardSize);
        QVERIFY(m_card->isWindow());
        QVERIFY(m_card->windowFlags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        QVERIFY(m_card->testAttribute(Qt::WA_TranslucentBackground));
        // The picker starts from the system locale, not from the manager's English.
        QCOMPARE(m_card->selectedLanguage(), AppLanguage::fromSystemLocale(QLocale::system()));
        QCOMPARE(litDot(), 0);
        QCOMPARE(iconSymbol(), QStringLiteral("sparkle"));

        // Step 0 has one primary button. At step 1 the Later button moves on without granting
        // anything.
        clickPrimary();
        QCOMPARE(m_card->currentStep(), 1);
        QCOMPARE(litDot(), 1);
        QVERIFY(showsNotGrantedLayout());

        QTest::mouseClick(button(QStringLiteral("laterButton")), Qt::LeftButton);
        QCOMPARE(m_card->currentStep(), 2);
        QCOMPARE(litDot(), 2);
        QVERIFY(m_card->findChild<QTextEdit *>(QStringLiteral("sampleText")));

        clickPrimary();
        QCOMPARE(m_card->currentStep(), 3);
        QCOMPARE(litDot(), 3);
        QCOMPARE(iconSymbol(), QStringLiteral("checkmark.circle.fill"));
        // The step-3 body must contain "30" with no '%' left over, so whatever placeholder the
        // string has was filled in.
        QVERIFY2(bodyText().contains(QStringLiteral("30")), qPrintable(bodyText()));
        QVERIFY(!bodyText().contains(u'%'));
        QCOMPARE(m_completions, 0); // only finishing completes
    }

    void outOfRangeStartStepShowsNothing()
    {
        // Step 7 lies outside 0 to 3. The card shows no lit dot and no primary button, and it does
        // not poll.
        showCard(7);
        QCOMPARE(litDot(), -1);
        QVERIFY(!primaryButton());
        QVERIFY(!m_card->isPollingAccessibility());
    }

    void pickerSwitchesTheCardsTextsOnly()
    {
        showCard(2);
        const AppLanguage english = AppLanguage::English;
        const AppLanguage korean = AppLanguage::Korean;
        pickLanguage(english);
        QCOMPARE(labelText(QStringLiteral("title")), english.localized("onboarding.tryIt.title"));
        // Both values are taken while English is picked, so the Korean switch below can be shown
        // to leave the process-wide table and the plus sign alone.
        const QString processTitle = StringTables::localized("onboarding.tryIt.title");
        const QString plus = labelText(QStringLiteral("plusSign"));

        pickLanguage(korean);
        QCOMPARE(m_card->selectedLanguage(), korean);
        QCOMPARE(labelText(QStringLiteral("title")), korean.localized("onboarding.tryIt.title"));
        QCOMPARE(bodyText(), korean.localized("onboarding.tryIt.body"));
        QCOMPARE(m_card->findChild<QTextEdit *>(QStringLiteral("sampleText"))->toPlainText(),
                 korean.localized("onboarding.tryIt.sampleText"));
        QCOMPARE(primaryButton()->text(), korean.localized("onboarding.next"));
        QVERIFY(labelText(QStringLiteral("title")) != english.localized("onboarding.tryIt.title"));

        // The key caps, the plus sign and the rest of the app keep their texts.
        QStringList keyCaps;
        for (QLabel *badge : m_card->findChildren<QLabel *>(QStringLiteral("keyBadge")))
            keyCaps << badge->text();
        // The key caps must stay in this order, whatever language is picked.
        QCOMPARE(keyCaps, (QStringList{QStringLiteral("Alt"), QStringLiteral("Space")}));
        QCOMPARE(labelText(QStringLiteral("plusSign")), plus);
        QCOMPARE(StringTables::localized("onboarding.tryIt.title"), processTitle);
        // Picking a language only changes the card. The manager stays English and nothing is saved
        // until finishing.
        QCOMPARE(m_languageManager->current(), english);
        QVERIFY(!UserDefaults::open()->contains("ui_language"));
    }

    void sampleTextCanBeSelected()
    {
        showCard(2);
        auto *sample = m_card->findChild<QTextEdit *>(QStringLiteral("sampleText"));
        QVERIFY(sample->isReadOnly());
        // A double click inside the viewport selects a word, so the text can be selected even
        // though it is read-only.
        QTest::mouseDClick(sample->viewport(), Qt::LeftButton, {}, QPoint(30, 20));
        QVERIFY(!sample->textCursor().selectedText().isEmpty());
        // The whole text shows, without a scroll bar.
        QVERIFY(sample->document()->size().height() <= sample->viewport()->height() + 1);
    }

    void pollsOnlyWhileStep1Shows()
    {
        showCard(0);
        // Polling starts only when step 1 shows, not at step 0.
        QVERIFY(!m_card->isPollingAccessibility());
        clickPrimary();
        QVERIFY(m_card->isPollingAccessibility());
        QVERIFY(showsNotGrantedLayout());
        QCOMPARE(iconSymbol(), QStringLiteral("hand.raised.fill"));

        AccessibilityBus::setEnabled(true);
        // The wait allows 2.5 s for a change, to cover a poll once a second.
        QTRY_VERIFY_WITH_TIMEOUT(showsGrantedLayout(), trustChangeTimeoutMs);
        QCOMPARE(iconSymbol(), QStringLiteral("checkmark.shield.fill"));

        // Withdrawn while the step shows: back to the first layout.
        AccessibilityBus::setEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(showsNotGrantedLayout(), trustChangeTimeoutMs);

        // A hidden card does not poll; shown again, it does.
        m_card->hide();
        // Hiding the card must stop the poll right away, with no wait.
        QVERIFY(!m_card->isPollingAccessibility());
        m_card->show();
        QVERIFY(m_card->isPollingAccessibility());

        QTest::mouseClick(button(QStringLiteral("laterButton")), Qt::LeftButton);
        QCOMPARE(m_card->currentStep(), 2);
        // Leaving step 1 by the Later button stops the poll too.
        QVERIFY(!m_card->isPollingAccessibility());
    }

    // A grant changes the icon's picture and colour in a 0.3 s motion, in place: the
    // step and its icon stay, only what lies under the text changes.
    void grantAnimatesTheIconInPlace()
    {
        showCard(1);
        QVERIFY(showsNotGrantedLayout());
        auto *icon = m_card->findChild<QLabel *>(QStringLiteral("icon"));
        auto *title = m_card->findChild<QLabel *>(QStringLiteral("title"));
        AccessibilityBus::setEnabled(true);
        QVariantAnimation *motion = nullptr;
        // The animation only exists as a child of the icon while the motion runs, so finding it
        // shows that the switch has begun.
        QTRY_VERIFY_WITH_TIMEOUT((motion = icon->findChild<QVariantAnimation *>()) != nullptr, trustChangeTimeoutMs);
        QCOMPARE(motion->duration(), OnboardingView::iconSwitchMs);
        QVERIFY(showsGrantedLayout());
        // The same label pointers show that the switch happens in place and the step's widgets are
        // not rebuilt.
        QCOMPARE(m_card->findChild<QLabel *>(QStringLiteral("icon")), icon);
        QCOMPARE(m_card->findChild<QLabel *>(QStringLiteral("title")), title);
        QCOMPARE(iconSymbol(), QStringLiteral("checkmark.shield.fill"));
        // Part of the way, both pictures show; at the end only the green shield.
        const QImage start = icon->pixmap().toImage();
        // The animation is gone when the motion ends, so once it disappears the pixmap shows its
        // final picture.
        QTRY_VERIFY_WITH_TIMEOUT(!icon->findChild<QVariantAnimation *>(), 2000);
        const QImage end = icon->pixmap().toImage();
        QVERIFY(start != end);
        // Despite its name, this ends up holding the first fully opaque pixel, scanning row by row
        // from the top.
        QColor strongest;
        for (int y = 0; y < end.height(); ++y) {
            for (int x = 0; x < end.width(); ++x) {
                const QColor pixel = end.pixelColor(x, y);
                if (pixel.alpha() == 255 && !strongest.isValid())
                    strongest = pixel;
            }
        }
        QVERIFY(strongest.isValid());
        // The pixel must be clearly green: for example (50, 200, 100) passes, because 200 > 130
        // and 200 > 160.
        QVERIFY2(strongest.green() > strongest.red() + 80 && strongest.green() > strongest.blue() + 60,
                 qPrintable(strongest.name()));
    }

    // The language list opens on the card's own dark colour: no light strips above,
    // below or beside its items.
    void pickerListMatchesTheCard()
    {
        showCard(0);
        auto *picker = m_card->findChild<QComboBox *>(QStringLiteral("languagePicker"));
        picker->showPopup();
        // The list lives in its own popup window, so that window is what gets grabbed and
        // measured.
        QWidget *list = picker->view()->window();
        QTRY_VERIFY(list->isVisible());
        QTRY_VERIFY(!openingEffectRunning());
        const QImage image = list->grab().toImage();
        QRegion items;
        for (int row = 0; row < picker->count(); ++row) {
            const QRect item = picker->view()->visualRect(picker->model()->index(row, 0));
            // Item rectangles are in viewport coordinates. They are mapped into the popup window's
            // coordinates so that they line up with the grabbed image.
            items += QRect(picker->view()->viewport()->mapTo(list, item.topLeft()), item.size());
        }
        int light = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (items.contains(QPoint(x, y)))
                    continue;
                const QColor pixel = image.pixelColor(x, y);
                // A pixel outside every item with lightness above 120 counts as a light strip.
                if (pixel.lightness() > 120)
                    ++light;
            }
        }
        // The screenshot is saved before the count is checked, so it exists even when the count
        // fails.
        QVERIFY(!Artifacts::saveScreenshot(*list, QStringLiteral("onboarding_picker_list")).isEmpty());
        QCOMPARE(light, 0);
        picker->hidePopup();
    }

    // With a compositor the card has its shadow around it: black, strongest at the
    // card's edge, fading out over about 30 px; without one, no room and no shadow.
    void shadowWhereTheDesktopComposites()
    {
        showCard(0);
        QCOMPARE(m_card->size(), OnboardingView::cardSize);
        // Without a compositor there is no shadow margin: the card fills the whole widget.
        QCOMPARE(m_card->cardRect(), m_card->rect());
        // The first card is destroyed, so the next one is built while the compositor is running.
        m_card.reset();

        QProcess compositor;
        compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(compositor.waitForStarted());
        // The guard stops the compositor on every way out of the test, including an early return
        // from a failed QVERIFY.
        const auto stop = qScopeGuard([&] {
            compositor.terminate();
            compositor.waitForFinished(3000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(Compositor::isActive(), 5000);
        showCard(0);
        const int margin = OnboardingView::shadowMargin;
        // The shadow margin is added on every side, so the widget grows by twice the margin in
        // width and in height.
        QCOMPARE(m_card->size(), OnboardingView::cardSize + QSize(2 * margin, 2 * margin));
        QCOMPARE(m_card->cardRect(), QRect(QPoint(margin, margin), OnboardingView::cardSize));
        const QImage image = m_card->grab().toImage();
        const int middle = image.height() / 2;
        // This samples just outside the card's left edge at mid-height, and a second point near
        // the window's edge, to check that the shadow fades outward.
        const QColor nearCard = image.pixelColor(margin - 2, middle);
        const QColor farOut = image.pixelColor(2, middle);
        QVERIFY2(nearCard.alpha() > 20 && nearCard.alpha() <= 77, qPrintable(QString::number(nearCard.alpha())));
        QVERIFY(nearCard.red() < 10 && nearCard.green() < 10 && nearCard.blue() < 10);
        QVERIFY2(farOut.alpha() < nearCard.alpha() / 2, qPrintable(QString::number(farOut.alpha())));
        // The corner lies furthest from the card and must be fully transparent.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QVERIFY(!Artifacts::saveScreenshot(*m_card, QStringLiteral("onboarding_shadow")).isEmpty());
    }

    void alreadyTrustedShowsGrantedAtOnce()
    {
        AccessibilityBus::setEnabled(true);
        showCard(1);
        QCOMPARE(litDot(), 1);
        // The answer to the query made as the step comes on screen, before any tick.
        QTRY_VERIFY_WITH_TIMEOUT(showsGrantedLayout(), OnboardingView::pollIntervalMs / 2);
        clickPrimary();
        QCOMPARE(m_card->currentStep(), 2);
        QVERIFY(!m_card->isPollingAccessibility());
    }

    void openSystemSettingsTurnsAccessibilityOn()
    {
        showCard(1);
        QVERIFY(showsNotGrantedLayout());
        clickPrimary();
        // In the not-granted layout the primary button turns the bus on but stays on step 1; the
        // layout then turns to granted through polling.
        QCOMPARE(m_card->currentStep(), 1);
        QCOMPARE(AccessibilityBus::isEnabled(), std::optional<bool>(true));
        QTRY_VERIFY_WITH_TIMEOUT(showsGrantedLayout(), trustChangeTimeoutMs);
    }

    void finishing_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<int>("relaunches");
        // Picking English, the language the manager already shows, needs no relaunch; Korean needs
        // exactly one.
        QTest::newRow("language the app shows") << "en" << 0;
        QTest::newRow("other language") << "ko" << 1;
    }

    void finishing()
    {
        QFETCH(QString, picked);
        QFETCH(int, relaunches);
        showCard(3);
        // fromRawValue returns an optional, and both raw values in the data table are expected to
        // map to a language.
        pickLanguage(*AppLanguage::fromRawValue(picked));
        QVERIFY(!UserDefaults::open()->contains("hasCompletedOnboarding"));

        clickPrimary();
        QCOMPARE(m_completions, 1);
        const auto defaults = UserDefaults::open();
        QCOMPARE(defaults->value("hasCompletedOnboarding").toBool(), true);
        QCOMPARE(defaults->value("ui_language").toString(), picked);
        QCOMPARE(m_languageManager->current().rawValue(), picked);
        QCOMPARE(m_workspace->relaunchCount, relaunches);
        // Finishing must report exactly one OnboardingCompleted event and nothing else.
        QCOMPARE(m_events, QList<AnalyticsService::Event>{AnalyticsService::Event::OnboardingCompleted});
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("trusted");
        // Each language gets steps 0 to 3 untrusted plus step 1 trusted, which gives ten rows in
        // all, for example "ko step 1 granted".
        for (const char *language : {"en", "ko"}) {
            for (int step = 0; step < 4; ++step)
                QTest::addRow("%s step %d", language, step) << language << step << false;
            QTest::addRow("%s step 1 granted", language) << language << 1 << true;
        }
    }

    void screenshots()
    {
        QFETCH(QString, language);
        QFETCH(int, step);
        QFETCH(bool, trusted);
        // Trust is set before the card is built, so step 1 can start in either layout.
        AccessibilityBus::setEnabled(trusted);
        showCard(step);
        pickLanguage(*AppLanguage::fromRawValue(language));
        // The trust answers on a later turn of the event loop; a layout switched then
        // shows its buttons on the turn after.
        QTRY_VERIFY_WITH_TIMEOUT((step != 1 || showsGrantedLayout() == trusted) && primaryButton()
                                     && primaryButton()->isVisible(),
                                 trustChangeTimeoutMs);
        // The result is, for example, "onboarding_ko_step1_granted" or "onboarding_en_step2".
        const QString name = QStringLiteral("onboarding_%1_step%2%3")
                                 .arg(language)
                                 .arg(step)
                                 .arg(trusted ? QStringLiteral("_granted") : QStringLiteral(""));
        // Everything fits between the picker and the dots.
        auto *picker = m_card->findChild<QWidget *>(QStringLiteral("languagePicker"));
        auto *firstDot = m_card->findChild<QWidget *>(QStringLiteral("stepDot0"));
        // The button's rectangle is mapped into card coordinates so that it can be compared with
        // the first dot's top edge.
        const QRect button(primaryButton()->mapTo(m_card.get(), QPoint()), primaryButton()->size());
        QVERIFY(button.bottom() < firstDot->mapTo(m_card.get(), QPoint()).y());
        // Steps without an icon label fall back to the title as the topmost content.
        QWidget *top = m_card->findChild<QLabel *>(QStringLiteral("icon"));
        if (!top)
            top = m_card->findChild<QLabel *>(QStringLiteral("title"));
        QVERIFY(top->mapTo(m_card.get(), QPoint()).y() > picker->mapTo(m_card.get(), QPoint()).y() + picker->height());
        QVERIFY(!Artifacts::saveScreenshot(*m_card, name).isEmpty());
    }
};

QTEST_MAIN(TestOnboardingView)
#include "tst_OnboardingView.moc"
