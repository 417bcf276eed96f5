// The designer's "Series" page: choosing, creating and deleting series, and
// the chosen series' appearance, zero settings, bounds and fitted curve; a
// second pane ("Fit & Rules") holds its Passing / Bablok intervals and its
// control rules.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QLocale>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <iterator>
#include <limits>

#include "Convert.h"
#include "DesignerControls.h"
#include "Exceptions.h"
#include "Fits.h"
#include "Plotekeditor.h"

using namespace designer;

namespace {

// A handler's step 2 for a setting of the chosen series: nothing while no
// series is chosen.
template <class T, class Fn>
std::function<void(T)> OnCurrent(TSeries* const& current, Fn fn) {
    // The capture refers to the pointer variable itself, so the handler acts on the series chosen
    // when it runs, not the one chosen while the page was built. The variable must therefore
    // outlive the handler; both builders pass a reference to the CurrentSeries member.
    return [&current, fn](T v) {
        if (current) fn(*current, v);
    };
}

// Pairs a shown flag with a style inside one held update, so the graph
// repaints at most once.
void Held(TSeries& s, const std::function<void()>& fn) {
    s.SetHoldUpdates(true);
    // The destructor ends the hold, so it is released even when fn throws.
    struct Release {
        TSeries& s;
        ~Release() { s.SetHoldUpdates(false); }
    } release{s};
    fn();
}

// The control rules in the order of their check boxes (the qc_* flags' order).
constexpr struct {
    // A row's index is also the index of its box in RuleChecks: BuildSeriesRulesPane appends the
    // boxes in this order and SeriesRulesLoader reads both by one index. The boxes are laid out in
    // pairs, so the number of rows has to stay even.
    TQcRule rule;
    const char* name;
    const char* caption;
} kRules[] = {
    {qc_1_2s, "Rule1_2s", "1-2s (warning)"}, {qc_1_3s, "Rule1_3s", "1-3s"}, {qc_2_2s, "Rule2_2s", "2-2s"},
    {qc_R_4s, "RuleR_4s", "R-4s"},           {qc_4_1s, "Rule4_1s", "4-1s"}, {qc_10x, "Rule10x", "10x"},
    {qc_2of3_2s, "Rule2of3_2s", "2 of 3-2s"}, {qc_3_1s, "Rule3_1s", "3-1s"}, {qc_6x, "Rule6x", "6x"},
    {qc_9x, "Rule9x", "9x"},
};

// A number box's reading that also refuses values the setter would refuse,
// so that they are shown as refused in the box and never applied.
std::function<double(const QString&)> NumberWithin(bool (*valid)(double), const char* message) {
    // Only the pointer to the message is kept, so the text must live as long as the box. The check
    // is a plain function pointer, which a lambda fits only if it captures nothing.
    return [valid, message](const QString& t) {
        const double v = StrToFloat(t);
        // A number out of range leaves by the same exception type as a failed conversion. For the
        // confidence level, "1.5" converts to 1.5, fails v < 1 and throws; a NaN fails the
        // comparisons too.
        if (!valid(v)) throw EConvertError(message);
        return v;
    };
}

// Turns one end of an interval, or an estimate, into text with six significant digits in the
// default locale. Both infinities read "unbounded", without a sign.
QString ResultNumber(double v) {
    if (std::isinf(v)) return "unbounded";
    return QLocale().toString(v, 'g', 6);
}

// "1.02 (0.98 to 1.05)": an estimate with its confidence interval.
QString IntervalText(double estimate, double low, double high) {
    // The three texts go into one arg call, which fills all the places at once. An infinite lower
    // end gives, for example, "1.02 (unbounded to 1.05)".
    return QString("%1 (%2 to %3)").arg(ResultNumber(estimate), ResultNumber(low), ResultNumber(high));
}

}  // namespace

