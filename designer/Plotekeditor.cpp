#include "Plotekeditor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "Application.h"
#include "Convert.h"
#include "Exceptions.h"

namespace {

constexpr const char* kDuplicatesQuestion = "This will delete any points with duplicate X Values. Are you sure?";

// Pen styles offered by the line-type lists, in list order.
constexpr TPenStyle kLineStyles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
// The grid style list orders dot before dash.
constexpr TPenStyle kGridStyles[] = {psSolid, psDot, psDash, psDashDot, psDashDotDot};
constexpr int kLogDivisions[] = {0, 1, 2, 5, 7, 9};

template <class T, std::size_t N>
int IndexOf(const T (&table)[N], T value) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == value) return int(i);
    return -1;
}

// Spin values to the 16-bit settings: out-of-range values are pinned to the
// type's range rather than wrapped.
std::uint16_t ToU16(int v) { return std::uint16_t(std::clamp(v, 0, 65535)); }

void SelectIfListed(QComboBox* box, int index) {
    if (index >= 0 && index < box->count()) box->setCurrentIndex(index);
}

QLabel* Section(const QString& caption) {
    auto* label = new QLabel(caption);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Rows of captioned controls in two columns of a grid.
class PageGrid {
public:
    explicit PageGrid(QWidget* page) : grid_(new QGridLayout(page)) {
        grid_->setContentsMargins(6, 6, 6, 6);
        grid_->setVerticalSpacing(2);
    }
    void Add(int column, const QString& caption, QWidget* w) {
        int& row = rows_[column];
        if (!caption.isEmpty()) grid_->addWidget(new QLabel(caption), row, column * 2);
        grid_->addWidget(w, row, column * 2 + 1);
        ++row;
    }
    void AddLabelled(int column, QLabel* label, QWidget* w) {
        int& row = rows_[column];
        grid_->addWidget(label, row, column * 2);
        grid_->addWidget(w, row, column * 2 + 1);
        ++row;
    }
    void Wide(int column, QWidget* w) {
        int& row = rows_[column];
        grid_->addWidget(w, row, column * 2, 1, 2);
        ++row;
    }
    void Finish() {
        const int last = std::max(rows_[0], rows_[1]);
        grid_->setRowStretch(last, 1);
    }

private:
    QGridLayout* grid_;
    int rows_[2] = {0, 0};
};

TFont FromQFontKeepingColor(const QFont& q, const TFont& current) {
    TFont f(current);
    f.SetName(q.family().toStdString());
    if (q.pixelSize() > 0)
        f.SetHeight(-q.pixelSize());
    else if (q.pointSize() > 0)
        f.SetSize(q.pointSize());
    TFontStyles s = 0;
    if (q.bold()) s |= fsBold;
    if (q.italic()) s |= fsItalic;
    if (q.underline()) s |= fsUnderline;
    if (q.strikeOut()) s |= fsStrikeOut;
    f.SetStyle(s);
    return f;
}

}  // namespace

QString DesignerNumberText(double value, int decimals) {
    const QLocale locale;
    if (!std::isfinite(value)) return FloatToStr(value);
    if (value == 0) return locale.toString(0.0, 'f', decimals);
    const int exponent = int(std::floor(std::log10(std::fabs(value))));
    const double scale = std::pow(10.0, 1 - exponent);
    double rounded = std::round(value * scale) / scale;
    if (!std::isfinite(rounded)) rounded = value;
    if (std::fabs(rounded) >= 100) return locale.toString(value, 'E', 1);
    if (std::fabs(rounded) < 0.5 * std::pow(10.0, -decimals)) rounded = 0;  // no "-0.00"
    return locale.toString(rounded, 'f', decimals);
}

// ---------------------------------------------------------------------------

TPlotekEdit::TPlotekEdit(QWidget* parent) : QDialog(parent) {
    setObjectName("PlotekEdit");
    setWindowTitle("Graph Designer");
    QFont windowFont("Arial");
    windowFont.setPixelSize(11);
    setFont(windowFont);
    setGeometry(84, 49, 470, 373);

    ChooseColor = [this](TColor current) -> std::optional<TColor> {
        const QColor c = QColorDialog::getColor(ToQColor(current), this);
        if (!c.isValid()) return std::nullopt;
        return FromQColor(c);
    };
    ChooseFont = [this](const TFont& current) -> std::optional<TFont> {
        bool ok = false;
        const QFont q = QFontDialog::getFont(&ok, current.ToQFont(), this);
        if (!ok) return std::nullopt;
        return FromQFontKeepingColor(q, current);
    };
    Confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TabbedNotebook1 = new QTabWidget;
    TabbedNotebook1->setObjectName("TabbedNotebook1");
    QFont tabFont("MS Sans Serif");
    tabFont.setPixelSize(11);
    TabbedNotebook1->tabBar()->setFont(tabFont);
    TabbedNotebook1->addTab(BuildGeneralPage(), "General");
    TabbedNotebook1->addTab(BuildAxesPage(), "Axes");
    TabbedNotebook1->addTab(BuildLegendPage(), "Legend");
    TabbedNotebook1->addTab(BuildSeriesPage(), "Series");
    outer->addWidget(TabbedNotebook1, 1);

    auto* panel1 = new QWidget;
    panel1->setObjectName("Panel1");
    panel1->setFixedHeight(34);
    auto* bar = new QHBoxLayout(panel1);
    bar->setContentsMargins(10, 1, 12, 2);
    CheckBox2 = new QCheckBox("Allow Duplicate X Values (all  series)");
    CheckBox2->setObjectName("CheckBox2");
    bar->addWidget(CheckBox2);
    bar->addStretch(1);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), tr("&Close"));
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setFixedSize(89, 31);
    bar->addWidget(BitBtn1);
    outer->addWidget(panel1);
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { Guard([&] { CheckBox2Click(on); }); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    // FormCreate
    Live = false;
    ComboBox1->setCurrentIndex(0);
}

TPlotekEdit::~TPlotekEdit() = default;

void TPlotekEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Guard([this] { FormShow(); });
}

void TPlotekEdit::Guard(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        if (TApplication* app = Application())
            app->HandleException(e);
        else
            throw;
    }
}

