// The designer's "Axes" page: the chosen axis's display, placement, scale
// and type.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "Convert.h"
#include "DesignerControls.h"
#include "Plotekeditor.h"

using namespace designer;

// Builds the page that edits one axis at a time and keeps its controls in step with that axis. The
// edit callbacks look up CurrentAxis, or the graph's dimensions for the offsets, when they run, so
// one set of controls serves all three axes; choosing another axis moves the pointer and reloads.
// AxisLoader goes the other way, from axis to controls, inside Quiet. The small Update methods
// enable just the fields that the chosen mode uses, and both the user's edits and the loader rely
// on them. CurrentAxis and Graph must point to something before a callback or the loader runs.
QWidget* TPlotekEdit::BuildAxesPage() {
    auto* page = new QWidget;
    PageGrid g(page);

    ComboBox1 = NewList("ComboBox1", {"X Axis", "Y Axis", "2nd Y Axis"});
    // Choosing an axis changes nothing in the graph, so this is connected directly and does not go
    // through Apply. CurrentAxis has to move before AxisLoader runs, because the loader reads
    // whatever it points to.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!Live || !Graph) return;
        Guard([&] {
            CurrentAxis = i == 0 ? &Graph->XAxis() : i == 1 ? &Graph->YAxis() : &Graph->YAxis_Second();
            AxisLoader();
        });
    });
    g.Add(0, "Axis:", ComboBox1);

    g.Wide(0, Section("General"));
    CheckBox7 = MakeCheck("CheckBox7", " Show this axis", [this](bool v) { CurrentAxis->SetShowAxis(v); });
    g.Wide(0, CheckBox7);
    CheckBox9 = MakeCheck("CheckBox9", " Show Gridlines", [this](bool v) { CurrentAxis->SetGridlines(v); });
    g.Wide(0, CheckBox9);
    Edit3 = MakeText("Edit3", [this](const QString& t) { CurrentAxis->SetTitle(ShortString(t)); });
    g.Add(0, "Axis Title:", Edit3);
    // The title and label offsets are the X axis's, or the ones both Y axes share.
    SpinEdit12 = MakeSpin("SpinEdit12", 0, 0, [this](int v) {
        if (XAxisChosen())
            Graph->Dimensions().SetXAxisTitleOffset(v);
        else
            Graph->Dimensions().SetYAxisTitleOffset(v);
    });
    // Zero for both bounds means no bounds, so negative offsets can be entered as well.
    SpinEdit13 = MakeSpin("SpinEdit13", 0, 0, [this](int v) {
        if (XAxisChosen())
            Graph->Dimensions().SetXAxisLabelOffset(v);
        else
            Graph->Dimensions().SetYAxisLabelOffset(v);
    });
    g.Add(0, "Offsets - Title:", SpinEdit12);
    g.Add(0, "Label:", SpinEdit13);
    CheckBox13 = MakeCheck("CheckBox13", "Auto Adjust Decimal Places",
                           [this](bool v) { CurrentAxis->SetAutoLabelDecimals(v); });
    g.Wide(0, CheckBox13);
    OverlapCheck = MakeCheck("OverlapCheck", " Skip labels that would overlap",
                             [this](bool v) { CurrentAxis->SetAvoidLabelOverlap(v); });
    g.Wide(0, OverlapCheck);

    g.Wide(0, Section("Placement"));
    // The entries stand in the order of TAxisOffsetType, since the index is cast straight to it.
    // The last argument keeps Edit2 usable only for the two placements that need a number.
    ComboBox2 = MakeList(
        "ComboBox2", {"Minimum", "Maximum", "Percent Offset", "Absolute Value"},
        [this](int i) { CurrentAxis->SetOffsetType(TAxisOffsetType(i)); }, [this] { UpdateOffsetType(); });
    g.Add(0, "Place Axis at:", ComboBox2);
    Edit2 = MakeNumber("Edit2", [this](double v) { CurrentAxis->SetOffset(v); });
    g.Add(0, "", Edit2);
    CheckBox8 = MakeCheck("CheckBox8", "Draw ticks etc on opposite side",
                          [this](bool v) { CurrentAxis->SetReversed(v); });
    g.Wide(0, CheckBox8);

    // Min, Max and StepSize switch automatic sizing and stepping off; what
    // the scale controls show after applying (the reload of every applied
    // edit) is the designer's own write and never applied back.
    g.Wide(1, Section("Scale"));
    CheckBox10 = MakeCheck(
        "CheckBox10", " Scale Automatically", [this](bool v) { CurrentAxis->SetAutoSizing(v); },
        [this] { UpdateAutoSizing(); });
    g.Wide(1, CheckBox10);
    // Values of a date axis are typed as dates or as day numbers.
    auto axisValue = [this](const QString& t) {
        // The axis is asked at each conversion, not when the page is built, so the same two fields
        // read dates or plain numbers as the axis type changes. With a date axis "2024-03-01" is
        // accepted; otherwise the text has to be a number.
        return CurrentAxis->ShowAsTime() ? DesignerDateValue(t) : StrToFloat(t);
    };
    Edit4 = MakeField("Edit4", axisValue, [this](double v) { CurrentAxis->SetMin(v); });
    Edit5 = MakeField("Edit5", axisValue, [this](double v) { CurrentAxis->SetMax(v); });
    g.Add(1, "Minimum:", Edit4);
    g.Add(1, "Maximum:", Edit5);
    CheckBox11 = MakeCheck(
        "CheckBox11", " Change tick step automatically", [this](bool v) { CurrentAxis->SetAutoStepping(v); },
        [this] { UpdateAutoStepping(); });
    g.Wide(1, CheckBox11);
    Edit6 = MakeNumber("Edit6", [this](double v) { CurrentAxis->SetStepSize(v); });
    g.Add(1, "Tick step:", Edit6);

    g.Wide(1, Section("Axis type:"));
    RadioButton1 = Named(new QRadioButton("Normal"), "RadioButton1");
    RadioButton2 = Named(new QRadioButton("Log Scale"), "RadioButton2");
    RadioButton3 = Named(new QRadioButton("Date/Time"), "RadioButton3");
    // The tags number the buttons 0 normal, 1 log and 2 date/time; the handler below decodes them.
    int tag = 0;
    for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3}) {
        r->setProperty("Tag", tag++);
        connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
            // A change of type toggles two buttons, the old one off and the new one on. Acting
            // only on the one switched on applies the change once.
            if (!on) return;
            UpdateAxisType();
            Apply([&] {
                // Both flags are written on each change, so the type left behind is cleared: tag 2
                // gives log false and time true, tag 0 gives false for both.
                const int t = r->property("Tag").toInt();
                CurrentAxis->SetLogScale(t == 1);
                CurrentAxis->SetShowAsTime(t == 2);
            });
        });
        g.Wide(1, r);
    }
    // The entries must match kLogDivisions position by position: choosing the fifth, "7", gives
    // index 4 and kLogDivisions[4], which is 7.
    ComboBox3 = MakeList("ComboBox3", {"0", "1", "2", "5", "7", "9"},
                         [this](int i) { CurrentAxis->SetLogCycleDivisions(std::uint16_t(kLogDivisions[i])); });
    g.Add(1, "Divisions:", ComboBox3);
    // The index is cast to Dateticks, so the entries must keep the order of that enumeration, with
    // "Other (by step size)" last.
    ComboBox4 = MakeList("ComboBox4",
                         {"1 minute", "5 minutes", "30 minutes", "1 hour", "1 day", "1 week", "1 month", "2 month",
                          "3 month", "1 year", "10 years", "100 years", "Other (by step size)"},
                         [this](int i) { CurrentAxis->SetDateTickType(Dateticks(i)); });
    g.Add(1, "Type:", ComboBox4);
    Edit7 = MakeText("Edit7", [this](const QString& t) { CurrentAxis->SetDateTimeFormat(ShortString(t)); });
    g.Add(1, "Format:", Edit7);
    g.Finish();
    return page;
}