// Creates the controls of both panes and ties each setting to the chosen series. No values are
// filled in here; SeriesLoader does that, and it touches controls of both panes, so both must be
// built before it runs.
QWidget* TPlotekEdit::BuildSeriesPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(6, 6, 6, 0);
    auto* seriesLabel = new QLabel("Current Series:");
    top->addWidget(seriesLabel);
    ComboBox5 = Named(new QComboBox, "ComboBox5");
    seriesLabel->setBuddy(ComboBox5);
    top->addWidget(ComboBox5, 1);
    BitBtn3 = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileIcon), "New Series"), "BitBtn3");
    BitBtn2 = Named(new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), "Delete Series"), "BitBtn2");
    top->addWidget(BitBtn3);
    top->addWidget(BitBtn2);
    // The second pane, for the fit's details and the control rules, while
    // this button is down.
    RulesButton = Named(new QPushButton("Fit && &Rules"), "RulesButton");
    RulesButton->setCheckable(true);
    top->addWidget(RulesButton);
    column->addLayout(top);
    SeriesPanes = Named(new QStackedWidget, "SeriesPanes");
    column->addWidget(SeriesPanes, 1);
    auto* body = new QWidget;
    SeriesPanes->addWidget(body);
    SeriesPanes->addWidget(BuildSeriesRulesPane());
    // The toggled bool becomes the pane index: up is 0, the appearance pane, and down is 1, the
    // rules pane. This depends on the order of the two addWidget calls above.
    connect(RulesButton, &QPushButton::toggled, SeriesPanes, &QStackedWidget::setCurrentIndex);
    PageGrid g(body);

    // This signal also comes when code changes the index, which is why FillSeriesList and
    // SelectSeriesEntry block it while they work.
    connect(ComboBox5, &QComboBox::currentIndexChanged, this, [this] { Guard([&] { ComboBox5Change(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guard([&] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Guard([&] { BitBtn3Click(); }); });

    // Makes a colour button from a getter and a setter of TSeries. Both look up CurrentSeries when
    // called; with no series chosen the getter yields black and the setter does nothing.
    auto colorButton = [this](const char* name, const QString& caption, std::function<TColor(const TSeries&)> get,
                              std::function<void(TSeries&, TColor)> set) {
        return MakeColorButton(
            name, caption, [this, get] { return CurrentSeries ? get(*CurrentSeries) : clBlack; },
            [this, set](TColor c) {
                if (CurrentSeries) set(*CurrentSeries, c);
            });
    };
    // This must stay a reference: a copy of the pointer would fix the handlers below to whatever
    // was chosen at build time.
    TSeries* const& current = CurrentSeries;

    g.Wide(0, Section("General"));
    CheckBox1 =
        MakeCheck("CheckBox1", " Series is shown", OnCurrent<bool>(current, [](TSeries& s, bool v) { s.SetVisible(v); }));
    g.Wide(0, CheckBox1);
    Edit10 = MakeText("Edit10", OnCurrent<const QString&>(current, [](TSeries& s, const QString& t) {
                          s.SetName(t.toStdString());
                      }));
    g.Add(0, "Name:", Edit10);
    RadioButton6 = Named(new QRadioButton("Main"), "RadioButton6");
    RadioButton7 = Named(new QRadioButton("Second"), "RadioButton7");
    // Changing sides toggles both buttons, one off and one on. Testing "on" lets only the newly
    // checked one set the axis.
    connect(RadioButton6, &QRadioButton::toggled, this, [this](bool on) {
        if (on && CurrentSeries) Apply([&] { CurrentSeries->SetYAxis(Graph->YAxis()); });
    });
    connect(RadioButton7, &QRadioButton::toggled, this, [this](bool on) {
        if (on && CurrentSeries) Apply([&] { CurrentSeries->SetYAxis(Graph->YAxis_Second()); });
    });
    g.Add(0, "Y axis:", Row({RadioButton6, RadioButton7}));

    ComboBox10 = MakeList(
        "ComboBox10", QStringList{"None"} + kLineStyleEntries, OnCurrent<int>(current, [](TSeries& s, int i) {
            // Entry 0 is "None", so the styles are shifted by one: entry 2 stands for
            // kLineStyles[1]. The flag goes on first and off again for "None"; the hold keeps that
            // middle state from being painted.
            Held(s, [&] {
                s.SetShowLines(true);
                if (i == 0)
                    s.SetShowLines(false);
                else
                    s.SetLineStyle(kLineStyles[i - 1]);
            });
        }),
        [this] { UpdateLines(); });
    Button12 = colorButton("Button12", "Set color", [](const TSeries& s) { return s.LineColor(); },
                           [](TSeries& s, TColor c) { s.SetLineColor(c); });
    // The section captions "Lines" and "Points" stand beside their lists.
    g.AddLabelled(0, Section("Lines"), Row({ComboBox10, Button12}));

    ComboBox11 = MakeList(
        "ComboBox11", {"None", "Square", "Circle", "Diamond", "Cross", "Wide Point"},
        OnCurrent<int>(current, [](TSeries& s, int i) {
            // The same shift as for lines, but the index is cast straight to TPointShape, so the
            // entries after "None" must keep the order of that enum. SeriesLoader adds the 1 back.
            Held(s, [&] {
                s.SetShowPoints(true);
                if (i == 0)
                    s.SetShowPoints(false);
                else
                    s.SetPointShape(TPointShape(i - 1));
            });
        }),
        [this] { UpdatePoints(); });
    Button13 = colorButton("Button13", "Set color", [](const TSeries& s) { return s.PointColor(); },
                           [](TSeries& s, TColor c) { s.SetPointColor(c); });
    g.AddLabelled(0, Section("Points"), Row({ComboBox11, Button13}));
    // The limits 0 to 50 keep the value within the 16 bits it is converted to. The series may
    // store another size than the one entered: for squares, 3 becomes 4, and the box then shows 4.
    SpinEdit15 =
        MakeSpin("SpinEdit15", 0, 50, OnCurrent<int>(current, [](TSeries& s, int v) { s.SetPointSize(ToU16(v)); }));
    g.Add(0, "Size:", SpinEdit15);

    g.Wide(0, Section("Internal Zero Settings"));
    CheckBox14 = MakeCheck(
        "CheckBox14", " Automatically set zero at lowest value",
        OnCurrent<bool>(current, [](TSeries& s, bool v) { s.SetAutoZero(v); }),
        [this] { UpdateAutoZero(); });
    g.Wide(0, CheckBox14);
    Edit11 = MakeNumber("Edit11", OnCurrent<double>(current, [](TSeries& s, double v) { s.SetZeroValue(v); }));
    g.Add(0, "Value for Zero:", Edit11);

    g.Wide(1, Section("Bounds"));
    // The entry index is cast to TBoundsType, so the list must follow the enum's order.
    // UpdateBoundsType also relies on entry 0 being "None" and entry 1 being the bounds typed by
    // hand.
    ComboBox6 = MakeList(
        "ComboBox6",
        {"None", "As Set Below", "at 1SD from Mean", "at 2SD from Mean ", "at 3SD from Mean", "at 1, 2 and 3 SD"},
        OnCurrent<int>(current, [](TSeries& s, int i) { s.SetBoundsType(TBoundsType(i)); }),
        [this] { UpdateBoundsType(); });
    g.Add(1, "Type:", ComboBox6);
    // The left box holds Bound2 and the right one Bound1; SeriesLoader fills them in the same
    // crossed order.
    Edit8 = MakeNumber("Edit8", OnCurrent<double>(current, [](TSeries& s, double v) { s.SetBound2(v); }));
    Edit9 = MakeNumber("Edit9", OnCurrent<double>(current, [](TSeries& s, double v) { s.SetBound1(v); }));
    g.Add(1, "Values:", Row({Edit8, Edit9}));
    Button4 = colorButton("Button4", "Set color", [](const TSeries& s) { return s.BoundsColor(); },
                           [](TSeries& s, TColor c) { s.SetBoundsColor(c); });
    g.Add(1, "", Button4);
    // There is no "None" entry here, so the index goes into kLineStyles unshifted, unlike in
    // ComboBox10.
    ComboBox7 = MakeList("ComboBox7", kLineStyleEntries, OnCurrent<int>(current, [](TSeries& s, int i) {
                             s.SetBoundsLineStyle(kLineStyles[i]);
                         }));
    g.Add(1, "Line Type", ComboBox7);

    g.Wide(1, Section("Regression Settings"));
    // The index is cast to TRegressionType and also picks the captions in UpdateRegressionType. A
    // new type needs its entry at the same position in this list, the enum and the caption table.
    ComboBox12 = MakeList("ComboBox12",
                          {"None", "Linear Least Squares", "Passing / Bablok", "Quadratic", "Spline",
                           "Distance Weighted Least Sq.", "Running Average"},
                          OnCurrent<int>(current, [](TSeries& s, int i) { s.SetRegressionType(TRegressionType(i)); }),
                          [this] { UpdateRegressionType(); });
    g.Add(1, "Type:", ComboBox12);
    Label73 = Named(new QLabel("Control Value 1:"), "Label73");
    Label74 = Named(new QLabel("Control Value 2:"), "Label74");
    Edit12 = MakeInteger("Edit12", OnCurrent<int>(current, [](TSeries& s, int v) { s.SetControlValue1(v); }));
    Edit13 = MakeNumber("Edit13", OnCurrent<double>(current, [](TSeries& s, double v) { s.SetControlValue2(v); }));
    g.AddLabelled(1, Label73, Edit12);
    g.AddLabelled(1, Label74, Edit13);
    ComboBox13 = MakeList("ComboBox13", kLineStyleEntries, OnCurrent<int>(current, [](TSeries& s, int i) {
                              s.SetRegressionStyle(kLineStyles[i]);
                          }));
    g.Add(1, "Line Type", ComboBox13);
    Button14 = colorButton("Button14", "Set Line Color", [](const TSeries& s) { return s.RegressionColor(); },
                           [](TSeries& s, TColor c) { s.SetRegressionColor(c); });
    g.Add(1, "", Button14);
    g.Finish();
    return page;
}

// Builds the second pane. It appends to RuleChecks without clearing it, so it must run once per
// designer, or the indices would no longer match kRules.
QWidget* TPlotekEdit::BuildSeriesRulesPane() {
    auto* pane = new QWidget;
    PageGrid g(pane);
    TSeries* const& current = CurrentSeries;

    g.Wide(0, Section("Passing / Bablok"));
    ConfidenceCheck = MakeCheck("ConfidenceCheck", " Show confidence lines",
                                OnCurrent<bool>(current, [](TSeries& s, bool v) { s.SetShowConfidenceLines(v); }));
    g.Wide(0, ConfidenceCheck);
    // Both limits are excluded: 0.95 is accepted, while 0 and 1 are refused in the box and never
    // reach SetConfidenceLevel.
    ConfidenceEdit = MakeField(
        "ConfidenceEdit", NumberWithin([](double v) { return v > 0 && v < 1; }, fits::kConfidenceLevelMessage),
        OnCurrent<double>(current, [](TSeries& s, double v) { s.SetConfidenceLevel(v); }));
    g.Add(0, "Confidence level:", ConfidenceEdit);
    // These boxes show results and have no handler, so nothing is applied from them; read-only
    // text can still be selected and copied.
    auto result = [](const char* name) {
        auto* e = Named(new QLineEdit, name);
        e->setReadOnly(true);
        return e;
    };
    SlopeText = result("SlopeText");
    InterceptText = result("InterceptText");
    LinearityText = result("LinearityText");
    g.Add(0, "Slope:", SlopeText);
    g.Add(0, "Intercept:", InterceptText);
    g.Add(0, "Linearity:", LinearityText);

    g.Wide(1, Section("Control rules"));
    for (const auto& r : kRules) {
        const TQcRule rule = r.rule;
        // Each box changes only its own bit of the rule set: the current set is read, the flag is
        // added or masked out, and the whole set is written back, so the other rules stay as they
        // are.
        RuleChecks.push_back(MakeCheck(r.name, r.caption, OnCurrent<bool>(current, [rule](TSeries& s, bool on) {
                                           s.SetQcRules(on ? TQcRules(s.QcRules() | rule)
                                                           : TQcRules(s.QcRules() & ~rule));
                                       })));
    }
    // Two boxes share a row: ten boxes give the starts 0, 2, 4, 6 and 8. The test on i + 1 keeps
    // the second index inside the list, so a last box without a partner would get no row.
    for (std::size_t i = 0; i + 1 < RuleChecks.size(); i += 2) g.Wide(1, Row({RuleChecks[i], RuleChecks[i + 1]}));

    g.Wide(1, Section("Target (SD 0: the series' own)"));
    // SetQcTarget takes mean and SD together, so each of the two boxes passes on the stored value
    // of the other and changes only its own half.
    TargetMeanEdit = MakeNumber("TargetMeanEdit", OnCurrent<double>(current, [](TSeries& s, double v) {
                                    s.SetQcTarget(v, s.QcTargetSD());
                                }));
    // Zero has to be accepted, because an SD of 0 stands for the series' own values; only negative
    // numbers and NaN are refused.
    TargetSDEdit = MakeField(
        "TargetSDEdit", NumberWithin([](double v) { return v >= 0; }, kQcTargetMessage),
        OnCurrent<double>(current, [](TSeries& s, double v) { s.SetQcTarget(s.QcTargetMean(), v); }));
    g.Add(1, "Mean:", Row({TargetMeanEdit, Caption("SD:", TargetSDEdit), TargetSDEdit}));
    g.Finish();
    return pane;
}

// ---------------------------------------------------------------- step 1

void TPlotekEdit::UpdateLines() { Button12->setEnabled(ComboBox10->isEnabled() && ComboBox10->currentIndex() != 0); }

void TPlotekEdit::UpdatePoints() {
    // The list's own enabled state counts too. Without it, a remembered shape would switch these
    // controls on while no series is chosen.
    const bool on = ComboBox11->isEnabled() && ComboBox11->currentIndex() != 0;
    Button13->setEnabled(on);
    SpinEdit15->setEnabled(on);
}

void TPlotekEdit::UpdateAutoZero() { Edit11->setEnabled(CheckBox14->isEnabled() && !CheckBox14->isChecked()); }

void TPlotekEdit::UpdateBoundsType() {
    const bool enabled = ComboBox6->isEnabled();
    const int i = ComboBox6->currentIndex();
    // Bounds at 1 to 3 SD still have a colour and a line style but take no typed values. With
    // entry 2 chosen, the button and the style list are enabled while Edit8 and Edit9 stay grey.
    Button4->setEnabled(enabled && i != 0);
    ComboBox7->setEnabled(enabled && i != 0);
    Edit8->setEnabled(enabled && i == 1);
    Edit9->setEnabled(enabled && i == 1);
}

void TPlotekEdit::UpdateRegressionType() {
    const bool enabled = ComboBox12->isEnabled();
    const int i = ComboBox12->currentIndex();
    ComboBox13->setEnabled(enabled && i != 0);
    Button14->setEnabled(enabled && i != 0);
    // The names of the two fit settings per regression type.
    static constexpr const char* kCaptions[][2] = {
        {"not used", "not used"},          {"not used", "not used"},          {"not used", "not used"},
        {"not used", "not used"},          {"Number of Points:", "Gradient at ends:"},
        {"Number of Points:", "Fitting Tension:"}, {"not used", "alpha"},
    };
    // An index of -1, or one past the table, leaves the captions as they were. Spline, entry 4,
    // gives "Number of Points:" and "Gradient at ends:". Only the captions change here; the two
    // boxes stay enabled even when they read "not used".
    if (i >= 0 && i < int(std::size(kCaptions))) {
        Label73->setText(kCaptions[i][0]);
        Label74->setText(kCaptions[i][1]);
    }
}

// The interval settings apply to a Passing / Bablok fit only.
void TPlotekEdit::UpdatePassingBablok() {
    const bool on = ComboBox12->isEnabled() && ComboBox12->currentIndex() == rt_PassingBablok;
    for (QWidget* w : std::initializer_list<QWidget*>{ConfidenceCheck, ConfidenceEdit, SlopeText, InterceptText,
                                                      LinearityText})
        w->setEnabled(on);
}

// Sets the coarse state, which the Update methods then narrow, so it must run before them. The
// Passing / Bablok controls are not in this list; UpdatePassingBablok sets them from the state of
// ComboBox12.
void TPlotekEdit::SetSeriesControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             CheckBox1, Edit10, RadioButton6, RadioButton7, ComboBox10, Button12, ComboBox11, Button13, SpinEdit15,
             CheckBox14, Edit11, ComboBox6, Edit8, Edit9, Button4, ComboBox7, ComboBox12, Edit12, Edit13,
             ComboBox13, Button14, TargetMeanEdit, TargetSDEdit})
        w->setEnabled(enabled);
    for (QCheckBox* c : RuleChecks) c->setEnabled(enabled);
}