void TPlotekEdit::Quiet(const std::function<void()>& fn) {
    const bool was = Live;
    Live = false;
    struct Restore {
        bool& live;
        bool was;
        ~Restore() { live = was; }
    } restore{Live, was};
    fn();
}

bool TPlotekEdit::XAxisChosen() const { return ComboBox1->currentIndex() <= 0; }

TSeries* TPlotekEdit::SeriesByNumber(int number) const {
    if (!Graph) return nullptr;
    for (TSeries* s = Graph->FirstSeries(); s; s = s->Next())
        if (s->Number() == number) return s;
    return nullptr;
}

void TPlotekEdit::PickColor(TColor current, const std::function<void(TColor)>& apply) {
    if (!ChooseColor) return;
    if (const auto chosen = ChooseColor(current)) {
        if (Live) apply(*chosen);
    }
}

void TPlotekEdit::PickFont(const TFont& current, const std::function<void(const TFont&)>& apply) {
    if (!ChooseFont) return;
    if (const auto chosen = ChooseFont(current)) {
        if (Live) apply(*chosen);
    }
}

// ---------------------------------------------------------------- controls

namespace {

template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

QSpinBox* Spin(const char* name, int min, int max) {
    auto* s = Named(new QSpinBox, name);
    if (min == 0 && max == 0)
        s->setRange(INT_MIN, INT_MAX);
    else
        s->setRange(min, max);
    return s;
}

QComboBox* List(const char* name, const QStringList& entries) {
    auto* c = Named(new QComboBox, name);
    c->addItems(entries);
    c->setCurrentIndex(-1);
    return c;
}

const QStringList kLineStyleEntries = {"Solid", "Dash Dash", "Dot Dot", "Dash Dot", "Dash Dot Dot"};

}  // namespace

QWidget* TPlotekEdit::BuildGeneralPage() {
    auto* page = new QWidget;
    PageGrid g(page);
    // Wires a spin edit to a setter; the setter runs only while live.
    auto spin = [this](QSpinBox* s, std::function<void(int)> apply) {
        connect(s, &QSpinBox::valueChanged, this, [this, apply](int v) {
            if (Live) Guard([&] { apply(v); });
        });
        return s;
    };
    auto check = [this](QCheckBox* c, std::function<void(bool)> apply) {
        connect(c, &QCheckBox::toggled, this, [this, apply](bool v) {
            if (Live) Guard([&] { apply(v); });
        });
        return c;
    };
    auto colorButton = [this](const char* name, const QString& caption, std::function<TColor()> get,
                              std::function<void(TColor)> set) {
        auto* b = Named(new QPushButton(caption), name);
        connect(b, &QPushButton::clicked, this, [this, get, set] { Guard([&] { PickColor(get(), set); }); });
        return b;
    };
    auto fontButton = [this](const char* name, const QString& caption, std::function<TFont()> get,
                             std::function<void(const TFont&)> set) {
        auto* b = Named(new QPushButton(caption), name);
        connect(b, &QPushButton::clicked, this, [this, get, set] { Guard([&] { PickFont(get(), set); }); });
        return b;
    };

    g.Wide(0, Section("General"));
    Edit1 = Named(new QLineEdit, "Edit1");
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (Live) Guard([&] { Graph->Appearance().SetGraphTitle(ShortString(t)); });
    });
    g.Add(0, "Title", Edit1);
    g.Add(0, "", fontButton("Button3", "Set Font", [this] { return Graph->Font(); },
                            [this](const TFont& f) { Graph->SetFont(f); }));
    SpinEdit1 = spin(Spin("SpinEdit1", 0, 0), [this](int v) { Graph->Dimensions().SetGraphTitleOffset(v); });
    g.Add(0, "Offset:", SpinEdit1);
    g.Add(0, "", colorButton("Button7", "Set Graph Color", [this] { return Graph->Appearance().BackgroundColor(); },
                             [this](TColor c) { Graph->Appearance().SetBackgroundColor(c); }));

    g.Wide(0, Section("Margins"));
    SpinEdit8 = spin(Spin("SpinEdit8", 2, 400), [this](int v) { Graph->Dimensions().SetTopMargin(ToU16(v)); });
    SpinEdit9 = spin(Spin("SpinEdit9", 2, 400), [this](int v) { Graph->Dimensions().SetBottomMargin(ToU16(v)); });
    SpinEdit10 = spin(Spin("SpinEdit10", 2, 400), [this](int v) { Graph->Dimensions().SetLeftMargin(ToU16(v)); });
    SpinEdit11 = spin(Spin("SpinEdit11", 2, 400), [this](int v) { Graph->Dimensions().SetRightMargin(ToU16(v)); });
    g.Add(0, "Top:", SpinEdit8);
    g.Add(0, "Bottom:", SpinEdit9);
    g.Add(0, "Left:", SpinEdit10);
    g.Add(0, "Right:", SpinEdit11);
    CheckBox3 = check(Named(new QCheckBox(" Plot into margins"), "CheckBox3"),
                      [this](bool v) { Graph->Appearance().SetPlotOffGraph(v); });
    g.Wide(0, CheckBox3);
    g.Add(0, "", colorButton("Button11", "Set Margin Color", [this] { return Graph->Color(); },
                             [this](TColor c) { Graph->SetColor(c); }));

    g.Wide(0, Section("Printing"));
    CheckBox4 = check(Named(new QCheckBox(" Print with Graph Color"), "CheckBox4"),
                      [this](bool v) { Graph->Appearance().SetPrintBkgndColor(v); });
    g.Wide(0, CheckBox4);
    SpinEdit2 = spin(Spin("SpinEdit2", 0, 0), [this](int v) { Graph->Dimensions().SetPrintScalePct(ToU16(v)); });
    SpinEdit3 = spin(Spin("SpinEdit3", 0, 0), [this](int v) { Graph->Dimensions().SetPrintXOffsetPct(ToU16(v)); });
    SpinEdit4 = spin(Spin("SpinEdit4", 0, 0), [this](int v) { Graph->Dimensions().SetPrintYOffsetPct(ToU16(v)); });
    g.Add(0, "Size (% of page)", SpinEdit2);
    g.Add(0, "Offsets(%): X", SpinEdit3);
    g.Add(0, "Y", SpinEdit4);

    g.Wide(1, Section("General Axes settings"));
    g.Add(1, "", colorButton("Button9", "Set axes color", [this] { return Graph->Appearance().AxesColor(); },
                             [this](TColor c) { Graph->Appearance().SetAxesColor(c); }));
    g.Add(1, "", fontButton("Button1", "Set Title Font", [this] { return Graph->Appearance().TitleFont(); },
                            [this](const TFont& f) { Graph->Appearance().SetTitleFont(f); }));
    CheckBox5 = check(Named(new QCheckBox(" Show labels"), "CheckBox5"),
                      [this](bool v) { Graph->Appearance().SetShowGraphLabels(v); });
    g.Wide(1, CheckBox5);
    g.Add(1, "", fontButton("Button2", "Set Label Font", [this] { return Graph->Appearance().LabelFont(); },
                            [this](const TFont& f) { Graph->Appearance().SetLabelFont(f); }));
    CheckBox6 = check(Named(new QCheckBox(" Show ticks"), "CheckBox6"),
                      [this](bool v) { Graph->Appearance().SetShowTicks(v); });
    g.Wide(1, CheckBox6);
    SpinEdit5 = spin(Spin("SpinEdit5", 0, 30), [this](int v) { Graph->Dimensions().SetTickLength(ToU16(v)); });
    g.Add(1, "Tick Length:", SpinEdit5);
    SpinEdit6 = spin(Spin("SpinEdit6", 4, 200), [this](int v) { Graph->Appearance().SetMaxSteps(ToU16(v)); });
    SpinEdit7 = spin(Spin("SpinEdit7", 1, 10), [this](int v) { Graph->Appearance().SetMinSteps(ToU16(v)); });
    auto* steps = new QWidget;
    auto* stepsRow = new QHBoxLayout(steps);
    stepsRow->setContentsMargins(0, 0, 0, 0);
    stepsRow->addWidget(SpinEdit6);
    stepsRow->addWidget(SpinEdit7);
    g.Add(1, "Max / Min Ticks", steps);
    g.Add(1, "Gridlines", colorButton("Button10", "Set Color", [this] { return Graph->Appearance().GridColor(); },
                                      [this](TColor c) { Graph->Appearance().SetGridColor(c); }));
    gridstyle = List("gridstyle", {"Solid", "Dot Dot", "Dash Dash", "Dash Dot", "Dash Dot Dot"});
    connect(gridstyle, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (Live && i >= 0) Guard([&] { Graph->Appearance().SetGridStyle(kGridStyles[i]); });
    });
    g.Add(1, "Style:", gridstyle);
    CheckBox12 = check(Named(new QCheckBox("Show Cross at Zero"), "CheckBox12"),
                       [this](bool v) { Graph->Appearance().SetCrossAtZero(v); });
    g.Wide(1, CheckBox12);
    SpinEdit14 = spin(Spin("SpinEdit14", 0, 100), [this](int v) { Graph->Appearance().SetCrosslength(ToU16(v)); });
    g.Add(1, "length:", SpinEdit14);
    g.Add(1, "", colorButton("Button5", "Set color", [this] { return Graph->Appearance().CrossColor(); },
                             [this](TColor c) { Graph->Appearance().SetCrossColor(c); }));
    g.Finish();
    return page;
}

