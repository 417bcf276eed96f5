// The designer's "Legend" page: the legend box and each series' legend status.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "DesignerControls.h"
#include "Plotekeditor.h"

using namespace designer;

// Builds the page for the legend box on the left and for each series' legend status on the right,
// and fills both. LegendLoader rebuilds the series list and then calls LegendSettingsLoader, which
// can also run alone when only settings need refreshing. List rows carry the series number, not a
// pointer, and each use looks the series up again through SeriesByNumber. ComboBox8 shows and
// edits the status of the selected row, so its handlers depend on the list's current item.
QWidget* TPlotekEdit::BuildLegendPage() {
    auto* page = new QWidget;
    PageGrid g(page);
    CheckBox15 = MakeCheck("CheckBox15", "Legend is Shown", [this](bool v) { Graph->Legend().Setvisible(v); });
    g.Wide(0, CheckBox15);
    SpinEdit16 = MakeSpin("SpinEdit16", 0, 0, [this](int v) { Graph->Legend().Setleft(v); });
    SpinEdit17 = MakeSpin("SpinEdit17", 0, 0, [this](int v) { Graph->Legend().Settop(v); });
    SpinEdit18 = MakeSpin("SpinEdit18", 0, 0, [this](int v) { Graph->Legend().Setwidth(v); });
    SpinEdit19 = MakeSpin("SpinEdit19", 0, 0, [this](int v) { Graph->Legend().Setheight(v); });
    SpinEdit20 = MakeSpin("SpinEdit20", 0, 0, [this](int v) { Graph->Legend().SetXMargin(v); });
    SpinEdit21 = MakeSpin("SpinEdit21", 0, 0, [this](int v) { Graph->Legend().SetYMargin(v); });
    SpinEdit22 = MakeSpin("SpinEdit22", 0, 0, [this](int v) { Graph->Legend().SetSymbolSpace(v); });
    g.Add(0, "Left", SpinEdit16);
    g.Add(0, "Top", SpinEdit17);
    g.Add(0, "Width", SpinEdit18);
    g.Add(0, "Height", SpinEdit19);
    g.Add(0, "X Margin", SpinEdit20);
    g.Add(0, "Y Margin", SpinEdit21);
    // The doubled ampersand shows as one: the label has a buddy, and a single one would mark a
    // mnemonic.
    g.Add(0, "Space for Lines && Points:", SpinEdit22);
    RadioButton4 = Named(new QRadioButton("Work Across"), "RadioButton4");
    RadioButton5 = Named(new QRadioButton("Work Down"), "RadioButton5");
    for (QRadioButton* r : {RadioButton4, RadioButton5}) {
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // Changing the layout toggles both buttons, and only the one switched on applies it.
            // By then RadioButton4's state alone tells across from down.
            if (on) Apply([&] { Graph->Legend().SetLayout(RadioButton4->isChecked() ? lsAcross : lsDown); });
        });
        g.Wide(0, r);
    }
    // The checkbox stands for a two-valued border style, bsSingle when checked and bsNone when
    // not; the loader compares with bsSingle to get back.
    CheckBox16 = MakeCheck("CheckBox16", "Border",
                           [this](bool v) { Graph->Legend().SetborderStyle(v ? bsSingle : bsNone); });
    StatisticsCheck = MakeCheck("StatisticsCheck", "Statistics (n, mean, SD, CV%)",
                                [this](bool v) { Graph->Legend().SetShowStatistics(v); });
    g.Wide(0, Row({CheckBox16, StatisticsCheck}));
    g.Wide(0, MakeFontButton("Button15", "Set Title Font", [this] { return Graph->Legend().font(); },
                             [this](const TFont& f) { Graph->Legend().Setfont(f); }));
    // Reads and writes the legend's own colour; the axes' colour is on the general page.
    g.Wide(0, MakeColorButton("Button6", "Set axes color", [this] { return Graph->Legend().color(); },
                              [this](TColor c) { Graph->Legend().Setcolor(c); }));

    ListBox1 = Named(new QListWidget, "ListBox1");
    auto* listLabel = new QLabel("Existing Series:");
    listLabel->setBuddy(ListBox1);
    g.Wide(1, listLabel);
    g.Wide(1, ListBox1);
    // The position in this list is the TLegendStatus value in both directions, so entries may not
    // be reordered on their own.
    ComboBox8 = NewList("ComboBox8",
                        {"not Shown", "Show only name", "Show with Point", "Show with Line", "Show Points & Lines"});
    auto* statusLabel = new QLabel("Legend Status for Current Series:");
    statusLabel->setBuddy(ComboBox8);
    g.Wide(1, statusLabel);
    g.Wide(1, ComboBox8);
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means that no row is current, as after clearing the list, and item(-1) would give
        // no item to read.
        if (!Live || !ComboBox8->isEnabled() || row < 0) return;
        if (TSeries* s = SeriesByNumber(ListBox1->item(row)->data(Qt::UserRole).toInt()))
            Quiet([&] { ComboBox8->setCurrentIndex(int(s->LegendStatus())); });
    });
    connect(ComboBox8, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index -1 is no status; it must not be cast to TLegendStatus and stored.
        if (i < 0) return;
        Apply([&] {
            // The row is read when the edit is applied, so the status goes to the series selected
            // at that moment. With no row selected, or a number that finds no series, nothing is
            // written.
            QListWidgetItem* item = ListBox1->currentItem();
            if (!item) return;
            if (TSeries* s = SeriesByNumber(item->data(Qt::UserRole).toInt())) s->SetLegendStatus(TLegendStatus(i));
        });
    });
    g.Finish();
    return page;
}

