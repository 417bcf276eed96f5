// The Graph Designer window: the notebook with its four pages, the bottom
// bar, loading, and the handler mechanics every page's controls share. Each
// page's controls, loader and handlers live in a file of their own
// (GeneralPage.cpp, AxesPage.cpp, LegendPage.cpp, SeriesPage.cpp).
#include "Plotekeditor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QAbstractItemView>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "Application.h"
#include "Convert.h"
#include "DesignerControls.h"
#include "Exceptions.h"

using namespace designer;

namespace {

// How long typing must pause before a typed number applies.
constexpr int kTypingPauseMs = 300;
// The height of a control row, and the least width of a spin edit.
constexpr int kRowHeight = 21;
constexpr int kSpinWidth = 52;

// The font chosen in a font dialog that was preset to `current` and showed it
// as `shown`: the attributes the user left as shown keep the graph's own
// values (its family name, not the one the platform substituted for it; its
// pixel height), the ones the user changed take the chosen value; the colour
// is the graph's.
TFont MergeChosenFont(const TFont& current, const QFont& shown, const QFont& chosen) {
    TFont f(current);
    if (chosen.family() != shown.family()) f.SetName(chosen.family().toStdString());
    if (chosen.pointSizeF() != shown.pointSizeF() || chosen.pixelSize() != shown.pixelSize()) {
        if (chosen.pixelSize() > 0)
            f.SetHeight(-chosen.pixelSize());
        else if (chosen.pointSizeF() > 0)
            f.SetSize(int(std::lround(chosen.pointSizeF())));
    }
    TFontStyles s = current.Style();
    auto follow = [&](bool was, bool now, TFontStyles bit) {
        if (was != now) s = now ? TFontStyles(s | bit) : TFontStyles(s & ~bit);
    };
    follow(shown.bold(), chosen.bold(), fsBold);
    follow(shown.italic(), chosen.italic(), fsItalic);
    follow(shown.underline(), chosen.underline(), fsUnderline);
    follow(shown.strikeOut(), chosen.strikeOut(), fsStrikeOut);
    f.SetStyle(s);
    return f;
}

// The bottom bar's message line: one line, cut with an ellipsis where the
// bar is too narrow (the whole message is its tooltip and the box's).
class StatusLabel : public QLabel {
public:
    StatusLabel() {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

}  // namespace

// A number box with its conversion, its setter and the pause after typing.
struct TPlotekEdit::TypedField {
    QLineEdit* edit;
    std::function<double(const QString&)> parse;  // raises EConvertError for text that is no value
    std::function<void(double)> apply;
    QTimer* pause;
    bool pending = false;  // typed text not yet applied or given up
};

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
        QFontDialog dialog(this);
        dialog.setCurrentFont(current.ToQFont());
        const QFont shown = dialog.currentFont();  // the preset as the dialog resolved it
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return MergeChosenFont(current, shown, dialog.selectedFont());
    };
    Confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    };
    ChooseSettingsFile = [this](bool save) {
        const QString caption = save ? "Save Graph Settings" : "Load Graph Settings";
        const QString filter = "Graph settings (*.json);;All files (*)";
        return save ? QFileDialog::getSaveFileName(this, caption, QString(), filter)
                    : QFileDialog::getOpenFileName(this, caption, QString(), filter);
    };
    AskYesNo = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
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
    bar->addWidget(CheckBox2, 1);
    // The message line: above the bottom bar, across the window, shown only
    // while it has a message.
    StatusLine = Named(new StatusLabel, "StatusLine");
    StatusLine->setStyleSheet("color: #b00000");
    StatusLine->setFont(font());  // a style sheet would give it the application font
    StatusLine->setContentsMargins(10, 1, 12, 1);
    StatusLine->setFixedHeight(StatusLine->fontMetrics().height() + 2);
    StatusLine->hide();
    outer->addWidget(StatusLine);
    SaveButton = Named(new QPushButton("&Save..."), "SaveButton");
    LoadButton = Named(new QPushButton("&Load..."), "LoadButton");
    for (QPushButton* b : {SaveButton, LoadButton}) {
        b->setFixedSize(58, 31);
        bar->addWidget(b);
    }
    connect(SaveButton, &QPushButton::clicked, this, [this] { SettingsFileClick(true); });
    connect(LoadButton, &QPushButton::clicked, this, [this] { SettingsFileClick(false); });
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), tr("&Close"));
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setFixedSize(89, 31);
    bar->addWidget(BitBtn1);
    outer->addWidget(panel1);
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { Guard([&] { CheckBox2Click(on); }); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    // Enter applies the box it is typed in; no button is pressed by it.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // Controls of one row height, as the layout was drawn for; spin edits
    // as wide as their digits need rather than as the whole int range.
    for (QWidget* w : TabbedNotebook1->findChildren<QWidget*>()) {
        if (qobject_cast<QSpinBox*>(w)) {
            w->setMinimumWidth(kSpinWidth);
            w->setFixedHeight(kRowHeight);
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            // A list is as wide as its column gives; its drop-down shows whole entries.
            list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            list->setMinimumContentsLength(6);
            list->view()->setMinimumWidth(list->view()->sizeHintForColumn(0) + 8);
            w->setFixedHeight(kRowHeight);
        } else if ((qobject_cast<QLineEdit*>(w) && !qobject_cast<QSpinBox*>(w->parentWidget())) ||
                   qobject_cast<QPushButton*>(w)) {
            w->setFixedHeight(kRowHeight);
        }
    }

    // Where the controls need more room than the layout's size at the
    // window's font, the window takes the smallest size that fits them.
    ensurePolished();  // the style's sizes, as shown
    for (QLayout* l : findChildren<QLayout*>()) l->invalidate();  // after the sizes set above
    resize(size().expandedTo(minimumSizeHint()));

    // FormCreate
    Live = false;
    ComboBox1->setCurrentIndex(0);
}