QWidget* TPlotekEdit::BuildAxesPage() {
    auto* page = new QWidget;
    PageGrid g(page);
    auto check = [this](QCheckBox* c, std::function<void(bool)> apply) {
        connect(c, &QCheckBox::toggled, this, [this, apply](bool v) {
            if (Live) Guard([&] { apply(v); });
        });
        return c;
    };
    // A number box: converted at every change of the text.
    auto number = [this](const char* name, std::function<void(double)> apply) {
        auto* e = Named(new QLineEdit, name);
        connect(e, &QLineEdit::textChanged, this, [this, apply](const QString& t) {
            if (Live) Guard([&] { apply(StrToFloat(t)); });
        });
        return e;
    };

    ComboBox1 = List("ComboBox1", {"X Axis", "Y Axis", "2nd Y Axis"});
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!Live || !Graph) return;
        Guard([&] {
            CurrentAxis = i == 0 ? &Graph->XAxis() : i == 1 ? &Graph->YAxis() : &Graph->YAxis_Second();
            AxisLoader();
        });
    });
    g.Add(0, "Axis:", ComboBox1);

    g.Wide(0, Section("General"));
    CheckBox7 = check(Named(new QCheckBox(" Show this axis"), "CheckBox7"),
                      [this](bool v) { CurrentAxis->SetShowAxis(v); });
    g.Wide(0, CheckBox7);
    CheckBox9 = check(Named(new QCheckBox(" Show Gridlines"), "CheckBox9"),
                      [this](bool v) { CurrentAxis->SetGridlines(v); });
    g.Wide(0, CheckBox9);
    Edit3 = Named(new QLineEdit, "Edit3");
    connect(Edit3, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (Live) Guard([&] { CurrentAxis->SetTitle(ShortString(t)); });
    });
    g.Add(0, "Axis Title:", Edit3);
    SpinEdit12 = Spin("SpinEdit12", 0, 0);
    connect(SpinEdit12, &QSpinBox::valueChanged, this, [this](int v) {
        if (!Live) return;
        Guard([&] {
            if (XAxisChosen())
                Graph->Dimensions().SetXAxisTitleOffset(v);
            else
                Graph->Dimensions().SetYAxisTitleOffset(v);
        });
    });
    SpinEdit13 = Spin("SpinEdit13", 0, 0);
    connect(SpinEdit13, &QSpinBox::valueChanged, this, [this](int v) {
        if (!Live) return;
        Guard([&] {
            if (XAxisChosen())
                Graph->Dimensions().SetXAxisLabelOffset(v);
            else
                Graph->Dimensions().SetYAxisLabelOffset(v);
        });
    });
    g.Add(0, "Offsets - Title:", SpinEdit12);
    g.Add(0, "Label:", SpinEdit13);
    CheckBox13 = check(Named(new QCheckBox("Auto Adjust Decimal Places"), "CheckBox13"),
                       [this](bool v) { CurrentAxis->SetAutoLabelDecimals(v); });
    g.Wide(0, CheckBox13);

    g.Wide(0, Section("Placement"));
    ComboBox2 = List("ComboBox2", {"Minimum", "Maximum", "Percent Offset", "Absolute Value"});
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this](int i) {
        UpdateOffsetType();
        if (Live && i >= 0) Guard([&] { CurrentAxis->SetOffsetType(TAxisOffsetType(i)); });
    });
    g.Add(0, "Place Axis at:", ComboBox2);
    Edit2 = number("Edit2", [this](double v) { CurrentAxis->SetOffset(v); });
    g.Add(0, "", Edit2);
    CheckBox8 = check(Named(new QCheckBox("Draw ticks etc on opposite side"), "CheckBox8"),
                      [this](bool v) { CurrentAxis->SetReversed(v); });
    g.Wide(0, CheckBox8);

    g.Wide(1, Section("Scale"));
    CheckBox10 = Named(new QCheckBox(" Scale Automatically"), "CheckBox10");
    connect(CheckBox10, &QCheckBox::toggled, this, [this](bool v) {
        UpdateAutoSizing();
        if (!Live) return;
        Guard([&] {
            CurrentAxis->SetAutoSizing(v);
            Quiet([&] {
                Edit4->setText(DesignerNumberText(CurrentAxis->Min(), 2));
                Edit5->setText(DesignerNumberText(CurrentAxis->Max(), 2));
                if (CheckBox11->isChecked()) Edit6->setText(DesignerNumberText(CurrentAxis->StepSize(), 2));
            });
        });
    });
    g.Wide(1, CheckBox10);
    auto showStep = [this] {
        Quiet([&] {
            if (CheckBox11->isChecked()) Edit6->setText(DesignerNumberText(CurrentAxis->StepSize(), 2));
        });
    };
    Edit4 = number("Edit4", [this, showStep](double v) {
        CurrentAxis->SetMin(v);
        showStep();
    });
    Edit5 = number("Edit5", [this, showStep](double v) {
        CurrentAxis->SetMax(v);
        showStep();
    });
    g.Add(1, "Minimum:", Edit4);
    g.Add(1, "Maximum:", Edit5);
    CheckBox11 = Named(new QCheckBox(" Change tick step automatically"), "CheckBox11");
    connect(CheckBox11, &QCheckBox::toggled, this, [this](bool v) {
        UpdateAutoStepping();
        if (!Live) return;
        Guard([&] {
            CurrentAxis->SetAutoStepping(v);
            Quiet([&] { Edit6->setText(DesignerNumberText(CurrentAxis->StepSize(), 2)); });
        });
    });
    g.Wide(1, CheckBox11);
    Edit6 = number("Edit6", [this](double v) { CurrentAxis->SetStepSize(v); });
    g.Add(1, "Tick step:", Edit6);

    g.Wide(1, Section("Axis type:"));
    RadioButton1 = Named(new QRadioButton("Normal"), "RadioButton1");
    RadioButton2 = Named(new QRadioButton("Log Scale"), "RadioButton2");
    RadioButton3 = Named(new QRadioButton("Date/Time"), "RadioButton3");
    int tag = 0;
    for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3}) {
        r->setProperty("Tag", tag++);
        connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
            if (!on) return;
            UpdateAxisType();
            if (!Live) return;
            Guard([&] {
                const int t = r->property("Tag").toInt();
                CurrentAxis->SetLogScale(t == 1);
                CurrentAxis->SetShowAsTime(t == 2);
            });
        });
        g.Wide(1, r);
    }
    ComboBox3 = List("ComboBox3", {"0", "1", "2", "5", "7", "9"});
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (Live && i >= 0)
            Guard([&] { CurrentAxis->SetLogCycleDivisions(std::uint16_t(kLogDivisions[i])); });
    });
    g.Add(1, "Divisions:", ComboBox3);
    ComboBox4 = List("ComboBox4", {"1 minute", "5 minutes", "30 minutes", "1 hour", "1 day", "1 week", "1 month",
                                   "2 month", "3 month", "1 year", "10 years", "100 years", "Other (by step size)"});
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (Live && i >= 0) Guard([&] { CurrentAxis->SetDateTickType(Dateticks(i)); });
    });
    g.Add(1, "Type:", ComboBox4);
    Edit7 = Named(new QLineEdit, "Edit7");
    connect(Edit7, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (Live) Guard([&] { CurrentAxis->SetDateTimeFormat(ShortString(t)); });
    });
    g.Add(1, "Format:", Edit7);
    g.Finish();
    return page;
}

