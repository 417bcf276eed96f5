// The designer's controls for the navigation, display, label, legend
// statistics, interval and control-rule settings: each applies to the graph
// as it changes and shows what the graph holds after every edit; values the
// setters refuse are refused in their box.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <cmath>
#include <functional>

#include "DesignerFixture.h"
#include "Fits.h"

namespace {

// Presses Space on a check box, as the keyboard user does.
void Toggle(QCheckBox* box) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
}

// Graph, axis and legend settings behind a check box: on, off, and a change
// made by the program shows after the next edit.
TEST_F(Designer, SettingCheckBoxesApplyAndReload) {
    struct Case {
        const char* name;
        int page;
        std::function<bool(TPlotek&)> get;
        std::function<void(TPlotek&, bool)> set;
    } cases[] = {
        {"WheelZoomCheck", 0, [](TPlotek& g) { return g.WheelZoom(); }, [](TPlotek& g, bool v) { g.SetWheelZoom(v); }},
        {"PanCheck", 0, [](TPlotek& g) { return g.PanAllowed(); }, [](TPlotek& g, bool v) { g.SetPanAllowed(v); }},
        {"ReadoutCheck", 0, [](TPlotek& g) { return g.ShowCursorReadout(); },
         [](TPlotek& g, bool v) { g.SetShowCursorReadout(v); }},
        {"PaletteCheck", 0, [](TPlotek& g) { return g.UsePalette(); }, [](TPlotek& g, bool v) { g.SetUsePalette(v); }},
        {"AntialiasedCheck", 0, [](TPlotek& g) { return g.Antialiased(); },
         [](TPlotek& g, bool v) { g.SetAntialiased(v); }},
        {"DeferredCheck", 0, [](TPlotek& g) { return g.DeferredRepaint(); },
         [](TPlotek& g, bool v) { g.SetDeferredRepaint(v); }},
        {"OverlapCheck", 1, [](TPlotek& g) { return g.XAxis().AvoidLabelOverlap(); },
         [](TPlotek& g, bool v) { g.XAxis().SetAvoidLabelOverlap(v); }},
        {"StatisticsCheck", 2, [](TPlotek& g) { return g.Legend().ShowStatistics(); },
         [](TPlotek& g, bool v) { g.Legend().SetShowStatistics(v); }},
    };
    AddSeries(1, 4);
    Open();
    editor->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->TabbedNotebook1->setCurrentIndex(c.page);
        auto* box = Find<QCheckBox>(c.name);
        ASSERT_FALSE(box->isChecked());
        Toggle(box);
        EXPECT_TRUE(c.get(graph));
        Toggle(box);
        EXPECT_FALSE(c.get(graph));
        // Set behind the designer's back, then any edit reloads the pages.
        c.set(graph, true);
        Type(editor->Edit1, QString("after ") + c.name);
        EXPECT_TRUE(box->isChecked());
        c.set(graph, false);
        Type(editor->Edit1, "title");
        EXPECT_FALSE(box->isChecked());
    }
    graph.SetDeferredRepaint(false);
    EXPECT_TRUE(TestMessages().isEmpty());
}

// Label overlap is a setting of the axis chosen in the axis list.
TEST_F(Designer, LabelOverlapFollowsTheChosenAxis) {
    graph.YAxis_Second().SetAvoidLabelOverlap(true);
    Open();
    EXPECT_FALSE(editor->OverlapCheck->isChecked());
    editor->ComboBox1->setCurrentIndex(2);
    EXPECT_TRUE(editor->OverlapCheck->isChecked());
    editor->ComboBox1->setCurrentIndex(1);
    EXPECT_FALSE(editor->OverlapCheck->isChecked());
    Toggle(editor->OverlapCheck);
    EXPECT_TRUE(graph.YAxis().AvoidLabelOverlap());
    EXPECT_FALSE(graph.XAxis().AvoidLabelOverlap());
}