// ---------------------------------------------------------------- loader

void TPlotekEdit::FillSeriesList() {
    // Clearing the list and adding the first entry both move the current index, which would
    // otherwise run ComboBox5Change on a half-filled list.
    const QSignalBlocker block(ComboBox5);
    ComboBox5->clear();
    // Each entry carries the series number as its data. Lookups go by that number, since names can
    // be changed and need not be unique.
    for (TSeries* s = Graph->FirstSeries(); s; s = s->Next())
        ComboBox5->addItem(QString::fromStdString(s->Name()), s->Number());
    // The list is left with no choice and CurrentSeries is not touched, so callers follow up with
    // SelectSeriesEntry to bring the two together.
    ComboBox5->setCurrentIndex(-1);
    ComboBox5->setEnabled(ComboBox5->count() > 0);
}

// Chooses an entry (none for an index outside the list) and takes the
// current series from it, without running the change handler.
void TPlotekEdit::SelectSeriesEntry(int index) {
    const QSignalBlocker block(ComboBox5);
    ComboBox5->setCurrentIndex(index >= 0 && index < ComboBox5->count() ? index : -1);
    const int i = ComboBox5->currentIndex();
    CurrentSeries = i < 0 ? nullptr : SeriesByNumber(ComboBox5->itemData(i).toInt());
}