QWidget* TPlotekEdit::BuildLegendPage() {
    auto* page = new QWidget;
    PageGrid g(page);
    auto spin = [this](const char* name, std::function<void(int)> apply) {
        auto* s = Spin(name, 0, 0);
        connect(s, &QSpinBox::valueChanged, this, [this, apply](int v) {
            if (Live) Guard([&] { apply(v); });
        });
        return s;
    };
    CheckBox15 = Named(new QCheckBox("Legend is Shown"), "CheckBox15");
    connect(CheckBox15, &QCheckBox::toggled, this, [this](bool v) {
        if (Live) Guard([&] { Graph->Legend().Setvisible(v); });
    });
    g.Wide(0, CheckBox15);
    SpinEdit16 = spin("SpinEdit16", [this](int v) { Graph->Legend().Setleft(v); });
    SpinEdit17 = spin("SpinEdit17", [this](int v) { Graph->Legend().Settop(v); });
    SpinEdit18 = spin("SpinEdit18", [this](int v) { Graph->Legend().Setwidth(v); });
    SpinEdit19 = spin("SpinEdit19", [this](int v) { Graph->Legend().Setheight(v); });
    SpinEdit20 = spin("SpinEdit20", [this](int v) { Graph->Legend().SetXMargin(v); });
    SpinEdit21 = spin("SpinEdit21", [this](int v) { Graph->Legend().SetYMargin(v); });
    SpinEdit22 = spin("SpinEdit22", [this](int v) { Graph->Legend().SetSymbolSpace(v); });
    g.Add(0, "Left", SpinEdit16);
    g.Add(0, "Top", SpinEdit17);
    g.Add(0, "Width", SpinEdit18);
    g.Add(0, "Height", SpinEdit19);
    g.Add(0, "X Margin", SpinEdit20);
    g.Add(0, "Y Margin", SpinEdit21);
    g.Add(0, "Space for Lines & Points:", SpinEdit22);
    RadioButton4 = Named(new QRadioButton("Work Across"), "RadioButton4");
    RadioButton5 = Named(new QRadioButton("Work Down"), "RadioButton5");
    for (QRadioButton* r : {RadioButton4, RadioButton5}) {
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (Live && on)
                Guard([&] { Graph->Legend().SetLayout(RadioButton4->isChecked() ? lsAcross : lsDown); });
        });
        g.Wide(0, r);
    }
    CheckBox16 = Named(new QCheckBox("Border"), "CheckBox16");
    connect(CheckBox16, &QCheckBox::toggled, this, [this](bool v) {
        if (Live) Guard([&] { Graph->Legend().SetborderStyle(v ? bsSingle : bsNone); });
    });
    g.Wide(0, CheckBox16);
    auto* button15 = Named(new QPushButton("Set Title Font"), "Button15");
    connect(button15, &QPushButton::clicked, this, [this] {
        Guard([&] { PickFont(Graph->Legend().font(), [this](const TFont& f) { Graph->Legend().Setfont(f); }); });
    });
    g.Wide(0, button15);
    auto* button6 = Named(new QPushButton("Set axes color"), "Button6");
    connect(button6, &QPushButton::clicked, this, [this] {
        Guard([&] { PickColor(Graph->Legend().color(), [this](TColor c) { Graph->Legend().Setcolor(c); }); });
    });
    g.Wide(0, button6);

    ListBox1 = Named(new QListWidget, "ListBox1");
    g.Wide(1, new QLabel("Existing Series:"));
    g.Wide(1, ListBox1);
    ComboBox8 = List("ComboBox8",
                     {"not Shown", "Show only name", "Show with Point", "Show with Line", "Show Points & Lines"});
    g.Wide(1, new QLabel("Legend Status for Current Series:"));
    g.Wide(1, ComboBox8);
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Live || !ComboBox8->isEnabled() || row < 0) return;
        if (TSeries* s = SeriesByNumber(ListBox1->item(row)->data(Qt::UserRole).toInt()))
            Quiet([&] { ComboBox8->setCurrentIndex(int(s->LegendStatus())); });
    });
    connect(ComboBox8, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!Live || i < 0) return;
        QListWidgetItem* item = ListBox1->currentItem();
        if (!item) return;
        if (TSeries* s = SeriesByNumber(item->data(Qt::UserRole).toInt()))
            Guard([&] { s->SetLegendStatus(TLegendStatus(i)); });
    });
    g.Finish();
    return page;
}

