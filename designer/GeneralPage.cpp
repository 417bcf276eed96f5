// The designer's "General" page: title, margins, printing, the settings
// shared by all axes, and how the graph answers the mouse and repaints.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "DesignerControls.h"
#include "Plotekeditor.h"

using namespace designer;

// Builds the page for settings that belong to the whole graph and fills it from the graph. Each
// control is made with a callback that writes one setting through Graph, its Appearance or its
// Dimensions, and GeneralLoader reads the same settings back into the controls inside Quiet. A new
// checkbox, spin or list therefore needs both halves: the callback here and a line in the loader.
// The colour and font buttons differ, as they carry a getter beside their setter and the loader
// leaves them alone.
QWidget* TPlotekEdit::BuildGeneralPage() {
    auto* page = new QWidget;
    PageGrid g(page);

    g.Wide(0, Section("General"));
    // The text is converted to a ShortString on its way in, so a long title can be cut; the graph
    // keeps the converted text, not what was typed.
    Edit1 = MakeText("Edit1", [this](const QString& t) { Graph->Appearance().SetGraphTitle(ShortString(t)); });
    g.Add(0, "Title", Edit1);
    // The title offset is a plain int setting and the spin has no bounds, so negative values reach
    // the graph unchanged.
    SpinEdit1 = MakeSpin("SpinEdit1", 0, 0, [this](int v) { Graph->Dimensions().SetGraphTitleOffset(v); });
    g.Add(0, "Offset:", SpinEdit1);
    // The getter and setter lambdas reach the graph through this each time they are called, so a
    // button holds no copy that could go stale. The font here is the graph's own; the one for axis
    // titles is Button1's, in the other column.
    g.Wide(0, Row({MakeFontButton("Button3", "Set Font", [this] { return Graph->Font(); },
                                  [this](const TFont& f) { Graph->SetFont(f); }),
                   MakeColorButton("Button7", "Set Graph Color",
                                   [this] { return Graph->Appearance().BackgroundColor(); },
                                   [this](TColor c) { Graph->Appearance().SetBackgroundColor(c); })}));

    g.Wide(0, Section("Margins"));
    // The spin's 2 to 400 already fits the 16-bit setting, so ToU16 only converts the type for the
    // margins and changes no value.
    SpinEdit8 = MakeSpin("SpinEdit8", 2, 400, [this](int v) { Graph->Dimensions().SetTopMargin(ToU16(v)); });
    SpinEdit9 = MakeSpin("SpinEdit9", 2, 400, [this](int v) { Graph->Dimensions().SetBottomMargin(ToU16(v)); });
    SpinEdit10 = MakeSpin("SpinEdit10", 2, 400, [this](int v) { Graph->Dimensions().SetLeftMargin(ToU16(v)); });
    SpinEdit11 = MakeSpin("SpinEdit11", 2, 400, [this](int v) { Graph->Dimensions().SetRightMargin(ToU16(v)); });
    // The row's first control gets its caption from the grid. The second needs a Caption inside
    // the row, with its own spin as buddy.
    g.Add(0, "Top:", Row({SpinEdit8, Caption("Bottom:", SpinEdit9), SpinEdit9}));
    g.Add(0, "Left:", Row({SpinEdit10, Caption("Right:", SpinEdit11), SpinEdit11}));
    CheckBox3 =
        MakeCheck("CheckBox3", " Plot into margins", [this](bool v) { Graph->Appearance().SetPlotOffGraph(v); });
    // The margin colour is the widget's Color, while the plot's background, set by Button7, lives
    // in Appearance. The two are independent settings.
    g.Wide(0, Row({CheckBox3, MakeColorButton("Button11", "Set Margin Color", [this] { return Graph->Color(); },
                                              [this](TColor c) { Graph->SetColor(c); })}));

    g.Wide(0, Section("Printing"));
    CheckBox4 = MakeCheck("CheckBox4", " Print with Graph Color",
                          [this](bool v) { Graph->Appearance().SetPrintBkgndColor(v); });
    g.Wide(0, CheckBox4);
    // The three print spins have no bounds of their own, so here ToU16 does limit the value: -5 is
    // stored as 0 and 70000 as 65535.
    SpinEdit2 = MakeSpin("SpinEdit2", 0, 0, [this](int v) { Graph->Dimensions().SetPrintScalePct(ToU16(v)); });
    SpinEdit3 = MakeSpin("SpinEdit3", 0, 0, [this](int v) { Graph->Dimensions().SetPrintXOffsetPct(ToU16(v)); });
    SpinEdit4 = MakeSpin("SpinEdit4", 0, 0, [this](int v) { Graph->Dimensions().SetPrintYOffsetPct(ToU16(v)); });
    g.Add(0, "Size", Row({SpinEdit2, new QLabel("(% of page)")}));
    g.Add(0, "Offsets(%): X", Row({SpinEdit3, Caption("Y", SpinEdit4), SpinEdit4}));

    g.Wide(1, Section("General Axes settings"));
    // Axes colour and title font sit in Appearance and are common to all axes; what can differ
    // from axis to axis is edited on the axes page.
    g.Wide(1, Row({MakeColorButton("Button9", "Set axes color", [this] { return Graph->Appearance().AxesColor(); },
                                   [this](TColor c) { Graph->Appearance().SetAxesColor(c); }),
                   MakeFontButton("Button1", "Set Title Font", [this] { return Graph->Appearance().TitleFont(); },
                                  [this](const TFont& f) { Graph->Appearance().SetTitleFont(f); })}));
    CheckBox5 =
        MakeCheck("CheckBox5", " Show labels", [this](bool v) { Graph->Appearance().SetShowGraphLabels(v); });
    g.Wide(1, Row({CheckBox5,
                   MakeFontButton("Button2", "Set Label Font", [this] { return Graph->Appearance().LabelFont(); },
                                  [this](const TFont& f) { Graph->Appearance().SetLabelFont(f); })}));
    CheckBox6 = MakeCheck("CheckBox6", " Show ticks", [this](bool v) { Graph->Appearance().SetShowTicks(v); });
    g.Wide(1, CheckBox6);
    // The spin limits tick length to 30, and 0 is allowed.
    SpinEdit5 = MakeSpin("SpinEdit5", 0, 30, [this](int v) { Graph->Dimensions().SetTickLength(ToU16(v)); });
    g.Add(1, "Tick Length:", SpinEdit5);
    // The limits on the number of steps are two separate settings, each with its own range: 4 to
    // 200 for the maximum and 1 to 10 for the minimum.
    SpinEdit6 = MakeSpin("SpinEdit6", 4, 200, [this](int v) { Graph->Appearance().SetMaxSteps(ToU16(v)); });
    SpinEdit7 = MakeSpin("SpinEdit7", 1, 10, [this](int v) { Graph->Appearance().SetMinSteps(ToU16(v)); });
    g.Add(1, "Max / Min Ticks", Row({SpinEdit6, SpinEdit7}));
    g.Add(1, "Gridlines", MakeColorButton("Button10", "Set Color", [this] { return Graph->Appearance().GridColor(); },
                                          [this](TColor c) { Graph->Appearance().SetGridColor(c); }));
    // The entries must follow kGridStyles, which differs from kLineStyles: index 1 is "Dot Dot"
    // and gives psDot here, while the line table has psDash at 1. Swapping the tables would
    // exchange dots and dashes.
    gridstyle = MakeList("gridstyle", {"Solid", "Dot Dot", "Dash Dash", "Dash Dot", "Dash Dot Dot"},
                         [this](int i) { Graph->Appearance().SetGridStyle(kGridStyles[i]); });
    g.Add(1, "Style:", gridstyle);
    CheckBox12 =
        MakeCheck("CheckBox12", "Show Cross at Zero", [this](bool v) { Graph->Appearance().SetCrossAtZero(v); });
    g.Wide(1, CheckBox12);
    // The spin keeps the cross length between 0 and 100. The colour button beside it sets the
    // cross's own colour, apart from those of axes and grid.
    SpinEdit14 = MakeSpin("SpinEdit14", 0, 100, [this](int v) { Graph->Appearance().SetCrosslength(ToU16(v)); });
    g.Add(1, "length:", Row({SpinEdit14, MakeColorButton("Button5", "Set color",
                                                         [this] { return Graph->Appearance().CrossColor(); },
                                                         [this](TColor c) { Graph->Appearance().SetCrossColor(c); })}));

    g.Wide(1, Section("Interaction and display"));
    // From here on the switches are settings of the graph itself and not of Appearance or
    // Dimensions, so the callbacks call Graph directly.
    WheelZoomCheck = MakeCheck("WheelZoomCheck", " Wheel zoom", [this](bool v) { Graph->SetWheelZoom(v); });
    PanCheck = MakeCheck("PanCheck", " Middle-button pan", [this](bool v) { Graph->SetPanAllowed(v); });
    g.Wide(1, Row({WheelZoomCheck, PanCheck}));
    ReadoutCheck =
        MakeCheck("ReadoutCheck", " Cursor readout", [this](bool v) { Graph->SetShowCursorReadout(v); });
    PaletteCheck = MakeCheck("PaletteCheck", " Palette colours", [this](bool v) { Graph->SetUsePalette(v); });
    g.Wide(1, Row({ReadoutCheck, PaletteCheck}));
    AntialiasedCheck =
        MakeCheck("AntialiasedCheck", " Antialiased", [this](bool v) { Graph->SetAntialiased(v); });
    DeferredCheck = MakeCheck("DeferredCheck", " Deferred repaint",
                              [this](bool v) { Graph->SetDeferredRepaint(v); });
    DeferredCheck->setToolTip(QStringLiteral("For live data: the graph is painted once per event-loop turn"));
    g.Wide(1, Row({AntialiasedCheck, DeferredCheck}));
    // Has to come after the last row of both columns, since it gives the spare height to the row
    // below them.
    g.Finish();
    return page;
}