void TPlotekEdit::SeriesLoader() {
    Quiet([&] {
        if (!CurrentSeries) {
            for (QLineEdit* e : {Edit10, Edit11, Edit8, Edit9, Edit12, Edit13, ConfidenceEdit, SlopeText,
                                 InterceptText, LinearityText, TargetMeanEdit, TargetSDEdit})
                e->clear();
            SetSeriesControlsEnabled(false);
            // ComboBox12 has just been disabled, so this call disables the interval controls as
            // well.
            UpdatePassingBablok();
            return;
        }
        const TSeries& s = *CurrentSeries;
        SetSeriesControlsEnabled(true);
        ShowText(Edit10, QString::fromStdString(s.Name()));
        CheckBox1->setChecked(s.Visible());
        // The axes are compared by address: what matters is which axis object the series uses, not
        // whether the settings are equal.
        if (&s.YAxis() == &Graph->YAxis_Second())
            RadioButton7->setChecked(true);
        else
            RadioButton6->setChecked(true);
        // The shown flag decides before the style, so a hidden line reads "None" whatever style is
        // stored. A style missing from kLineStyles gives -1 and leaves the list where it was.
        if (!s.ShowLines())
            ComboBox10->setCurrentIndex(0);
        else if (const int i = IndexOf(kLineStyles, s.LineStyle()); i >= 0)
            ComboBox10->setCurrentIndex(i + 1);
        if (!s.ShowPoints())
            ComboBox11->setCurrentIndex(0);
        else
            SelectIfListed(ComboBox11, int(s.PointShape()) + 1);
        ShowSpin(SpinEdit15, s.PointSize());
        CheckBox14->setChecked(s.AutoZero());
        ShowNumber(Edit11, s.ZeroValue(), 4);
        SelectIfListed(ComboBox6, int(s.BoundsType()));
        ShowNumber(Edit8, s.Bound2(), 4);
        ShowNumber(Edit9, s.Bound1(), 4);
        SelectIfListed(ComboBox7, IndexOf(kLineStyles, s.BoundsLineStyle()));
        SelectIfListed(ComboBox12, int(s.RegressionType()));
        // The text is replaced only if it does not already read as the stored value, so a box
        // being edited is not rewritten needlessly. With 12 stored, "12" is left alone, while "1"
        // or "1x" becomes "12".
        if (int shown = 0; !TryStrToInt(Edit12->text(), shown) || shown != s.ControlValue1())
            Edit12->setText(QString::number(s.ControlValue1()));
        ShowNumber(Edit13, s.ControlValue2(), 4);
        SelectIfListed(ComboBox13, IndexOf(kLineStyles, s.RegressionStyle()));
        // These calls read the indices and check marks set above, so they must come after them.
        // The rules loader also relies on ComboBox12 being set.
        UpdateLines();
        UpdatePoints();
        UpdateAutoZero();
        UpdateBoundsType();
        UpdateRegressionType();
        SeriesRulesLoader();
    });
}