QWidget* TPlotekEdit::BuildSeriesPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(6, 6, 6, 0);
    top->addWidget(new QLabel("Current Series:"));
    ComboBox5 = Named(new QComboBox, "ComboBox5");
    top->addWidget(ComboBox5, 1);
    BitBtn3 = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileIcon), "New Series"), "BitBtn3");
    BitBtn2 = Named(new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), "Delete Series"), "BitBtn2");
    top->addWidget(BitBtn3);
    top->addWidget(BitBtn2);
    column->addLayout(top);
    auto* body = new QWidget;
    column->addWidget(body, 1);
    PageGrid g(body);

    connect(ComboBox5, &QComboBox::currentIndexChanged, this, [this] { Guard([&] { ComboBox5Change(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guard([&] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Guard([&] { BitBtn3Click(); }); });

    // Applies to CurrentSeries only while live and a series is chosen.
    auto apply = [this](std::function<void(TSeries&)> fn) {
        if (Live && CurrentSeries) Guard([&] { fn(*CurrentSeries); });
    };
    auto number = [this, apply](const char* name, std::function<void(TSeries&, double)> fn) {
        auto* e = Named(new QLineEdit, name);
        connect(e, &QLineEdit::textChanged, this, [apply, fn](const QString& t) {
            apply([&](TSeries& s) { fn(s, StrToFloat(t)); });
        });
        return e;
    };
    auto colorButton = [this](const char* name, const QString& caption, std::function<TColor(TSeries&)> get,
                              std::function<void(TSeries&, TColor)> set) {
        auto* b = Named(new QPushButton(caption), name);
        connect(b, &QPushButton::clicked, this, [this, get, set] {
            if (!CurrentSeries) return;
            Guard([&] {
                TSeries* s = CurrentSeries;
                PickColor(get(*s), [this, s, set](TColor c) {
                    if (s == CurrentSeries) set(*s, c);
                });
            });
        });
        return b;
    };
    // Pairs a shown flag with a style inside one held update, so the graph
    // repaints at most once.
    auto held = [](TSeries& s, const std::function<void()>& fn) {
        s.SetHoldUpdates(true);
        struct Release {
            TSeries& s;
            ~Release() { s.SetHoldUpdates(false); }
        } release{s};
        fn();
    };

    g.Wide(0, Section("General"));
    CheckBox1 = Named(new QCheckBox(" Series is shown"), "CheckBox1");
    connect(CheckBox1, &QCheckBox::toggled, this, [apply](bool v) { apply([&](TSeries& s) { s.SetVisible(v); }); });
    g.Wide(0, CheckBox1);
    Edit10 = Named(new QLineEdit, "Edit10");
    connect(Edit10, &QLineEdit::textChanged, this,
            [apply](const QString& t) { apply([&](TSeries& s) { s.SetName(t.toStdString()); }); });
    g.Add(0, "Name:", Edit10);
    RadioButton6 = Named(new QRadioButton("Main"), "RadioButton6");
    RadioButton7 = Named(new QRadioButton("Second"), "RadioButton7");
    connect(RadioButton6, &QRadioButton::toggled, this, [this, apply](bool on) {
        if (on) apply([&](TSeries& s) { s.SetYAxis(Graph->YAxis()); });
    });
    connect(RadioButton7, &QRadioButton::toggled, this, [this, apply](bool on) {
        if (on) apply([&](TSeries& s) { s.SetYAxis(Graph->YAxis_Second()); });
    });
    auto* axisRow = new QWidget;
    auto* axisLayout = new QHBoxLayout(axisRow);
    axisLayout->setContentsMargins(0, 0, 0, 0);
    axisLayout->addWidget(RadioButton6);
    axisLayout->addWidget(RadioButton7);
    g.Add(0, "Y axis:", axisRow);

    g.Wide(0, Section("Lines"));
    ComboBox10 = List("ComboBox10", QStringList{"None"} + kLineStyleEntries);
    connect(ComboBox10, &QComboBox::currentIndexChanged, this, [this, apply, held](int i) {
        UpdateLines();
        if (i < 0) return;
        apply([&](TSeries& s) {
            held(s, [&] {
                s.SetShowLines(true);
                if (i == 0)
                    s.SetShowLines(false);
                else
                    s.SetLineStyle(kLineStyles[i - 1]);
            });
        });
    });
    g.Add(0, "Lines", ComboBox10);
    Button12 = colorButton("Button12", "Set color", [](TSeries& s) { return s.LineColor(); },
                           [](TSeries& s, TColor c) { s.SetLineColor(c); });
    g.Add(0, "", Button12);

    g.Wide(0, Section("Points"));
    ComboBox11 = List("ComboBox11", {"None", "Square", "Circle", "Diamond", "Cross", "Wide Point"});
    connect(ComboBox11, &QComboBox::currentIndexChanged, this, [this, apply, held](int i) {
        UpdatePoints();
        if (i < 0) return;
        apply([&](TSeries& s) {
            held(s, [&] {
                s.SetShowPoints(true);
                if (i == 0)
                    s.SetShowPoints(false);
                else
                    s.SetPointShape(TPointShape(i - 1));
            });
        });
    });
    g.Add(0, "Points", ComboBox11);
    Button13 = colorButton("Button13", "Set color", [](TSeries& s) { return s.PointColor(); },
                           [](TSeries& s, TColor c) { s.SetPointColor(c); });
    g.Add(0, "", Button13);
    SpinEdit15 = Spin("SpinEdit15", 0, 50);
    connect(SpinEdit15, &QSpinBox::valueChanged, this,
            [apply](int v) { apply([&](TSeries& s) { s.SetPointSize(ToU16(v)); }); });
    g.Add(0, "Size:", SpinEdit15);

    g.Wide(0, Section("Internal Zero Settings"));
    CheckBox14 = Named(new QCheckBox(" Automatically set zero at lowest value"), "CheckBox14");
    connect(CheckBox14, &QCheckBox::toggled, this, [this, apply](bool v) {
        UpdateAutoZero();
        apply([&](TSeries& s) {
            s.SetAutoZero(v);
            Quiet([&] { Edit11->setText(DesignerNumberText(s.ZeroValue(), 4)); });
        });
    });
    g.Wide(0, CheckBox14);
    Edit11 = number("Edit11", [](TSeries& s, double v) { s.SetZeroValue(v); });
    g.Add(0, "Value for Zero:", Edit11);

    g.Wide(1, Section("Bounds"));
    ComboBox6 = List("ComboBox6", {"None", "As Set Below", "at 1SD from Mean", "at 2SD from Mean ",
                                   "at 3SD from Mean", "at 1, 2 and 3 SD"});
    connect(ComboBox6, &QComboBox::currentIndexChanged, this, [this, apply](int i) {
        UpdateBoundsType();
        if (i >= 0) apply([&](TSeries& s) { s.SetBoundsType(TBoundsType(i)); });
    });
    g.Add(1, "Type:", ComboBox6);
    Edit8 = number("Edit8", [](TSeries& s, double v) { s.SetBound2(v); });
    Edit9 = number("Edit9", [](TSeries& s, double v) { s.SetBound1(v); });
    auto* boundsRow = new QWidget;
    auto* boundsLayout = new QHBoxLayout(boundsRow);
    boundsLayout->setContentsMargins(0, 0, 0, 0);
    boundsLayout->addWidget(Edit8);
    boundsLayout->addWidget(Edit9);
    g.Add(1, "Values:", boundsRow);
    Button4 = colorButton("Button4", "Set color", [](TSeries& s) { return s.BoundsColor(); },
                          [](TSeries& s, TColor c) { s.SetBoundsColor(c); });
    g.Add(1, "", Button4);
    ComboBox7 = List("ComboBox7", kLineStyleEntries);
    connect(ComboBox7, &QComboBox::currentIndexChanged, this, [apply](int i) {
        if (i >= 0) apply([&](TSeries& s) { s.SetBoundsLineStyle(kLineStyles[i]); });
    });
    g.Add(1, "Line Type", ComboBox7);

    g.Wide(1, Section("Regression Settings"));
    ComboBox12 = List("ComboBox12", {"None", "Linear Least Squares", "Passing / Bablok", "Quadratic", "Spline",
                                     "Distance Weighted Least Sq.", "Running Average"});
    connect(ComboBox12, &QComboBox::currentIndexChanged, this, [this, apply](int i) {
        UpdateRegressionType();
        if (i >= 0) apply([&](TSeries& s) { s.SetRegressionType(TRegressionType(i)); });
    });
    g.Add(1, "Type:", ComboBox12);
    Label73 = Named(new QLabel("Control Value 1:"), "Label73");
    Label74 = Named(new QLabel("Control Value 2:"), "Label74");
    Edit12 = Named(new QLineEdit, "Edit12");
    connect(Edit12, &QLineEdit::textChanged, this,
            [apply](const QString& t) { apply([&](TSeries& s) { s.SetControlValue1(StrToInt(t)); }); });
    Edit13 = number("Edit13", [](TSeries& s, double v) { s.SetControlValue2(v); });
    g.AddLabelled(1, Label73, Edit12);
    g.AddLabelled(1, Label74, Edit13);
    ComboBox13 = List("ComboBox13", kLineStyleEntries);
    connect(ComboBox13, &QComboBox::currentIndexChanged, this, [apply](int i) {
        if (i >= 0) apply([&](TSeries& s) { s.SetRegressionStyle(kLineStyles[i]); });
    });
    g.Add(1, "Line Type", ComboBox13);
    Button14 = colorButton("Button14", "Set Line Color", [](TSeries& s) { return s.RegressionColor(); },
                           [](TSeries& s, TColor c) { s.SetRegressionColor(c); });
    g.Add(1, "", Button14);
    g.Finish();
    return page;
}

// ---------------------------------------------------------------- step 1

void TPlotekEdit::UpdateOffsetType() {
    const int i = ComboBox2->currentIndex();
    Edit2->setEnabled(i == 2 || i == 3);
}

void TPlotekEdit::UpdateAutoSizing() {
    const bool manual = !CheckBox10->isChecked();
    Edit4->setEnabled(manual);
    Edit5->setEnabled(manual);
}

void TPlotekEdit::UpdateAutoStepping() { Edit6->setEnabled(!CheckBox11->isChecked()); }

void TPlotekEdit::UpdateAxisType() {
    ComboBox3->setEnabled(RadioButton2->isChecked());
    const bool time = RadioButton3->isChecked();
    ComboBox4->setEnabled(time);
    Edit7->setEnabled(time);
}

void TPlotekEdit::UpdateLines() { Button12->setEnabled(ComboBox10->isEnabled() && ComboBox10->currentIndex() != 0); }

void TPlotekEdit::UpdatePoints() {
    const bool on = ComboBox11->isEnabled() && ComboBox11->currentIndex() != 0;
    Button13->setEnabled(on);
    SpinEdit15->setEnabled(on);
}

void TPlotekEdit::UpdateAutoZero() { Edit11->setEnabled(CheckBox14->isEnabled() && !CheckBox14->isChecked()); }

void TPlotekEdit::UpdateBoundsType() {
    const bool enabled = ComboBox6->isEnabled();
    const int i = ComboBox6->currentIndex();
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
    switch (i) {
    case 0:
    case 1:
    case 2:
    case 3:
        Label73->setText("not used");
        Label74->setText("not used");
        break;
    case 4:
        Label73->setText("Number of Points:");
        Label74->setText("Gradient at ends:");
        break;
    case 5:
        Label73->setText("Number of Points:");
        Label74->setText("Fitting Tension:");
        break;
    case 6:
        Label73->setText("not used");
        Label74->setText("alpha");
        break;
    default:
        break;
    }
}

void TPlotekEdit::SetSeriesControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             CheckBox1, Edit10, RadioButton6, RadioButton7, ComboBox10, Button12, ComboBox11, Button13, SpinEdit15,
             CheckBox14, Edit11, ComboBox6, Edit8, Edit9, Button4, ComboBox7, ComboBox12, Edit12, Edit13,
             ComboBox13, Button14})
        w->setEnabled(enabled);
}