// Shows the graph's present settings. The writes run in Quiet, so that filling one control is not
// applied as an edit while others still show old values. The order within the block does not
// matter, as no line reads a control set by another.
void TPlotekEdit::GeneralLoader() {
    Quiet([&] {
        const TAppearance& a = Graph->Appearance();
        const TDimensions& d = Graph->Dimensions();
        ShowText(Edit1, a.GraphTitle());
        ShowSpin(SpinEdit1, d.GraphTitleOffset());
        ShowSpin(SpinEdit8, d.TopMargin());
        ShowSpin(SpinEdit9, d.BottomMargin());
        ShowSpin(SpinEdit10, d.LeftMargin());
        ShowSpin(SpinEdit11, d.RightMargin());
        ShowSpin(SpinEdit5, d.TickLength());
        CheckBox3->setChecked(a.PlotOffGraph());
        CheckBox5->setChecked(a.ShowGraphLabels());
        CheckBox6->setChecked(a.ShowTicks());
        ShowSpin(SpinEdit6, a.MaxSteps());
        ShowSpin(SpinEdit7, a.MinSteps());
        // The list holds positions, so the stored pen style is searched for in kGridStyles: psDash
        // is found at index 2. A style that is not in the table gives -1, and the selection stays
        // as it was.
        SelectIfListed(gridstyle, IndexOf(kGridStyles, a.GridStyle()));
        ShowSpin(SpinEdit2, d.PrintScalePct());
        ShowSpin(SpinEdit3, d.PrintXOffsetPct());
        ShowSpin(SpinEdit4, d.PrintYOffsetPct());
        CheckBox4->setChecked(a.PrintBkgndColor());
        CheckBox12->setChecked(a.CrossAtZero());
        ShowSpin(SpinEdit14, a.Crosslength());
        // The last six are read from the graph itself, matching where their callbacks write.
        WheelZoomCheck->setChecked(Graph->WheelZoom());
        PanCheck->setChecked(Graph->PanAllowed());
        ReadoutCheck->setChecked(Graph->ShowCursorReadout());
        PaletteCheck->setChecked(Graph->UsePalette());
        AntialiasedCheck->setChecked(Graph->Antialiased());
        DeferredCheck->setChecked(Graph->DeferredRepaint());
    });
}