// Needs a chosen series, as the pointer is used unchecked; SeriesLoader returns before this call
// when there is none. The reference is not const because ComputeFit may have to run on the series.
void TPlotekEdit::SeriesRulesLoader() {
    TSeries& s = *CurrentSeries;
    ConfidenceCheck->setChecked(s.ShowConfidenceLines());
    ShowNumber(ConfidenceEdit, s.ConfidenceLevel(), 2);
    for (std::size_t i = 0; i < RuleChecks.size(); ++i) RuleChecks[i]->setChecked(s.QcRules() & kRules[i].rule);
    ShowNumber(TargetMeanEdit, s.QcTargetMean(), 4);
    ShowNumber(TargetSDEdit, s.QcTargetSD(), 4);
    UpdatePassingBablok();

    // The estimates of the fit as it stands: computed here when no repaint
    // has computed them yet (Plotting off, DeferredRepaint on).
    QString slope, intercept, linearity;
    // For another fit, or fewer than two points, the three strings stay empty and so clear the
    // result boxes below.
    if (s.RegressionType() == rt_PassingBablok && s.Count() >= 2) {
        try {
            // The fit is computed only when it is out of date, and before CompStats is read, so
            // the figures shown belong to the current data.
            if (s.RegressionDirty()) s.ComputeFit();
            const TCompStats& cs = s.CompStats();
            slope = IntervalText(cs.Slope, cs.SlopeLow, cs.SlopeHigh);
            intercept = IntervalText(cs.Intercept, cs.InterceptLow, cs.InterceptHigh);
            linearity = cs.CusumPassed ? "CUSUM passed: linear" : "CUSUM failed: not linear";
        } catch (const Exception& e) {
            // A fit that cannot be computed puts its message in the linearity box; slope and
            // intercept stay empty, as the failure comes before they are set.
            linearity = QString::fromStdString(e.Message());
        }
    }
    ShowText(SlopeText, slope);
    ShowText(InterceptText, intercept);
    ShowText(LinearityText, linearity);
    // With the cursor at the start, a text longer than its box shows its beginning, not its end.
    for (QLineEdit* e : {SlopeText, InterceptText, LinearityText}) e->setCursorPosition(0);
}