// ---------------------------------------------------------------- loaders

void TPlotekEdit::FormShow() {
    if (!Graph) return;
    Live = false;
    const TAppearance& a = Graph->Appearance();
    const TDimensions& d = Graph->Dimensions();
    {
        const QSignalBlocker block(CheckBox2);  // loading applies nothing, and asks nothing
        CheckBox2->setChecked(Graph->AllowDuplicates());
    }
    Edit1->setText(a.GraphTitle());
    SpinEdit1->setValue(d.GraphTitleOffset());
    SpinEdit8->setValue(d.TopMargin());
    SpinEdit9->setValue(d.BottomMargin());
    SpinEdit10->setValue(d.LeftMargin());
    SpinEdit11->setValue(d.RightMargin());
    SpinEdit5->setValue(d.TickLength());
    CheckBox3->setChecked(a.PlotOffGraph());
    CheckBox5->setChecked(a.ShowGraphLabels());
    CheckBox6->setChecked(a.ShowTicks());
    SpinEdit6->setValue(a.MaxSteps());
    SpinEdit7->setValue(a.MinSteps());
    SelectIfListed(gridstyle, IndexOf(kGridStyles, a.GridStyle()));
    SpinEdit2->setValue(d.PrintScalePct());
    SpinEdit3->setValue(d.PrintXOffsetPct());
    SpinEdit4->setValue(d.PrintYOffsetPct());
    CheckBox4->setChecked(a.PrintBkgndColor());
    CheckBox12->setChecked(a.CrossAtZero());
    SpinEdit14->setValue(a.Crosslength());

    const int axis = ComboBox1->currentIndex();
    CurrentAxis = axis == 1 ? &Graph->YAxis() : axis == 2 ? &Graph->YAxis_Second() : &Graph->XAxis();
    AxisLoader();

    FillSeriesList();
    if (ComboBox5->count() > 0) {
        SelectSeriesEntry(0);
    } else {
        CurrentSeries = nullptr;
    }
    SeriesLoader();
    LegendLoader();
    Live = true;
}