// No selection (index -1) counts as the X axis. False stands for either Y axis, which is enough
// for the offsets because those two share them.
bool TPlotekEdit::XAxisChosen() const { return ComboBox1->currentIndex() <= 0; }

void TPlotekEdit::UpdateOffsetType() {
    const int i = ComboBox2->currentIndex();
    // Indexes 2 and 3 are "Percent Offset" and "Absolute Value"; at the minimum or maximum the
    // offset number has no use.
    Edit2->setEnabled(i == 2 || i == 3);
}

void TPlotekEdit::UpdateAutoSizing() {
    const bool manual = !CheckBox10->isChecked();
    Edit4->setEnabled(manual);
    Edit5->setEnabled(manual);
}

void TPlotekEdit::UpdateAutoStepping() { Edit6->setEnabled(!CheckBox11->isChecked()); }

// Divisions belong to a log axis, tick type and format to a date axis; a normal axis leaves all
// three disabled.
void TPlotekEdit::UpdateAxisType() {
    ComboBox3->setEnabled(RadioButton2->isChecked());
    const bool time = RadioButton3->isChecked();
    ComboBox4->setEnabled(time);
    Edit7->setEnabled(time);
}

// Everything is set inside Quiet because these writes show the axis's state and must not be taken
// for the user's edits.
void TPlotekEdit::AxisLoader() {
    Quiet([&] {
        TAxis& ax = *CurrentAxis;
        const TDimensions& d = Graph->Dimensions();
        CheckBox7->setChecked(ax.ShowAxis());
        CheckBox9->setChecked(ax.Gridlines());
        ShowText(Edit3, ax.Title());
        const bool x = XAxisChosen();
        ShowSpin(SpinEdit12, x ? d.XAxisTitleOffset() : d.YAxisTitleOffset());
        ShowSpin(SpinEdit13, x ? d.XAxisLabelOffset() : d.YAxisLabelOffset());
        ComboBox2->setCurrentIndex(int(ax.OffsetType()));
        // Called directly, as setCurrentIndex emits no signal when the index stays the same, and
        // the enabled state must be right in that case too. The other Update calls here follow
        // their controls for the same reason.
        UpdateOffsetType();
        ShowNumber(Edit2, ax.Offset(), 2);
        CheckBox8->setChecked(ax.Reversed());
        CheckBox10->setChecked(ax.AutoSizing());
        UpdateAutoSizing();
        ShowAxisValue(Edit4, ax.Min());
        ShowAxisValue(Edit5, ax.Max());
        CheckBox11->setChecked(ax.AutoStepping());
        UpdateAutoStepping();
        ShowNumber(Edit6, ax.StepSize(), 2);
        // Log scale is tested first, so an axis with both flags set is shown as a log axis.
        QRadioButton* type = ax.LogScale() ? RadioButton2 : ax.ShowAsTime() ? RadioButton3 : RadioButton1;
        type->setChecked(true);
        UpdateAxisType();
        // The axis stores the division count, not the index, so it is looked up: 5 gives index 3.
        // A count outside the table, such as 3, gives -1 and leaves the selection alone.
        SelectIfListed(ComboBox3, IndexOf(kLogDivisions, int(ax.LogCycleDivisions())));
        ShowText(Edit7, ax.DateTimeFormat());
        SelectIfListed(ComboBox4, int(ax.DateTickType()));
        CheckBox13->setChecked(ax.AutoLabelDecimals());
        OverlapCheck->setChecked(ax.AvoidLabelOverlap());
    });
}