// ---------------------------------------------------------------- top bar

void TPlotekEdit::ComboBox5Change() {
    const int i = ComboBox5->currentIndex();
    // The index is -1 when nothing is chosen; the loader then empties and disables the controls.
    CurrentSeries = i < 0 ? nullptr : SeriesByNumber(ComboBox5->itemData(i).toInt());
    SeriesLoader();
}

void TPlotekEdit::BitBtn2Click() {
    if (!CurrentSeries) return;
    // If no AskYesNo function is set, the series is deleted without a question.
    if (AskYesNo && !AskYesNo(QString("Delete series %1?").arg(CurrentSeries->Number()))) return;
    // The position has to be read before FillSeriesList resets the index.
    const int position = ComboBox5->currentIndex();
    TSeries* doomed = CurrentSeries;
    // The member is cleared before the delete, so no handler can reach the destroyed series
    // through it.
    CurrentSeries = nullptr;
    delete doomed;
    FillSeriesList();
    // The entry before the deleted one becomes current: deleting entry 1 chooses entry 0. Deleting
    // entry 0 passes -1, which leaves no series chosen.
    SelectSeriesEntry(position - 1);
    SeriesLoader();
    LegendLoader();
    // Destroying a series announces nothing: the graph is repainted here.
    Graph->PaintIfPlotting();
}