void TPlotekEdit::AxisLoader() {
    Quiet([&] {
        TAxis& ax = *CurrentAxis;
        const TDimensions& d = Graph->Dimensions();
        CheckBox7->setChecked(ax.ShowAxis());
        CheckBox9->setChecked(ax.Gridlines());
        Edit3->setText(ax.Title());
        const bool x = XAxisChosen();
        SpinEdit12->setValue(x ? d.XAxisTitleOffset() : d.YAxisTitleOffset());
        SpinEdit13->setValue(x ? d.XAxisLabelOffset() : d.YAxisLabelOffset());
        ComboBox2->setCurrentIndex(int(ax.OffsetType()));
        UpdateOffsetType();
        Edit2->setText(DesignerNumberText(ax.Offset(), 2));
        CheckBox8->setChecked(ax.Reversed());
        CheckBox10->setChecked(ax.AutoSizing());
        UpdateAutoSizing();
        Edit4->setText(DesignerNumberText(ax.Min(), 2));
        Edit5->setText(DesignerNumberText(ax.Max(), 2));
        CheckBox11->setChecked(ax.AutoStepping());
        UpdateAutoStepping();
        Edit6->setText(DesignerNumberText(ax.StepSize(), 2));
        QRadioButton* type = ax.LogScale() ? RadioButton2 : ax.ShowAsTime() ? RadioButton3 : RadioButton1;
        type->setChecked(true);
        UpdateAxisType();
        SelectIfListed(ComboBox3, IndexOf(kLogDivisions, int(ax.LogCycleDivisions())));
        Edit7->setText(ax.DateTimeFormat());
        SelectIfListed(ComboBox4, int(ax.DateTickType()));
        CheckBox13->setChecked(ax.AutoLabelDecimals());
    });
}