TPlotekEdit::~TPlotekEdit() = default;

void TPlotekEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) PlaceBesideGraph();
    Guard([this] { FormShow(); });
}

void TPlotekEdit::done(int result) {
    FinishEditing();
    QDialog::done(result);
}

void TPlotekEdit::PlaceBesideGraph() {
    if (!Graph || !Graph->isVisible()) return;
    const QRect graph(Graph->mapToGlobal(QPoint(0, 0)), Graph->size());
    QScreen* screen = Graph->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The layout's place, on the graph's screen.
    const QRect preferred(area.topLeft() + QPoint(84, 49), frameGeometry().size());
    move(DesignerPosition(preferred, graph, area));
}

QPoint DesignerPosition(const QRect& preferred, const QRect& graph, const QRect& screen) {
    if (!preferred.intersects(graph)) return preferred.topLeft();
    constexpr int kGap = 8;
    const QSize size = preferred.size();
    auto fit = [&](int x, int y) {
        x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
        y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
        return QRect(QPoint(x, y), size);
    };
    const QRect candidates[] = {
        fit(graph.right() + 1 + kGap, graph.top()),          // right
        fit(graph.left() - kGap - size.width(), graph.top()),  // left
        fit(graph.left(), graph.bottom() + 1 + kGap),         // below
    };
    auto covered = [&](const QRect& r) {
        const QRect overlap = r.intersected(graph);
        return qint64(overlap.width()) * overlap.height();
    };
    const QRect* best = &candidates[0];
    for (const QRect& r : candidates) {
        if (covered(r) == 0) return r.topLeft();
        if (covered(r) < covered(*best)) best = &r;
    }
    return best->topLeft();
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
    if (!Live) return;
    Guard(fn);
    Guard([this] { Reload(); });  // also after a setter that failed half-way
}

void TPlotekEdit::Reload() {
    if (!Graph) return;
    Quiet([&] {
        GeneralLoader();
        AxisLoader();
        RefreshSeriesNames();
        SeriesLoader();
        LegendSettingsLoader();
    });
}

void TPlotekEdit::ShowText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

void TPlotekEdit::ShowNumber(QLineEdit* edit, double value, int decimals) {
    double shown = 0;
    if (edit->hasFocus() && TryStrToFloat(edit->text(), shown) && shown == value) return;
    ShowText(edit, DesignerNumberText(value, decimals));
}

void TPlotekEdit::ShowAxisValue(QLineEdit* edit, double value) {
    if (!CurrentAxis->ShowAsTime()) {
        ShowNumber(edit, value, 2);
        return;
    }
    const QString text = DesignerDateText(value);
    try {
        if (edit->hasFocus() && DesignerDateValue(edit->text()) == DesignerDateValue(text)) return;
    } catch (const Exception&) {
    }
    ShowText(edit, text);
}

void TPlotekEdit::ShowSpin(QSpinBox* spin, int value) {
    if (spin->value() != std::clamp(value, spin->minimum(), spin->maximum())) spin->setValue(value);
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
    // Typed digits apply when typing pauses, on Enter or on leaving the box
    // ("-50" never passes through -5); the arrows apply at once.
    s->setKeyboardTracking(false);
    auto* pause = new QTimer(s);
    pause->setSingleShot(true);
    pause->setInterval(kTypingPauseMs);
    connect(pause, &QTimer::timeout, s, [s] {
        if (s->hasAcceptableInput()) s->interpretText();
    });
    if (auto* typed = s->findChild<QLineEdit*>())
        connect(typed, &QLineEdit::textEdited, pause, qOverload<>(&QTimer::start));
    connect(s, &QSpinBox::valueChanged, this, [this, apply, pause](int v) {
        pause->stop();
        Apply([&] { apply(v); });
    });
    return s;
}

QLineEdit* TPlotekEdit::MakeText(const char* name, std::function<void(const QString&)> apply) {
    auto* e = Named(new QLineEdit, name);
    connect(e, &QLineEdit::textChanged, this, [this, apply](const QString& t) { Apply([&] { apply(t); }); });
    return e;
}