void TPlotekEdit::LegendSettingsLoader() {
    Quiet([&] {
        const TLegend& l = Graph->Legend();
        CheckBox15->setChecked(l.visible());
        ShowSpin(SpinEdit16, l.left());
        ShowSpin(SpinEdit17, l.top());
        ShowSpin(SpinEdit18, l.width());
        ShowSpin(SpinEdit19, l.height());
        ShowSpin(SpinEdit20, l.XMargin());
        ShowSpin(SpinEdit21, l.YMargin());
        ShowSpin(SpinEdit22, l.SymbolSpace());
        (l.Layout() == lsAcross ? RadioButton4 : RadioButton5)->setChecked(true);
        CheckBox16->setChecked(l.borderStyle() == bsSingle);
        StatisticsCheck->setChecked(l.ShowStatistics());
        // Without a series there is no status to edit. The row handler also tests this enabled
        // state before it touches the box.
        ComboBox8->setEnabled(Graph->FirstSeries() != nullptr);
        if (ComboBox8->isEnabled() && ListBox1->currentItem()) {
            if (TSeries* s = SeriesByNumber(ListBox1->currentItem()->data(Qt::UserRole).toInt()))
                ComboBox8->setCurrentIndex(int(s->LegendStatus()));
        }
    });
}

// Clearing and refilling the list moves its current row several times; Quiet encloses it all so
// that these moves do not count as the user's choices.
void TPlotekEdit::LegendLoader() {
    Quiet([&] {
        ListBox1->clear();
        int chosen = -1;
        for (TSeries* s = Graph->FirstSeries(); s; s = s->Next()) {
            auto* item = new QListWidgetItem(QString::fromStdString(s->Name()));
            item->setData(Qt::UserRole, s->Number());
            ListBox1->addItem(item);
            // The item has just been added, so its row is the count less one: if CurrentSeries is
            // the third, the count is 3 and chosen becomes 2.
            if (s == CurrentSeries) chosen = ListBox1->count() - 1;
        }
        // When CurrentSeries is not among the graph's series the first row is taken, so a list
        // with entries has a selected row.
        if (ListBox1->count() > 0) ListBox1->setCurrentRow(chosen >= 0 ? chosen : 0);
        // Comes after the row is set, because it reads the list's current item to show that
        // series' status.
        LegendSettingsLoader();
    });
}
