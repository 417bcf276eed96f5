// The Graph Designer window: the notebook with its four pages, the bottom
// bar, loading, and the handler mechanics every page's controls share. Each
// page's controls, loader and handlers live in a file of their own
// (GeneralPage.cpp, AxesPage.cpp, LegendPage.cpp, SeriesPage.cpp).
#include "Plotekeditor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "Application.h"
#include "Convert.h"
#include "DesignerControls.h"
#include "Exceptions.h"

using namespace designer;

namespace {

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

void TPlotekEdit::FormShow() {
    if (!Graph) return;
    Live = false;
    {
        const QSignalBlocker block(CheckBox2);  // loading applies nothing, and asks nothing
        CheckBox2->setChecked(Graph->AllowDuplicates());
    }
    GeneralLoader();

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

TSeries* TPlotekEdit::SeriesByNumber(int number) const {
    if (!Graph) return nullptr;
    for (TSeries* s = Graph->FirstSeries(); s; s = s->Next())
        if (s->Number() == number) return s;
    return nullptr;
}

// ---------------------------------------------------------------- mechanics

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

void TPlotekEdit::Apply(const std::function<void()>& fn) {
    if (Live) Guard(fn);
}

QCheckBox* TPlotekEdit::MakeCheck(const char* name, const QString& caption, std::function<void(bool)> apply,
                                  std::function<void()> dependents) {
    auto* c = Named(new QCheckBox(caption), name);
    connect(c, &QCheckBox::toggled, this, [this, apply, dependents](bool v) {
        if (dependents) dependents();
        Apply([&] { apply(v); });
    });
    return c;
}

QSpinBox* TPlotekEdit::MakeSpin(const char* name, int min, int max, std::function<void(int)> apply) {
    QSpinBox* s = NewSpin(name, min, max);
    connect(s, &QSpinBox::valueChanged, this, [this, apply](int v) { Apply([&] { apply(v); }); });
    return s;
}

QLineEdit* TPlotekEdit::MakeText(const char* name, std::function<void(const QString&)> apply) {
    auto* e = Named(new QLineEdit, name);
    connect(e, &QLineEdit::textChanged, this, [this, apply](const QString& t) { Apply([&] { apply(t); }); });
    return e;
}

QLineEdit* TPlotekEdit::MakeNumber(const char* name, std::function<void(double)> apply) {
    return MakeText(name, [apply](const QString& t) { apply(StrToFloat(t)); });
}

QLineEdit* TPlotekEdit::MakeInteger(const char* name, std::function<void(int)> apply) {
    return MakeText(name, [apply](const QString& t) { apply(StrToInt(t)); });
}

QComboBox* TPlotekEdit::MakeList(const char* name, const QStringList& entries, std::function<void(int)> apply,
                                 std::function<void()> dependents) {
    QComboBox* c = NewList(name, entries);
    connect(c, &QComboBox::currentIndexChanged, this, [this, apply, dependents](int i) {
        if (dependents) dependents();
        if (i >= 0) Apply([&] { apply(i); });
    });
    return c;
}

QPushButton* TPlotekEdit::MakeColorButton(const char* name, const QString& caption, std::function<TColor()> get,
                                          std::function<void(TColor)> set) {
    auto* b = Named(new QPushButton(caption), name);
    connect(b, &QPushButton::clicked, this, [this, get, set] { Guard([&] { PickColor(get(), set); }); });
    return b;
}

QPushButton* TPlotekEdit::MakeFontButton(const char* name, const QString& caption, std::function<TFont()> get,
                                         std::function<void(const TFont&)> set) {
    auto* b = Named(new QPushButton(caption), name);
    connect(b, &QPushButton::clicked, this, [this, get, set] { Guard([&] { PickFont(get(), set); }); });
    return b;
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

// ---------------------------------------------------------------- bottom bar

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

// ---------------------------------------------------------------- hook

void InstallPlotekDesigner() {
    TPlotek::SetDesignerHook([](TPlotek& graph, bool /*designing*/) {
        TPlotekEdit editor;
        editor.Graph = &graph;
        editor.exec();
    });
}
