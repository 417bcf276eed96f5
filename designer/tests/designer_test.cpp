// The Graph Designer on a live graph: loading shows the graph's values and
// applies nothing, edits go through the setters and repaint (counted by
// OnPaintEnd), bad numbers are reported and change nothing, and the series
// page chooses, edits and deletes series.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <memory>
#include <optional>

#include "DesignerFixture.h"

namespace {

// Drives the designer's widgets from code and reads the results back from the graph, and the other
// way round for loading. Graph settings made before Open() are what the pages must show; after it,
// changes to `editor` widgets must arrive in `graph`. The fixture supplies the answers a user
// would give, through `chosenColor`, `chosenFont` and `confirmAnswer`, and records `paints` and
// `questions`, so a test sets the answer before the click that needs it. `paints` keeps counting,
// so it is set back to 0 ahead of a step whose own repaints matter.
TEST_F(Designer, WindowAndControlsCarryTheirNames) {
    Open();
    EXPECT_EQ(editor->objectName(), "PlotekEdit");
    EXPECT_EQ(editor->windowTitle(), "Graph Designer");
    EXPECT_EQ(editor->TabbedNotebook1->count(), 4);
    EXPECT_EQ(editor->TabbedNotebook1->tabText(3), "Series");
    EXPECT_EQ(Find<QCheckBox>("CheckBox2")->text(), "Allow Duplicate X Values (all  series)");
    for (const char* name : {"SpinEdit12", "ComboBox8", "gridstyle", "Edit13", "SpinEdit22", "Button15"})
        EXPECT_NE(editor->findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(Designer, OpeningShowsTheGraphAndAppliesNothing) {
    graph.Appearance().SetGraphTitle("Hello");
    // A margin of 1 lies below what SpinEdit8 can show. Loading it moves the box to 2, and a
    // change signal handled during loading would write that 2 into the graph.
    graph.Dimensions().SetTopMargin(1);
    graph.Dimensions().SetXAxisTitleOffset(9);
    graph.XAxis().SetMin(15.37);
    graph.XAxis().SetOffsetType(ao_percentage);
    graph.YAxis().SetTitle("Y title");
    graph.Legend().Setleft(77);
    Open();
    EXPECT_EQ(paints, 0);
    EXPECT_TRUE(editor->Live);
    EXPECT_EQ(editor->CurrentAxis, &graph.XAxis());
    EXPECT_EQ(editor->Edit1->text(), "Hello");
    EXPECT_EQ(editor->SpinEdit8->value(), 2);  // shown clamped...
    EXPECT_EQ(graph.Dimensions().TopMargin(), 1);  // ...but not applied
    EXPECT_EQ(editor->SpinEdit12->value(), 9);
    EXPECT_EQ(editor->Edit4->text(), "15.37");
    // The page shows the minimum as rounded text. Comparing the property itself shows that the
    // text was not parsed and stored again while loading.
    EXPECT_DOUBLE_EQ(graph.XAxis().Min(), 15.37);
    EXPECT_TRUE(editor->Edit2->isEnabled());
    EXPECT_FALSE(editor->CheckBox10->isChecked());
    // Edit4 holds the axis minimum and can be typed into only while CheckBox10, automatic scaling,
    // is off.
    EXPECT_TRUE(editor->Edit4->isEnabled());
    EXPECT_TRUE(editor->RadioButton1->isChecked());
    // ComboBox3 sets the log cycle divisions, so it stays disabled while RadioButton1, neither log
    // nor time, is chosen.
    EXPECT_FALSE(editor->ComboBox3->isEnabled());
    EXPECT_EQ(editor->gridstyle->currentText(), "Dot Dot");
    EXPECT_EQ(editor->SpinEdit16->value(), 77);
    // The graph has no series yet, so the current series is null and the controls that need one
    // must be disabled.
    EXPECT_EQ(editor->CurrentSeries, nullptr);
    EXPECT_FALSE(editor->ComboBox5->isEnabled());
    EXPECT_FALSE(editor->CheckBox1->isEnabled());
    EXPECT_FALSE(editor->ComboBox8->isEnabled());

    // Choosing another axis reloads the page from it, still applying nothing.
    editor->ComboBox1->setCurrentIndex(1);
    // The count still runs from Open(), so this covers both the first load and the reload for the
    // other axis.
    EXPECT_EQ(paints, 0);
    EXPECT_EQ(editor->CurrentAxis, &graph.YAxis());
    EXPECT_EQ(editor->Edit3->text(), "Y title");
    // Edit2 was enabled for the X axis, whose offset type was set to ao_percentage, and is
    // disabled for the Y axis, which keeps its default.
    EXPECT_FALSE(editor->Edit2->isEnabled());
}

TEST_F(Designer, EditsGoThroughTheSettersAndRepaint) {
    Open();
    editor->Edit1->setText("New title");
    EXPECT_EQ(graph.Appearance().GraphTitle(), "New title");
    EXPECT_GT(paints, 0);

    paints = 0;
    editor->SpinEdit8->setValue(55);
    EXPECT_EQ(graph.Dimensions().TopMargin(), 55);
    EXPECT_GT(paints, 0);

    editor->gridstyle->setCurrentIndex(2);
    EXPECT_EQ(graph.Appearance().GridStyle(), psDash);
    editor->CheckBox12->setChecked(true);
    EXPECT_TRUE(graph.Appearance().CrossAtZero());
    editor->SpinEdit14->setValue(250);  // the box's bound
    EXPECT_EQ(graph.Appearance().Crosslength(), 100);

    // A value the setter refuses leaves the property, and the box shows it.
    editor->SpinEdit6->setValue(95);
    EXPECT_EQ(graph.Appearance().MaxSteps(), 50);
    // The handler has to read the property back after setting it; otherwise the box would go on
    // showing 95 while the graph works with 50.
    EXPECT_EQ(editor->SpinEdit6->value(), 50);

    // Axis page: the title offset of the second Y axis is the Y axes' field.
    editor->ComboBox1->setCurrentIndex(2);
    editor->SpinEdit12->setValue(17);
    EXPECT_EQ(graph.Dimensions().YAxisTitleOffset(), 17);
    // The X offset keeps its 4, which shows that SpinEdit12 writes to the field of the axis chosen
    // in ComboBox1.
    EXPECT_EQ(graph.Dimensions().XAxisTitleOffset(), 4);
    editor->Edit3->setText("Second");
    EXPECT_EQ(graph.YAxis_Second().Title(), "Second");

    editor->RadioButton3->setChecked(true);
    // Time and log scale exclude each other on this page: choosing one radio button sets its flag,
    // clears the other and enables only the combo box that belongs to it.
    EXPECT_TRUE(graph.YAxis_Second().ShowAsTime());
    EXPECT_FALSE(graph.YAxis_Second().LogScale());
    EXPECT_TRUE(editor->ComboBox4->isEnabled());
    EXPECT_FALSE(editor->ComboBox3->isEnabled());
    editor->ComboBox4->setCurrentIndex(4);
    EXPECT_EQ(graph.YAxis_Second().DateTickType(), dt_daily);
    editor->RadioButton2->setChecked(true);
    EXPECT_TRUE(graph.YAxis_Second().LogScale());
    EXPECT_FALSE(graph.YAxis_Second().ShowAsTime());
    editor->ComboBox3->setCurrentIndex(3);
    // Entry 3 means 5 divisions, so the list index is translated and is not itself the stored
    // value.
    EXPECT_EQ(graph.YAxis_Second().LogCycleDivisions(), 5);

    // Legend page.
    paints = 0;
    // The legend may start left of the graph's edge. A spin box left at Qt's default minimum of 0
    // would turn -30 into 0.
    editor->SpinEdit16->setValue(-30);
    EXPECT_EQ(graph.Legend().left(), -30);
    editor->RadioButton5->setChecked(true);
    EXPECT_EQ(graph.Legend().Layout(), lsDown);
    editor->CheckBox16->setChecked(true);
    EXPECT_EQ(graph.Legend().borderStyle(), bsSingle);
}

TEST_F(Designer, ColourAndFontButtonsApplyTheChosenValueOnly) {
    Open();
    auto* button7 = Find<QPushButton>("Button7");
    button7->click();  // cancelled
    // With no colour chosen the click must leave the property as it was.
    EXPECT_EQ(graph.Appearance().BackgroundColor(), clWhite);
    chosenColor = clYellow;
    paints = 0;
    button7->click();
    EXPECT_EQ(graph.Appearance().BackgroundColor(), clYellow);
    EXPECT_GT(paints, 0);
    Find<QPushButton>("Button11")->click();
    // Button7 and Button11 get the same answer, so only the property that changes tells them
    // apart.
    EXPECT_EQ(graph.Color(), clYellow);

    TFont f;
    f.SetName("Courier");
    f.SetHeight(-17);
    f.SetStyle(fsBold);
    chosenFont = f;
    Find<QPushButton>("Button1")->click();
    EXPECT_EQ(graph.Appearance().TitleFont().Name(), "Courier");
    // The height is negative, and its sign has to survive the way from the dialog to the title
    // font.
    EXPECT_EQ(graph.Appearance().TitleFont().Height(), -17);
    Find<QPushButton>("Button15")->click();
    EXPECT_EQ(graph.Legend().font().Style(), fsBold);
}

TEST_F(Designer, ScaleAutomaticallyShowsTheComputedRangeWithoutSwitchingItOff) {
    AddSeries(1, 21);  // Y from 0 to 20 on the Y axis
    Open();
    editor->ComboBox1->setCurrentIndex(1);
    ASSERT_FALSE(editor->CheckBox10->isChecked());
    // 10 lies inside the data's range of 0 to 20, so the automatic range has to replace it
    // visibly, which the comparison with 10 below relies on.
    Type(editor->Edit4, "10");
    EXPECT_DOUBLE_EQ(graph.YAxis().Min(), 10);
    EXPECT_FALSE(graph.YAxis().AutoSizing());

    editor->CheckBox10->setChecked(true);
    // By now the handler has put the computed limits into Edit4 and Edit5. The flag is still set,
    // so filling the boxes does not count as typing a limit.
    EXPECT_TRUE(graph.YAxis().AutoSizing());
    EXPECT_FALSE(editor->Edit4->isEnabled());
    EXPECT_EQ(editor->Edit4->text(), DesignerNumberText(graph.YAxis().Min(), 2));
    EXPECT_EQ(editor->Edit5->text(), DesignerNumberText(graph.YAxis().Max(), 2));
    EXPECT_NE(graph.YAxis().Min(), 10);

    editor->CheckBox11->setChecked(true);
    EXPECT_TRUE(graph.YAxis().AutoStepping());
    EXPECT_EQ(editor->Edit6->text(), DesignerNumberText(graph.YAxis().StepSize(), 2));
}

TEST_F(Designer, UncheckingDuplicatesAsksFirst) {
    // Duplicates are allowed before the points are added, so that both points at X = 1 stay and
    // the count starts at 3.
    graph.SetAllowDuplicates(true);
    TSeries& s = graph.Series(1);
    s.AddPoint(1, 1);
    s.AddPoint(1, 2);
    s.AddPoint(2, 3);
    Open();
    ASSERT_TRUE(editor->CheckBox2->isChecked());
    EXPECT_TRUE(questions.isEmpty());

    confirmAnswer = false;
    editor->CheckBox2->setChecked(false);
    // Refusing makes the handler check the box again, which is itself a change of state. Exactly
    // one question shows that this does not ask a second time. The assertion also guards the
    // access to questions[0].
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "This will delete any points with duplicate X Values. Are you sure?");
    EXPECT_TRUE(editor->CheckBox2->isChecked());
    EXPECT_TRUE(graph.AllowDuplicates());
    EXPECT_EQ(s.Count(), 3);

    confirmAnswer = true;
    editor->CheckBox2->setChecked(false);
    EXPECT_FALSE(graph.AllowDuplicates());
    // Of the two points at X = 1 one goes, so 3 points become 2.
    EXPECT_EQ(s.Count(), 2);
    editor->CheckBox2->setChecked(true);
    EXPECT_TRUE(graph.AllowDuplicates());
    // One question was refused and one accepted; checking the box deletes nothing and so adds
    // none.
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(Designer, SeriesPageLoadsAndEditsTheChosenSeries) {
    AddSeries(1, 5);
    AddSeries(2, 5);
    graph.Series(2).SetShowLines(false);
    graph.Series(2).SetBoundsType(bt_AsSet);
    graph.Series(2).SetBound1(3.25);
    graph.Series(2).SetYAxis(graph.YAxis_Second());
    Open();
    EXPECT_EQ(editor->CurrentSeries, &graph.Series(1));
    EXPECT_EQ(editor->ComboBox5->count(), 2);
    EXPECT_EQ(editor->ComboBox5->currentText(), "S1");
    EXPECT_EQ(editor->Edit10->text(), "S1");
    EXPECT_FALSE(editor->Edit8->isEnabled());  // bounds "None"
    EXPECT_EQ(editor->Label73->text(), "not used");

    editor->ComboBox5->setCurrentIndex(1);
    TSeries& s = graph.Series(2);
    EXPECT_EQ(editor->CurrentSeries, &s);
    EXPECT_EQ(paints, 0);
    // ComboBox10 combines two properties: "None" stands for ShowLines being off, and the other
    // entries turn lines on and choose the style.
    EXPECT_EQ(editor->ComboBox10->currentText(), "None");
    EXPECT_FALSE(editor->Button12->isEnabled());
    EXPECT_TRUE(editor->RadioButton7->isChecked());
    EXPECT_TRUE(editor->Edit8->isEnabled());
    EXPECT_TRUE(editor->Edit9->isEnabled());
    // Edit9 belongs to Bound1 and Edit8 to Bound2, against the order of their numbers. Series
    // numbers are shown with four decimals, axis numbers with two.
    EXPECT_EQ(editor->Edit9->text(), "3.2500");

    // Lines on with a style: both settings, one repaint.
    editor->ComboBox10->setCurrentIndex(3);  // "Dot Dot"
    EXPECT_TRUE(s.ShowLines());
    EXPECT_EQ(s.LineStyle(), psDot);
    // Two settings that each repainted would count 2, so the handler must group them.
    EXPECT_EQ(paints, 1);
    EXPECT_TRUE(editor->Button12->isEnabled());

    editor->ComboBox11->setCurrentIndex(0);  // points "None"
    EXPECT_FALSE(s.ShowPoints());
    EXPECT_FALSE(editor->Button13->isEnabled());
    EXPECT_FALSE(editor->SpinEdit15->isEnabled());
    editor->ComboBox11->setCurrentIndex(3);  // "Diamond"
    EXPECT_TRUE(s.ShowPoints());
    EXPECT_EQ(s.PointShape(), pt_Diamond);

    editor->ComboBox12->setCurrentIndex(4);
    EXPECT_EQ(s.RegressionType(), rt_Spline);
    // The two control values serve different fits, so their labels must change with the regression
    // type.
    EXPECT_EQ(editor->Label73->text(), "Number of Points:");
    EXPECT_EQ(editor->Label74->text(), "Gradient at ends:");
    editor->ComboBox12->setCurrentIndex(6);
    EXPECT_EQ(editor->Label73->text(), "not used");
    EXPECT_EQ(editor->Label74->text(), "alpha");
    Type(editor->Edit12, "12");
    EXPECT_EQ(s.ControlValue1(), 12);
    Type(editor->Edit13, "0.25");
    EXPECT_DOUBLE_EQ(s.ControlValue2(), 0.25);

    editor->ComboBox6->setCurrentIndex(3);
    EXPECT_EQ(s.BoundsType(), bt_2SD);
    // Limits can be typed only for bounds that are set by hand, so the test goes back to entry 1
    // before it types into Edit8.
    EXPECT_FALSE(editor->Edit8->isEnabled());
    EXPECT_TRUE(editor->ComboBox7->isEnabled());
    editor->ComboBox6->setCurrentIndex(1);
    Type(editor->Edit8, "-1.5");
    EXPECT_DOUBLE_EQ(s.Bound2(), -1.5);

    editor->RadioButton6->setChecked(true);
    // Addresses are compared because the series must refer to the graph's own axis object, not to
    // one with equal settings.
    EXPECT_EQ(&s.YAxis(), &graph.YAxis());

    chosenColor = clLime;
    editor->Button14->click();
    EXPECT_EQ(s.RegressionColor(), clLime);

    // The name goes straight into the series.
    paints = 0;
    editor->Edit10->setText("Renamed");
    EXPECT_EQ(s.Name(), "Renamed");
    // Unlike the graph title, a new series name causes no repaint.
    EXPECT_EQ(paints, 0);
}

TEST_F(Designer, AutoZeroShowsTheZeroValueAndDisablesItsBox) {
    AddSeries(1, 5);
    graph.Series(1).SetZeroValue(2.5);
    Open();
    TSeries& s = graph.Series(1);
    ASSERT_TRUE(editor->Edit11->isEnabled() == !s.AutoZero());
    // The test accepts either starting state of AutoZero, but Edit11 takes input only while it is
    // off.
    if (s.AutoZero()) editor->CheckBox14->setChecked(false);
    Type(editor->Edit11, "1.5");
    EXPECT_DOUBLE_EQ(s.ZeroValue(), 1.5);
    editor->CheckBox14->setChecked(true);
    EXPECT_TRUE(s.AutoZero());
    EXPECT_FALSE(editor->Edit11->isEnabled());
    EXPECT_EQ(editor->Edit11->text(), DesignerNumberText(s.ZeroValue(), 4));
    EXPECT_TRUE(s.AutoZero());
}

TEST_F(Designer, LegendStatusFollowsTheListEntry) {
    AddSeries(1, 3);
    AddSeries(2, 3);
    graph.Series(2).SetLegendStatus(lg_WithLine);
    Open();
    EXPECT_TRUE(editor->ComboBox8->isEnabled());
    EXPECT_EQ(editor->ListBox1->count(), 2);
    EXPECT_EQ(editor->ListBox1->currentRow(), 0);
    // The entries of ComboBox8 follow the order of TLegendStatus, since the index is used directly
    // as the enum value.
    EXPECT_EQ(editor->ComboBox8->currentIndex(), int(lg_NotShown));
    editor->ListBox1->setCurrentRow(1);
    EXPECT_EQ(editor->ComboBox8->currentText(), "Show with Line");
    // Choosing a row changes ComboBox8 to match, and that change must not be written back to a
    // series.
    EXPECT_EQ(graph.Series(2).LegendStatus(), lg_WithLine);
    editor->ComboBox8->setCurrentIndex(int(lg_PointsAndLines));
    EXPECT_EQ(graph.Series(2).LegendStatus(), lg_PointsAndLines);
    EXPECT_EQ(graph.Series(1).LegendStatus(), lg_NotShown);
}

TEST_F(Designer, DeletingSeriesChoosesThePreviousEntry) {
    AddSeries(1, 3);
    AddSeries(2, 3);
    AddSeries(3, 3);
    Open();
    editor->ComboBox5->setCurrentIndex(2);
    editor->BitBtn2->click();
    ASSERT_NE(editor->CurrentSeries, nullptr);
    EXPECT_EQ(editor->CurrentSeries->Number(), 2);
    EXPECT_EQ(editor->ComboBox5->count(), 2);
    EXPECT_EQ(editor->ListBox1->count(), 2);
    EXPECT_EQ(editor->Edit10->text(), "S2");

    editor->ComboBox5->setCurrentIndex(0);
    editor->BitBtn2->click();
    EXPECT_EQ(editor->CurrentSeries, nullptr);
    // The first entry has no previous one, so nothing is chosen although series 2 remains.
    EXPECT_EQ(editor->ComboBox5->currentIndex(), -1);
    EXPECT_FALSE(editor->CheckBox1->isEnabled());
    EXPECT_FALSE(editor->ComboBox10->isEnabled());
    EXPECT_TRUE(editor->Edit10->text().isEmpty());
    ASSERT_NE(graph.FirstSeries(), nullptr);
    EXPECT_EQ(graph.FirstSeries()->Number(), 2);
    EXPECT_EQ(graph.FirstSeries()->Next(), nullptr);

    // Nothing chosen: a further press destroys nothing and asks nothing.
    const qsizetype asked = questions.size();
    editor->BitBtn2->click();
    EXPECT_NE(graph.FirstSeries(), nullptr);
    EXPECT_EQ(questions.size(), asked);

    // From index -1, choosing entry 0 is a real change, so the combo box sends its signal and
    // series 2 becomes current.
    editor->ComboBox5->setCurrentIndex(0);
    editor->BitBtn2->click();
    EXPECT_EQ(graph.FirstSeries(), nullptr);
    EXPECT_FALSE(editor->ComboBox5->isEnabled());
    EXPECT_FALSE(editor->ComboBox8->isEnabled());
    EXPECT_EQ(editor->CurrentSeries, nullptr);
}

TEST_F(Designer, TheHookOpensAModalDesignerOnTheGraph) {
    // The hook is shared by all graphs in the process, so it is put back afterwards to keep other
    // tests unaffected.
    const TPlotek::TDesignerHook previous = TPlotek::DesignerHook();
    InstallPlotekDesigner();
    graph.Appearance().SetGraphTitle("Modal");
    QString seenTitle, seenEdit1;
    // OpenDesigner() blocks until the dialog closes. The timer is queued beforehand and fires
    // inside the dialog's own event loop, where it reads the widgets and presses BitBtn1 to end
    // it. If no dialog is found, the strings stay empty and the checks below fail.
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        seenTitle = w->windowTitle();
        if (auto* e = w->findChild<QLineEdit*>("Edit1")) seenEdit1 = e->text();
        if (auto* b = w->findChild<QPushButton*>("BitBtn1")) b->click();
    });
    graph.OpenDesigner();
    TPlotek::SetDesignerHook(previous);
    EXPECT_EQ(seenTitle, "Graph Designer");
    EXPECT_EQ(seenEdit1, "Modal");
    EXPECT_TRUE(TestMessages().isEmpty());
}

// Every spin box at both ends of its range (most are unbounded: General >
// Offset takes -2147483648) on a graph with series and a legend: each value
// paints a defined picture, with no error.
TEST_F(Designer, EverySpinBoxAtItsLimitsPaintsWithoutError) {
    AddSeries(1, 5);
    AddSeries(2, 5);
    graph.Series(1).SetLegendStatus(lg_PointsAndLines);
    graph.Legend().Setvisible(true);
    graph.Appearance().SetCrossAtZero(true);
    Open();
    const auto boxes = editor->findChildren<QSpinBox*>();
    ASSERT_FALSE(boxes.isEmpty());
    for (QSpinBox* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        const int before = box->value();
        // Ending with the old value means each box is tried at its limits while the others are
        // back at their own settings.
        for (int v : {box->minimum(), box->maximum(), before}) {
            EXPECT_NO_THROW(box->setValue(v));
            // Painting here directly draws the value at once, inside the check, without waiting
            // for a paint event.
            EXPECT_NO_THROW(graph.Paint());
        }
    }
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join("; ").toStdString();
}

}  // namespace