QLineEdit* TPlotekEdit::MakeField(const char* name, std::function<double(const QString&)> parse,
                                  std::function<void(double)> apply) {
    auto* e = Named(new QLineEdit, name);
    auto* pause = new QTimer(e);
    pause->setSingleShot(true);
    pause->setInterval(kTypingPauseMs);
    fields_.push_back(std::make_unique<TypedField>(TypedField{e, std::move(parse), std::move(apply), pause}));
    TypedField* field = fields_.back().get();
    // textEdited: what the user typed; the designer's own writes do not count.
    connect(e, &QLineEdit::textEdited, this, [this, field] { FieldEdited(*field); });
    connect(pause, &QTimer::timeout, this, [this, field] { CommitField(*field, false); });
    connect(e, &QLineEdit::returnPressed, this, [this, field] { CommitField(*field, true); });
    e->installEventFilter(this);  // leaving the box
    return e;
}

QLineEdit* TPlotekEdit::MakeNumber(const char* name, std::function<void(double)> apply) {
    return MakeField(name, [](const QString& t) { return StrToFloat(t); }, std::move(apply));
}

QLineEdit* TPlotekEdit::MakeInteger(const char* name, std::function<void(int)> apply) {
    return MakeField(name, [](const QString& t) { return double(StrToInt(t)); },
                     [apply](double v) { apply(int(v)); });
}

TPlotekEdit::TypedField* TPlotekEdit::FieldOf(QObject* edit) const {
    for (const auto& f : fields_)
        if (f->edit == edit) return f.get();
    return nullptr;
}

bool TPlotekEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (TypedField* f = FieldOf(watched)) CommitField(*f, true);
    }
    return QDialog::eventFilter(watched, event);
}

void TPlotekEdit::FieldEdited(TypedField& field) {
    field.pending = true;
    try {
        field.parse(field.edit->text());
    } catch (const EConvertError& e) {
        field.pause->stop();
        MarkField(field.edit, QString::fromStdString(e.Message()));
        return;
    }
    MarkField(field.edit, {});
    field.pause->start();
}

void TPlotekEdit::CommitField(TypedField& field, bool final) {
    field.pause->stop();
    if (!field.pending) return;
    double value = 0;
    try {
        value = field.parse(field.edit->text());
    } catch (const EConvertError&) {
        if (!final) return;
        field.pending = false;
        MarkField(field.edit, {});
        Reload();  // the graph's value replaces the text
        return;
    }
    field.pending = false;
    MarkField(field.edit, {});
    Apply([&] { field.apply(value); });
}

void TPlotekEdit::FinishEditing() {
    for (const auto& f : fields_) CommitField(*f, true);
}

void TPlotekEdit::MarkField(QLineEdit* edit, const QString& message) {
    const bool invalid = !message.isEmpty();
    if (edit->property("invalid").toBool() == invalid && edit->toolTip() == message) return;
    edit->setProperty("invalid", invalid);
    edit->setStyleSheet(invalid ? "QLineEdit { border: 1px solid #d00000; background: #fff0f0; }" : "");
    edit->setToolTip(message);
    ShowStatus(edit, message);
}

void TPlotekEdit::ShowStatus(QObject* owner, const QString& message) {
    // The status line shows the message given last; clearing it takes the
    // message of the same owner only.
    if (!message.isEmpty()) {
        StatusLine->setText(message);
        StatusLine->setProperty("owner", QVariant::fromValue<QObject*>(owner));
    } else if (StatusLine->property("owner").value<QObject*>() == owner) {
        StatusLine->clear();
        StatusLine->setProperty("owner", QVariant::fromValue<QObject*>(nullptr));
    }
    StatusLine->setToolTip(StatusLine->text());
    StatusLine->setVisible(!StatusLine->text().isEmpty());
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

void TPlotekEdit::SettingsFileClick(bool save) {
    if (!Graph || !ChooseSettingsFile) return;
    FinishEditing();  // what is typed counts
    const QString path = ChooseSettingsFile(save);
    if (path.isEmpty()) return;
    // A load that fails changes nothing in the graph; one that succeeds may
    // replace its series, so every page is filled again.
    try {
        if (save)
            Graph->SaveSettings(path);
        else
            Graph->LoadSettings(path);
    } catch (const Exception& e) {
        ShowStatus(save ? SaveButton : LoadButton, QString::fromStdString(e.Message()));
        return;
    }
    ShowStatus(SaveButton, {});
    ShowStatus(LoadButton, {});
    if (!save) {
        CurrentSeries = nullptr;
        Guard([this] { FormShow(); });
    }
}

// ---------------------------------------------------------------- hook

void InstallPlotekDesigner() {
    TPlotek::SetDesignerHook([](TPlotek& graph, bool /*designing*/) {
        TPlotekEdit editor;
        editor.Graph = &graph;
        editor.exec();
    });
}