// A method comparison with its Passing / Bablok fit.
class DesignerIntervals : public Designer {
protected:
    void Fill(TSeries& s, int n) {
        s.SetHoldUpdates(true);
        for (int i = 0; i < n; ++i) s.AddPoint(i, 1.1 * i + ((i * 7) % 5) * 0.3);
        s.SetHoldUpdates(false);
    }
    void OpenOnRules() {
        Open();
        editor->show();
        editor->TabbedNotebook1->setCurrentIndex(3);
        editor->RulesButton->setFocus();
        QTest::keyClick(editor->RulesButton, Qt::Key_Space);
        ASSERT_EQ(editor->SeriesPanes->currentIndex(), 1);
    }
};

QString Shown(double v) { return std::isinf(v) ? QString("unbounded") : QLocale().toString(v, 'g', 6); }

TEST_F(DesignerIntervals, ConfidenceSettingsApplyAndTheIntervalsShow) {
    TSeries& s = graph.Series(1);
    Fill(s, 20);
    s.SetRegressionType(rt_Linear);
    OpenOnRules();
    // Only a Passing / Bablok fit has intervals.
    EXPECT_FALSE(editor->ConfidenceCheck->isEnabled());
    EXPECT_FALSE(editor->ConfidenceEdit->isEnabled());
    EXPECT_TRUE(editor->SlopeText->text().isEmpty());
    s.SetRegressionType(rt_PassingBablok);
    Toggle(editor->RuleChecks[0]);  // any edit reloads
    ASSERT_TRUE(editor->ConfidenceEdit->isEnabled());
    EXPECT_EQ(editor->ConfidenceEdit->text(), DesignerNumberText(0.95, 2));

    auto expectShown = [&] {
        const TCompStats& cs = s.CompStats();
        ASSERT_FALSE(s.RegressionDirty());
        EXPECT_EQ(editor->SlopeText->text(),
                  QString("%1 (%2 to %3)").arg(Shown(cs.Slope), Shown(cs.SlopeLow), Shown(cs.SlopeHigh)));
        EXPECT_EQ(editor->InterceptText->text(),
                  QString("%1 (%2 to %3)").arg(Shown(cs.Intercept), Shown(cs.InterceptLow), Shown(cs.InterceptHigh)));
        EXPECT_EQ(editor->LinearityText->text(),
                  cs.CusumPassed ? "CUSUM passed: linear" : "CUSUM failed: not linear");
    };
    expectShown();
    const QString at95 = editor->SlopeText->text();

    Toggle(editor->ConfidenceCheck);
    EXPECT_TRUE(s.ShowConfidenceLines());

    Type(editor->ConfidenceEdit, "0.5");
    EXPECT_EQ(s.ConfidenceLevel(), 0.5);
    expectShown();
    EXPECT_NE(editor->SlopeText->text(), at95);  // a narrower interval

    // Levels outside (0, 1) are refused in the box: nothing applied, no
    // message box, the graph's value back on Enter.
    for (const char* typed : {"1", "1.5", "0", "-0.2"}) {
        SCOPED_TRACE(typed);
        QLineEdit* box = editor->ConfidenceEdit;
        box->selectAll();
        QTest::keyClicks(box, typed);
        EXPECT_TRUE(box->property("invalid").toBool());
        EXPECT_EQ(editor->StatusLine->text(), fits::kConfidenceLevelMessage);
        QTest::qWait(450);  // the typing pause applies nothing either
        EXPECT_EQ(s.ConfidenceLevel(), 0.5);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->text(), DesignerNumberText(0.5, 2));
        EXPECT_FALSE(box->property("invalid").toBool());
        EXPECT_TRUE(editor->StatusLine->text().isEmpty());
    }
    EXPECT_TRUE(TestMessages().isEmpty());
}