void TPlotekEdit::FillSeriesList() {
    const QSignalBlocker block(ComboBox5);
    ComboBox5->clear();
    for (TSeries* s = Graph->FirstSeries(); s; s = s->Next())
        ComboBox5->addItem(QString::fromStdString(s->Name()), s->Number());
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

void TPlotekEdit::ComboBox5Change() {
    const int i = ComboBox5->currentIndex();
    CurrentSeries = i < 0 ? nullptr : SeriesByNumber(ComboBox5->itemData(i).toInt());
    SeriesLoader();
}

void TPlotekEdit::SeriesLoader() {
    Quiet([&] {
        if (!CurrentSeries) {
            for (QLineEdit* e : {Edit10, Edit11, Edit8, Edit9, Edit12, Edit13}) e->clear();
            SetSeriesControlsEnabled(false);
            return;
        }
        const TSeries& s = *CurrentSeries;
        SetSeriesControlsEnabled(true);
        Edit10->setText(QString::fromStdString(s.Name()));
        CheckBox1->setChecked(s.Visible());
        if (&s.YAxis() == &Graph->YAxis_Second())
            RadioButton7->setChecked(true);
        else
            RadioButton6->setChecked(true);
        if (!s.ShowLines())
            ComboBox10->setCurrentIndex(0);
        else if (const int i = IndexOf(kLineStyles, s.LineStyle()); i >= 0)
            ComboBox10->setCurrentIndex(i + 1);
        if (!s.ShowPoints())
            ComboBox11->setCurrentIndex(0);
        else
            SelectIfListed(ComboBox11, int(s.PointShape()) + 1);
        SpinEdit15->setValue(s.PointSize());
        CheckBox14->setChecked(s.AutoZero());
        Edit11->setText(DesignerNumberText(s.ZeroValue(), 4));
        SelectIfListed(ComboBox6, int(s.BoundsType()));
        Edit8->setText(DesignerNumberText(s.Bound2(), 4));
        Edit9->setText(DesignerNumberText(s.Bound1(), 4));
        SelectIfListed(ComboBox7, IndexOf(kLineStyles, s.BoundsLineStyle()));
        SelectIfListed(ComboBox12, int(s.RegressionType()));
        Edit12->setText(QString::number(s.ControlValue1()));
        Edit13->setText(DesignerNumberText(s.ControlValue2(), 4));
        SelectIfListed(ComboBox13, IndexOf(kLineStyles, s.RegressionStyle()));
        UpdateLines();
        UpdatePoints();
        UpdateAutoZero();
        UpdateBoundsType();
        UpdateRegressionType();
    });
}

void TPlotekEdit::LegendLoader() {
    ListBox1->clear();
    Quiet([&] {
        const TLegend& l = Graph->Legend();
        CheckBox15->setChecked(l.visible());
        SpinEdit16->setValue(l.left());
        SpinEdit17->setValue(l.top());
        SpinEdit18->setValue(l.width());
        SpinEdit19->setValue(l.height());
        SpinEdit20->setValue(l.XMargin());
        SpinEdit21->setValue(l.YMargin());
        SpinEdit22->setValue(l.SymbolSpace());
        (l.Layout() == lsAcross ? RadioButton4 : RadioButton5)->setChecked(true);
        CheckBox16->setChecked(l.borderStyle() == bsSingle);
        ComboBox8->setEnabled(Graph->FirstSeries() != nullptr);
        int chosen = -1;
        for (TSeries* s = Graph->FirstSeries(); s; s = s->Next()) {
            auto* item = new QListWidgetItem(QString::fromStdString(s->Name()));
            item->setData(Qt::UserRole, s->Number());
            ListBox1->addItem(item);
            if (s == CurrentSeries) chosen = ListBox1->count() - 1;
        }
        if (ListBox1->count() > 0) ListBox1->setCurrentRow(chosen >= 0 ? chosen : 0);
        if (ComboBox8->isEnabled() && ListBox1->currentItem()) {
            if (TSeries* s = SeriesByNumber(ListBox1->currentItem()->data(Qt::UserRole).toInt()))
                ComboBox8->setCurrentIndex(int(s->LegendStatus()));
        }
    });
}

// ---------------------------------------------------------------- handlers

void TPlotekEdit::CheckBox2Click(bool checked) {
    if (!Live) return;
    if (checked) {
        Graph->SetAllowDuplicates(true);
        return;
    }
    if (Confirm && !Confirm(kDuplicatesQuestion)) {
        Quiet([&] {
            const QSignalBlocker block(CheckBox2);
            CheckBox2->setChecked(true);
        });
        return;
    }
    Graph->SetAllowDuplicates(false);
}

void TPlotekEdit::BitBtn2Click() {
    const int position = ComboBox5->currentIndex();
    if (CurrentSeries) {
        TSeries* doomed = CurrentSeries;
        CurrentSeries = nullptr;
        delete doomed;
    }
    FillSeriesList();
    SelectSeriesEntry(position - 1);
    SeriesLoader();
    LegendLoader();
}

void TPlotekEdit::BitBtn3Click() {
    const int position = ComboBox5->currentIndex();
    FillSeriesList();
    SelectSeriesEntry(position + 1);
    SeriesLoader();
    LegendLoader();
}

// ---------------------------------------------------------------- hook

void InstallPlotekDesigner() {
    TPlotek::SetDesignerHook([](TPlotek& graph, bool /*designing*/) {
        TPlotekEdit editor;
        editor.Graph = &graph;
        editor.exec();
    });
}