void TPlotekEdit::BitBtn3Click() {
    // The next free number: one above the highest, 1 in an empty graph; the
    // lowest unused positive number once the highest is the largest there is.
    std::int32_t number = 1;
    // The loop ends with the number of the last series in the list, which is the highest because
    // the series are linked in ascending order.
    for (TSeries* s = Graph->FirstSeries(); s; s = s->Next()) number = s->Number();
    if (Graph->FirstSeries()) {
        // Adding 1 to the largest 32-bit number would overflow, so that case searches from 1
        // instead: with 1, 2 and 2147483647 in use, the new series gets 3.
        if (number < std::numeric_limits<std::int32_t>::max()) {
            ++number;
        } else {
            number = 1;
            while (SeriesByNumber(number)) ++number;
        }
    }
    // The number must be unused, since Series returns the existing series for a number already
    // taken.
    TSeries& created = Graph->Series(number);  // a new, empty series with the appearance of its number
    FillSeriesList();
    // The entry is found by number, not taken as the last one, because a number filled into a gap
    // can stand earlier in the list.
    SelectSeriesEntry(ComboBox5->findData(created.Number()));
    SeriesLoader();
    LegendLoader();
    Graph->PaintIfPlotting();  // the legend lists it
}

void TPlotekEdit::RefreshSeriesNames() {
    // A number that no longer has a series gives an empty name.
    auto nameOf = [this](int number) {
        const TSeries* s = SeriesByNumber(number);
        return s ? QString::fromStdString(s->Name()) : QString();
    };
    for (int i = 0; i < ComboBox5->count(); ++i) {
        const QString name = nameOf(ComboBox5->itemData(i).toInt());
        // Only the texts are updated, in place, so the entries, their numbers and the current
        // choice stay; unchanged names are not set again.
        if (ComboBox5->itemText(i) != name) ComboBox5->setItemText(i, name);
    }
    for (int i = 0; i < ListBox1->count(); ++i) {
        // The list box keeps the series number under Qt::UserRole, the role the combo box also
        // uses for its data by default.
        QListWidgetItem* item = ListBox1->item(i);
        const QString name = nameOf(item->data(Qt::UserRole).toInt());
        if (item->text() != name) item->setText(name);
    }
}