// Too few points for the level: the bounds show as unbounded. With Plotting
// off nothing has computed the fit; the designer shows it computed.
TEST_F(DesignerIntervals, UnboundedIntervalsAndAFitNotYetDrawn) {
    TSeries& s = graph.Series(1);
    Fill(s, 4);
    graph.SetPlotting(false);
    s.SetRegressionType(rt_PassingBablok);
    s.SetConfidenceLevel(0.99);
    ASSERT_TRUE(s.RegressionDirty());
    OpenOnRules();
    ASSERT_FALSE(s.RegressionDirty());
    EXPECT_TRUE(std::isinf(s.CompStats().SlopeLow));
    EXPECT_TRUE(editor->SlopeText->text().contains("unbounded to unbounded")) << editor->SlopeText->text().toStdString();
    EXPECT_TRUE(editor->SlopeText->isReadOnly());
}

TEST_F(DesignerIntervals, RuleBoxesAndTargetApplyAndReload) {
    TSeries& s = graph.Series(1);
    Fill(s, 12);
    s.SetQcRules(qc_1_3s);
    OpenOnRules();
    ASSERT_EQ(editor->RuleChecks.size(), 10u);
    const TQcRules flags[] = {qc_1_2s, qc_1_3s, qc_2_2s, qc_R_4s, qc_4_1s, qc_10x, qc_2of3_2s, qc_3_1s, qc_6x, qc_9x};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        QCheckBox* box = editor->RuleChecks[i];
        const bool was = (s.QcRules() & flags[i]) != 0;
        EXPECT_EQ(box->isChecked(), was);
        const TQcRules before = s.QcRules();
        Toggle(box);
        EXPECT_EQ(s.QcRules(), TQcRules(before ^ flags[i]));  // its own flag, no other
    }
    EXPECT_EQ(s.QcRules(), TQcRules(kAllQcRules & ~qc_1_3s));
    s.SetQcRules(qc_10x);
    Type(editor->TargetMeanEdit, "10");
    EXPECT_EQ(s.QcTargetMean(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(editor->RuleChecks[i]->isChecked(), flags[i] == qc_10x) << i;
    Type(editor->TargetSDEdit, "2.5");
    EXPECT_EQ(s.QcTargetSD(), 2.5);
    EXPECT_EQ(s.QcTargetMean(), 10);

    // A negative SD is refused in its box.
    QLineEdit* sd = editor->TargetSDEdit;
    sd->selectAll();
    QTest::keyClicks(sd, "-1");
    EXPECT_TRUE(sd->property("invalid").toBool());
    EXPECT_EQ(editor->StatusLine->text(), kQcTargetMessage);
    // The long message has a whole line across the window, which keeps its
    // size; the pane still fits.
    EXPECT_TRUE(editor->StatusLine->isVisible());
    EXPECT_GE(editor->StatusLine->height(), editor->StatusLine->fontMetrics().height());
    EXPECT_GE(editor->StatusLine->contentsRect().width(),
              editor->StatusLine->fontMetrics().horizontalAdvance(kQcTargetMessage));
    EXPECT_EQ(editor->size(), QSize(470, 373));
    EXPECT_LE(editor->SeriesPanes->currentWidget()->minimumSizeHint().height(), editor->SeriesPanes->height());
    QTest::keyClick(sd, Qt::Key_Return);
    EXPECT_FALSE(editor->StatusLine->isVisible());
    EXPECT_EQ(s.QcTargetSD(), 2.5);
    EXPECT_EQ(sd->text(), DesignerNumberText(2.5, 4));

    // Another series shows its own settings.
    AddSeries(2, 3);
    editor->FormShow();
    editor->ComboBox5->setCurrentIndex(1);
    EXPECT_TRUE(editor->TargetMeanEdit->text() == DesignerNumberText(0, 4));
    for (QCheckBox* box : editor->RuleChecks) EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(TestMessages().isEmpty());
}

// Without a series the pane's controls are off.
TEST_F(DesignerIntervals, NoSeriesDisablesThePane) {
    OpenOnRules();
    for (QCheckBox* box : editor->RuleChecks) EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(editor->TargetMeanEdit->isEnabled());
    EXPECT_FALSE(editor->ConfidenceEdit->isEnabled());
    EXPECT_TRUE(editor->TargetSDEdit->text().isEmpty());
}

}  // namespace
